-- Reads integers to the end of the input; prints how many and their sum.
procedure Numbers is
   N, Count, Sum : INTEGER;
begin
   Count := 0;
   Sum := 0;
   while not END_OF_FILE loop
      N := GETINT;
      Count := Count + 1;
      Sum := Sum + N;
   end loop;
   PUTINT(Count);
   PUT(" ");
   PUTINT(Sum);
   NEWLINE;
end;
