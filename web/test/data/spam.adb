procedure Spam is
begin
   loop
      PUTLINE("spam");
   end loop;
end;
