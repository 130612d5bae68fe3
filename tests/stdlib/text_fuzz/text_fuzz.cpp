// Patterns, pattern replacement, Eval and packed-file unpacking come from
// scripts and files: every input must be answered or refused without reading
// outside it, recursing without end or allocating what it does not hold.
// Patterns and subjects are kept short, since patterns that backtrack for
// minutes are known (they end only through the user abort) and would drown
// every other finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/arg_helpers.h"
#include "os/os_files.h"
#include "stdlib/eval_expr.h"
#include "stdlib/packed_files.h"
#include "stdlib/stdlib_groups.h"
#include "vm/vm.h"

namespace {

constexpr size_t kMaxSubject = 64, kMaxPattern = 12, kMaxReplacement = 16, kMaxExpression = 256;
constexpr size_t kUnpackLimit = 1 << 16;

// Takes pieces off the front of the input: a length byte (bounded), then
// that many bytes.
struct Pieces {
  const uint8_t* data;
  size_t size;
  std::string_view Take(size_t limit) {
    if (size == 0) return {};
    const size_t wanted = std::min<size_t>({data[0] % (limit + 1), size - 1, limit});
    std::string_view piece(reinterpret_cast<const char*>(data + 1), wanted);
    data += 1 + wanted;
    size -= 1 + wanted;
    return piece;
  }
};

ov::VMState* OpenState() {
  ov::VMState* L = ov::VMOpen();
  ov::VMPushValue(L, ov::PSEUDO_GLOBALS);
  ov::OpenStringLib(L);
  ov::VMSetTop(L, 0);
  return L;
}

// Calls the string group's command under a protected call; errors are
// answers like any other.
void Call(ov::VMState* L, const char* name, std::initializer_list<std::string_view> args) {
  ov::VMSetTop(L, 0);
  ov::VMPushString(L, name);
  ov::VMRawGet(L, ov::PSEUDO_GLOBALS);
  for (std::string_view a : args) ov::VMPushLString(L, a.empty() ? "" : a.data(), a.size());
  ov::VMPCall(L, static_cast<int>(args.size()), ov::ALL_RESULTS, 0);
  ov::VMSetTop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ov::VMState* L = OpenState();
  Pieces in{data, size};
  const std::string_view subject = in.Take(kMaxSubject);
  const std::string_view pattern = in.Take(kMaxPattern);
  const std::string_view replacement = in.Take(kMaxReplacement);
  const std::string_view expression = in.Take(kMaxExpression);

  Call(L, "patternfindstrshort", {subject, pattern});
  Call(L, "patternfindstrdirect", {subject, pattern});
  Call(L, "patternreplacestr", {subject, pattern, replacement});

  const ov::EvalVariable variables[] = {{"x", 2.5}, {"count", -7}, {std::string(subject.substr(0, 8)), 1}};
  double value = 0;
  ov::EvaluateExpression(expression, variables, &value);

  // The rest is a packed file's body behind its header.
  std::vector<uint8_t> packed(ov::kPackedFileMagic, ov::kPackedFileMagic + 4);
  packed.insert(packed.end(), 4, 0);
  packed.insert(packed.end(), in.data, in.data + in.size);
  ov::OSRegisterMemoryFile(packed.data(), packed.size());
  const std::string name = ov::MakeBlockChunkName("packed", -1, packed.size(), reinterpret_cast<uint64_t>(packed.data()));
  std::vector<uint8_t> unpacked(kUnpackLimit);
  int64_t unpacked_size = 0, consumed = 0;
  ov::UnpackFile(ov::kPackedFileMagic, name.c_str(), nullptr, 0, &unpacked_size, &consumed, unpacked.data(),
                 unpacked.size());
  ov::OSUnregisterMemoryFile(packed.data());
  return 0;
}
