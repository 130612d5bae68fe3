-- String building by concatenation.
local total = 0
for round = 1, 10000 do
  local s = ""
  for i = 1, 200 do s = s .. i .. "," end
  total = total + string.len(s)
end
print(total)
