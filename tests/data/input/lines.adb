-- Reads the input line by line; prints the length of each line.
procedure Lines is
   C : CHARACTER;
   Length : INTEGER;
begin
   while not END_OF_FILE loop
      Length := 0;
      while not END_OF_LINE loop
         C := GETCHAR;
         Length := Length + 1;
      end loop;
      PUTINT(Length);
      NEWLINE;
      if not END_OF_FILE then C := GETCHAR; end if;
   end loop;
   PUTLINE("end");
end;
