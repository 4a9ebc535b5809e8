-- nested: nested subprograms, in and out parameters, functions.
-- It prints:
-- 15
-- 49
-- 2
-- 7 3
procedure Nested is
   Total : INTEGER;
   Q, R : INTEGER;

   -- An out parameter holds the address of the caller's variable.
   procedure Add(X : in INTEGER; Sum : out INTEGER) is
   begin
      Sum := Sum + X;
   end;

   function Square(N : INTEGER) return INTEGER is
   begin
      return N * N;
   end;

   procedure Counter is
      Count : INTEGER;
      -- Inner reaches Count in the frame of the procedure around it.
      procedure Inner is
      begin
         Count := Count + 1;
      end;
   begin
      Count := 0;
      Inner;
      Inner;
      PUTINT(Count);
      NEWLINE;
   end;

   procedure Divide(A, B : INTEGER; Quot, Rem : out INTEGER) is
   begin
      Quot := A / B;
      Rem := A mod B;
   end;

begin
   Total := 0;
   for I in 1 .. 5 loop
      Add(I, @Total);
   end loop;
   PUTINT(Total);
   NEWLINE;
   PUTINT(Square(7));
   NEWLINE;
   Counter;
   Divide(24, 7, @Q, @R);
   PUTINT(Q / 1 + 4);
   PUTCHAR(' ');
   PUTINT(R);
   NEWLINE;
end;
