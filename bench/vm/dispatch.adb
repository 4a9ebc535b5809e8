-- dispatch: a case statement in a loop. A machine of eight states, each
-- changing A or B, stepped 2,500,000 times.
procedure Dispatch is
   State, A, B : INTEGER;
begin
   State := 0;
   A := 0;
   B := 5;
   for R in 1 .. 250 loop
      for I in 1 .. 10000 loop
         case State is
            when 0 => A := A + 3;
            when 1 => B := B + A;
            when 2 => A := A - 1;
            when 3 => B := B - 7;
            when 4 => A := A + B mod 5;
            when 5 => B := B mod 1000;
            when 6 => A := A mod 1000;
            when others => B := B + 1;
         end case;
         State := (State * 5 + 3) mod 8;
      end loop;
   end loop;
   PUTINT(A);
   PUTCHAR(' ');
   PUTINT(B);
   NEWLINE;
end;
