with Ada.Text_IO; use Ada.Text_IO;
with Ada.Integer_Text_IO; use Ada.Integer_Text_IO;
procedure Numbers is
   N, Count, Sum : Integer := 0;
begin
   while not End_Of_File loop
      Get (N);
      Count := Count + 1;
      Sum := Sum + N;
   end loop;
   Put (Count, Width => 0);
   Put (" ");
   Put (Sum, Width => 0);
   New_Line;
end Numbers;
