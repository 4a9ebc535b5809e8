-- include: a procedure read from another file with pragma INCLUDE.
-- Compile it from the project's root folder, where the path below leads.
-- It prints:
-- Hello from an included file
procedure Include is
   pragma INCLUDE("examples/greeting.inc");
begin
   Greet;
end;
