-- cases: the case statement, with choices joined by "#" and an others branch.
-- It prints:
-- 1 one
-- 2 two or three
-- 3 two or three
-- 4 other
-- 5 five
-- x is a letter
procedure Cases is
   C : CHARACTER;
begin
   for I in 1 .. 5 loop
      PUTINT(I);
      PUTCHAR(' ');
      case I is
         when 1 => PUT("one");
         when 2 # 3 => PUT("two or three");
         when 5 => PUT("five");
         when others => PUT("other");
      end case;
      NEWLINE;
   end loop;
   C := 'x';
   PUTCHAR(C);
   case C is
      when '0' ! '1' ! '2' => PUTLINE(" is a digit");
      when 'a' # 'x' # 'z' => PUTLINE(" is a letter");
      when others => PUTLINE(" is something else");
   end case;
end;
