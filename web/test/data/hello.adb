procedure Hello is
begin
   PUTLINE("Hello, world!");
end;
