-- sieve: the primes below 8191, by the sieve of Eratosthenes over an array, 200 times.
local flags = {}
local count = 0
for r = 1, 200 do
  count = 0
  for i = 0, 8190 do
    flags[i] = true
  end
  for i = 2, 8190 do
    if flags[i] then
      count = count + 1
      local k = i + i
      while k <= 8190 do
        flags[k] = false
        k = k + i
      end
    end
  end
end
print(count)
