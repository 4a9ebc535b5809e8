procedure Double is
begin
   PUTINT(2 * GETINT);
   NEWLINE;
end;
