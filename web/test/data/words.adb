procedure Words is -- note
begin
   PUTINT(12); PUTLINE("s"); NEWLINE;
END;
