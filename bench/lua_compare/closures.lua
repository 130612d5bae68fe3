-- Making closures and calling them through their upvalues.
local function adder(base)
  return function(n) base = base + n return base end
end
local s = 0
for i = 1, 5000000 do
  local f = adder(i)
  s = s + f(1) + f(2)
end
print(s)
