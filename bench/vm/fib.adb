-- fib: recursive calls. The 20th Fibonacci number 300 times, summed mod 10007.
procedure Fib is
   T : INTEGER;
   function F(N : INTEGER) return INTEGER is
   begin
      if N < 2 then
         return N;
      end if;
      return F(N - 1) + F(N - 2);
   end;
begin
   T := 0;
   for R in 1 .. 300 loop
      T := (T + F(20) + R) mod 10007;
   end loop;
   PUTINT(T);
   NEWLINE;
end;
