-- Table inserts and reads with string keys.
local keys = {}
for i = 0, 9999 do keys[i] = "key" .. i end
local s = 0
for round = 1, 150 do
  local t = {}
  for i = 0, 9999 do t[keys[i]] = i end
  for i = 0, 9999 do s = s + t[keys[i]] end
end
print(s)
