-- recursion: a function that calls itself.
-- It prints:
-- 5040
-- 1 1 2 3 5 8 13 21
procedure Recursion is
   function Fact(N : INTEGER) return INTEGER is
   begin
      if N <= 1 then
         return 1;
      end if;
      return N * Fact(N - 1);
   end;

   function Fib(N : INTEGER) return INTEGER is
   begin
      if N < 2 then
         return N;
      end if;
      return Fib(N - 1) + Fib(N - 2);
   end;
begin
   PUTINT(Fact(7));
   NEWLINE;
   for I in 1 .. 8 loop
      if I > 1 then
         PUTCHAR(' ');
      end if;
      PUTINT(Fib(I));
   end loop;
   NEWLINE;
end;
