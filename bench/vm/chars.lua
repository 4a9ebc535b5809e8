-- chars: a loop over an array of characters. Each pass shifts every letter
-- three places and counts the vowels; 1,400 passes over 2,000 letters.
local A, E, I, O, U, Z = string.byte("AEIOUZ", 1, 6)
local text = {}
for i = 0, 1999 do
  text[i] = 65 + i % 26
end
local total = 0
for r = 1, 1400 do
  local count = 0
  for i = 0, 1999 do
    local c = text[i] + 3
    if c > Z then
      c = c - 26
    end
    text[i] = c
    if c == A or c == E or c == I or c == O or c == U then
      count = count + 1
    end
  end
  total = (total + count) % 10007
end
print(total)
local line = {}
for i = 0, 25 do
  line[#line + 1] = string.char(text[i])
end
print(table.concat(line))
