// The named constants (#NAME) that scripts may use besides their own: those
// the player's command groups register. Every table the compiler knows is
// listed in one place, named_constants.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov::ovc {

struct ConstantValue {
  bool isString = false;
  double number = 0;
  std::string text;
};

// Looks a constant up by name, case-insensitively; none when unknown.
std::optional<ConstantValue> LookupPlayerConstant(std::string_view name);

}  // namespace ov::ovc
