procedure Sum is
   N, Total : INTEGER;
begin
   Total := 0;
   N := GETINT;
   while N /= 0 loop
      Total := Total + N;
      N := GETINT;
   end loop;
   PUTINT(Total);
   NEWLINE;
end;
