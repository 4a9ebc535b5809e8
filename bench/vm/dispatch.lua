-- dispatch: a case statement in a loop. A machine of eight states, each
-- changing A or B, stepped 2,500,000 times.
local state, a, b = 0, 0, 5
for r = 1, 250 do
  for i = 1, 10000 do
    if state == 0 then a = a + 3
    elseif state == 1 then b = b + a
    elseif state == 2 then a = a - 1
    elseif state == 3 then b = b - 7
    elseif state == 4 then a = a + b % 5
    elseif state == 5 then b = b % 1000
    elseif state == 6 then a = a % 1000
    else b = b + 1
    end
    state = (state * 5 + 3) % 8
  end
end
print(a .. " " .. b)
