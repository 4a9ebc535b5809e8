-- outparams: procedures with out parameters. The greatest common divisor of
-- every pair in 1 .. 700, by Euclid's steps through a procedure that returns
-- quotient and remainder.
procedure OutParams is
   Q, R, X, Y, S : INTEGER;
   procedure DivMod(A, B : INTEGER; Quotient, Remains : out INTEGER) is
   begin
      Quotient := A / B;
      Remains := A mod B;
   end;
begin
   S := 0;
   for I in 1 .. 700 loop
      for J in 1 .. 700 loop
         X := I;
         Y := J;
         while Y /= 0 loop
            DivMod(X, Y, @Q, @R);
            X := Y;
            Y := R;
         end loop;
         S := (S + X + Q) mod 10007;
      end loop;
   end loop;
   PUTINT(S);
   NEWLINE;
end;
