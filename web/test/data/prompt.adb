prucedure Hello is
begin
   PUTLINE("Hi");
end;
