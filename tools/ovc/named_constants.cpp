#include "ovc/named_constants.h"

#include <span>
#include <unordered_map>

#include "ovc/lexer.h"
#include "runtime/error_codes.h"

namespace ov::ovc {
namespace {

using ConstantMap = std::unordered_map<std::string, ConstantValue>;

void AddErrorCodes(ConstantMap& map) {
  for (const ErrorName& e : kErrorNames) map[LowerName(e.name)] = {false, double(e.code), {}};
}

// Command groups add their constant tables here as they are built, so that
// scripts compiled for tests see exactly the names the player registers.
const ConstantMap& PlayerConstants() {
  static const ConstantMap map = [] {
    ConstantMap m;
    AddErrorCodes(m);
    return m;
  }();
  return map;
}

}  // namespace

std::optional<ConstantValue> LookupPlayerConstant(std::string_view name) {
  const ConstantMap& map = PlayerConstants();
  auto it = map.find(LowerName(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace ov::ovc
