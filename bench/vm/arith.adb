-- arith: 16-bit integer arithmetic. A generator that wraps, and a sum of its
-- quotients and remainders, 1,200,000 times.
procedure Arith is
   X, S : INTEGER;
begin
   X := 1;
   S := 0;
   for R in 1 .. 120 loop
      for I in 1 .. 10000 loop
         X := X * 109 + 89;
         S := S + X / 7 - X mod 13;
      end loop;
   end loop;
   PUTINT(X);
   PUTCHAR(' ');
   PUTINT(S);
   NEWLINE;
end;
