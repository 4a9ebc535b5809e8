procedure E1 is
   X : INTEGER;
begin
   X := 1
   PUTINT(X);
end;
