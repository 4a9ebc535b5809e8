with Ada.Text_IO; use Ada.Text_IO;
with Ada.Integer_Text_IO; use Ada.Integer_Text_IO;
procedure Chars is
   C : Character;
   Count : Integer := 0;
begin
   while not End_Of_File loop
      --  GETCHAR reads a line end as a character of its own.
      if End_Of_Line then
         Skip_Line;
         Put ("/");
      else
         Get (C);
         Put (C);
      end if;
      Count := Count + 1;
   end loop;
   Put (" ");
   Put (Count, Width => 0);
   New_Line;
end Chars;
