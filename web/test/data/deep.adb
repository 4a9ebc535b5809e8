procedure Deep is
   function Down(N : INTEGER) return INTEGER is
   begin
      return Down(N + 1) + 1;
   end;
begin
   PUTINT(Down(0));
end;
