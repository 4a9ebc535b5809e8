-- sieve: the primes below 8191, by the sieve of Eratosthenes over an array, 200 times.
procedure Sieve is
   Flags : array (8190) of BOOLEAN;
   Count, K : INTEGER;
begin
   for R in 1 .. 200 loop
      Count := 0;
      for I in 0 .. 8190 loop
         Flags(I) := TRUE;
      end loop;
      for I in 2 .. 8190 loop
         if Flags(I) then
            Count := Count + 1;
            K := I + I;
            while K <= 8190 loop
               Flags(K) := FALSE;
               K := K + I;
            end loop;
         end if;
      end loop;
   end loop;
   PUTINT(Count);
   NEWLINE;
end;
