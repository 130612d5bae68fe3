#include "ovc/named_constants.h"

#include <span>
#include <unordered_map>

#include "ovc/lexer.h"
#include "ovrun/script_host.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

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

// The constants the player's command groups register, looked up by the VM's
// own rules in a VM where those groups are open.
VMState* PlayerGroupsVM() {
  static VMState* L = [] {
    VMState* s = VMOpen();
    OpenPlayerGroups(s);
    return s;
  }();
  return L;
}

}  // namespace

std::optional<ConstantValue> LookupPlayerConstant(std::string_view name) {
  const ConstantMap& map = PlayerConstants();
  auto it = map.find(LowerName(name));
  if (it != map.end()) return it->second;
  const std::string key(name);
  const char* text = nullptr;
  double number = 0;
  if (!LookupConstant(PlayerGroupsVM(), key.c_str(), &text, &number)) return std::nullopt;
  if (text) return ConstantValue{true, 0, text};
  return ConstantValue{false, number, {}};
}

}  // namespace ov::ovc
