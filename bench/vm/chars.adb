-- chars: a loop over an array of characters. Each pass shifts every letter
-- three places and counts the vowels; 1,400 passes over 2,000 letters.
procedure Chars is
   Text : array (1999) of CHARACTER;
   C : CHARACTER;
   Count, Total : INTEGER;
begin
   for I in 0 .. 1999 loop
      Text(I) := CHARACTER(65 + I mod 26);
   end loop;
   Total := 0;
   for R in 1 .. 1400 loop
      Count := 0;
      for I in 0 .. 1999 loop
         C := Text(I) + 3;
         if C > 'Z' then
            C := C - 26;
         end if;
         Text(I) := C;
         if C = 'A' or C = 'E' or C = 'I' or C = 'O' or C = 'U' then
            Count := Count + 1;
         end if;
      end loop;
      Total := (Total + Count) mod 10007;
   end loop;
   PUTINT(Total);
   NEWLINE;
   for I in 0 .. 25 loop
      PUTCHAR(Text(I));
   end loop;
   NEWLINE;
end;
