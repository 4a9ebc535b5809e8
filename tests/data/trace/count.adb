-- count: traced by the interpreter's tests; it prints 2.
procedure Count is
   N : INTEGER;
begin
   N := 0;
   while N < 2 loop
      N := N + 1;
   end loop;
   PUTINT(N);
end;
