-- A numeric loop with modulo and addition.
local s = 0
for i = 1, 100000000 do
  s = s + i % 7
end
print(s)
