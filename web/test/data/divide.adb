procedure R1 is
   function Half(N : INTEGER) return INTEGER is
   begin
      return 100 / N;
   end;
begin
   PUTINT(Half(2));
   NEWLINE;
   PUTINT(Half(0));
end;
