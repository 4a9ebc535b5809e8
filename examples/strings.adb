-- strings: string variables, their length, comparison, and arrays.
-- It prints:
-- Name: Vantri
-- Length: 6
-- 0 1 4 9 16
-- Vantri sorts before Zebra
procedure Strings is
   Name : STRING(20);
   Squares : array (4) of INTEGER;
begin
   Name := "Vantri";
   PUT("Name: ");
   PUTLINE(Name);
   PUT("Length: ");
   PUTINT(Name`MLENGTH);
   NEWLINE;
   -- An array is declared with its last index; A`MAX gives it back.
   for I in 0 .. Squares`MAX loop
      Squares(I) := I * I;
   end loop;
   for I in 0 .. Squares`MAX loop
      if I > 0 then
         PUTCHAR(' ');
      end if;
      PUTINT(Squares(I));
   end loop;
   NEWLINE;
   if Name < "Zebra" then
      PUT(Name);
      PUTLINE(" sorts before Zebra");
   end if;
end;
