-- arith: 16-bit integer arithmetic. A generator that wraps, and a sum of its
-- quotients and remainders, 1,200,000 times. Written for Lua 5.4 and LuaJIT
-- alike: no bitwise or floor-division operator, whose results the modulo
-- and math.floor give here.
local floor = math.floor

local function wrap(v)
  return (v + 32768) % 65536 - 32768
end

-- Division that truncates toward zero, as the 16-bit machine's.
local function quot(a, b)
  local q = floor(a / b)
  if q < 0 and q * b ~= a then q = q + 1 end
  return q
end

local x, s = 1, 0
for r = 1, 120 do
  for i = 1, 10000 do
    x = wrap(x * 109 + 89)
    s = wrap(s + quot(x, 7) - x % 13)
  end
end
print(x .. " " .. s)
