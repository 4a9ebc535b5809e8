procedure E2 is
begin
   Y := 1;
end;
