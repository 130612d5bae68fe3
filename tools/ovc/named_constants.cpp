#include "ovc/named_constants.h"

#include <cctype>
#include <span>
#include <unordered_map>

#include "runtime/error_codes.h"

namespace ov::ovc {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using ConstantMap = std::unordered_map<std::string, ConstantValue>;

void AddErrorCodes(ConstantMap& map) {
  for (const ErrorName& e : kErrorNames) map[Lower(e.name)] = {false, double(e.code), {}};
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
  auto it = map.find(Lower(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace ov::ovc
