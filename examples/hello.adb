-- hello: the smallest whole program.
-- It prints:
-- Hello, world!
procedure Hello is
begin
   PUTLINE("Hello, world!");
end;
