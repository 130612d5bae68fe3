// Fuzz target of the compiler: any input compiles or is refused with a
// message, and whatever compiles passes the VM's code check. Inputs whose
// first byte is odd are read as token choices, so that most of them are
// near-valid programs that reach the code generator.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovc/compiler.h"
#include "ovc/output.h"

namespace {

const char* const kTokens[] = {
    "local", "function", "end", "if", "then", "elseif", "else", "while", "do", "repeat",
    "until", "for", "in", "break", "return", "and", "or", "not", "nil", "true", "false",
    "a", "b", "c", "f", "t", "arg", "self", "=", ",", "(", ")", "{", "}", "[", "]", ".", ":",
    "...", "+", "-", "*", "/", "//", "%", "^", "..", "<<", ">>", "&", "|", "~", "==", "~=",
    "<", "<=", ">", ">=", "0", "1", "300", "2.5", "'s'", "\"x\"", "#ERR_MEM", "const #K = 1", "#K",
    "::l::", "gosub l", "gosubreturn", "\n", ";",
};
constexpr size_t kTokenCount = sizeof(kTokens) / sizeof(kTokens[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source;
  if (size > 0 && (data[0] & 1)) {
    for (size_t i = 1; i < size; ++i) {
      source += kTokens[data[i] % kTokenCount];
      source += ' ';
    }
  } else {
    source.assign(reinterpret_cast<const char*>(data), size);
  }
  ov::ovc::CompileResult result = ov::ovc::CompileScript(source, "fuzz.ovs");
  if (!result.script) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  std::string error;
  if (!ov::ovc::ChunkBytes(*result.script, &error)) std::abort();
  return 0;
}
