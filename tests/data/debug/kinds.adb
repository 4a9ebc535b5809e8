-- A program to watch under the debugger: a string parameter, an array of
-- strings, a block's object that hides an outer one, and a character that
-- has no literal of its own.
procedure Kinds is
   Words : array (2) of STRING(8);
   Count : INTEGER;
   Bell : CHARACTER;

   procedure Shout(Text : STRING; Times : INTEGER) is
   begin
      for I in 1 .. Times loop
         PUT(Text);
      end loop;
      NEWLINE;
   end;
begin
   Words(0) := "one";
   Words(1) := "two";
   Words(2) := "three";
   Bell := GETCHAR;
   Count := 1;
   declare
      Count : INTEGER;
   begin
      Count := 2;
      Shout(Words(Count), Count);
   end;
   PUTINT(Count);
   NEWLINE;
end;
