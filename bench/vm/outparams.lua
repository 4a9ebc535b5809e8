-- outparams: procedures with out parameters. The greatest common divisor of
-- every pair in 1 .. 700, by Euclid's steps through a procedure that returns
-- quotient and remainder. Written for Lua 5.4 and LuaJIT alike: math.floor
-- instead of the floor-division operator.
local floor = math.floor

local function divmod(a, b)
  return floor(a / b), a % b  -- both operands are positive here
end

local s = 0
local q, r
for i = 1, 700 do
  for j = 1, 700 do
    local x, y = i, j
    while y ~= 0 do
      q, r = divmod(x, y)
      x, y = y, r
    end
    s = (s + x + q) % 10007
  end
end
print(s)
