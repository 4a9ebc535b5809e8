-- include: a procedure read from another file with pragma INCLUDE.
-- The name leads from the folder of this file, so it compiles from any folder.
-- It prints:
-- Hello from an included file
procedure Include is
   pragma INCLUDE("greeting.inc");
begin
   Greet;
end;
