-- A program to watch under the debugger: every kind of variable, an out
-- parameter, a variable of the subprogram around, deep recursion and, at
-- the bottom of it, a division by zero.
procedure Watch is
   Limit : constant := 3;
   Letter : CHARACTER;
   Done : BOOLEAN;
   Name : STRING(10);
   Table : array (4) of INTEGER;
   Total : INTEGER;

   procedure Fill(Count : INTEGER; Sum : out INTEGER) is
      Step : INTEGER;
      procedure Put_One(I : INTEGER) is
      begin
         Table(I) := I * Step;
         Sum := Sum + Table(I);
      end;
   begin
      Step := 10;
      for I in 0 .. Count loop
         Put_One(I);
      end loop;
   end;

   function Depth(N : INTEGER) return INTEGER is
   begin
      if N = 0 then
         return 100 / N;
      end if;
      return Depth(N - 1) + 1;
   end;
begin
   Letter := 'V';
   Done := FALSE;
   Name := "vantri";
   Total := 0;
   Fill(Limit, @Total);
   PUTINT(Total);
   NEWLINE;
   Done := TRUE;
   PUTINT(Depth(GETINT));
   NEWLINE;
end;
