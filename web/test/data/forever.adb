procedure Forever is
   N : INTEGER;
begin
   PUTLINE("started");
   N := 0;
   loop
      N := N + 1;
      if N > 30000 then
         N := 0;
      end if;
   end loop;
end;
