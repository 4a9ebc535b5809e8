-- fib: recursive calls. The 20th Fibonacci number 300 times, summed mod 10007.
local function f(n)
  if n < 2 then
    return n
  end
  return f(n - 1) + f(n - 2)
end

local t = 0
for r = 1, 300 do
  t = (t + f(20) + r) % 10007
end
print(t)
