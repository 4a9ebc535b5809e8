with Ada.Text_IO; use Ada.Text_IO;
with Ada.Integer_Text_IO; use Ada.Integer_Text_IO;
procedure Lines is
   C : Character;
   Length : Integer;
begin
   while not End_Of_File loop
      Length := 0;
      while not End_Of_Line loop
         Get (C);
         Length := Length + 1;
      end loop;
      Put (Length, Width => 0);
      New_Line;
      if not End_Of_File then Skip_Line; end if;
   end loop;
   Put_Line ("end");
end Lines;
