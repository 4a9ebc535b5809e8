-- loops: the three loop forms, exit and exit when.
-- It prints:
-- 1 2 3 4 5
-- 5 4 3 2 1
-- 1 2 4 8 16 32 64
-- 3
procedure Loops is
   N : INTEGER;
begin
   for I in 1 .. 5 loop
      if I > 1 then
         PUTCHAR(' ');
      end if;
      PUTINT(I);
   end loop;
   NEWLINE;
   -- A reverse loop counts down from its first bound to its second.
   for I in reverse 5 .. 1 loop
      PUTINT(I);
      if I > 1 then
         PUTCHAR(' ');
      end if;
   end loop;
   NEWLINE;
   N := 1;
   while N < 100 loop
      if N > 1 then
         PUTCHAR(' ');
      end if;
      PUTINT(N);
      N := N * 2;
   end loop;
   NEWLINE;
   N := 0;
   loop
      N := N + 1;
      exit when N = 3;
   end loop;
   PUTINT(N);
   NEWLINE;
end;
