-- Reads every character to the end of the input; prints each, a line end
-- as "/", and how many there were.
procedure Chars is
   C : CHARACTER;
   Count : INTEGER;
begin
   Count := 0;
   while not END_OF_FILE loop
      C := GETCHAR;
      Count := Count + 1;
      if INTEGER(C) = 10 then PUT("/"); else PUTCHAR(C); end if;
   end loop;
   PUT(" ");
   PUTINT(Count);
   NEWLINE;
end;
