// Compiled scripts through the VM: every chunk passes the VM's code check
// and loads, and a table of sources gives the expected output.
#include <gtest/gtest.h>

#include <string>

#include "ovc/compiler.h"
#include "ovc/output.h"
#include "ovrun/script_host.h"
#include "vm/vm.h"

namespace ov::ovc {
namespace {

// Compiles and runs `source`; answers what DebugPrint printed, followed by
// "error N" when the script ended with an error code.
std::string RunScript(const std::string& source) {
  CompileResult r = CompileScript(source, "run.ovs");
  // Failures before the run come back as text too, so a mismatch in the table shows at once which
  // stage refused the script and why.
  if (!r.script) return "compile error: " + r.error;
  std::string error;
  std::optional<std::vector<uint8_t>> chunk = ChunkBytes(*r.script, &error);
  if (!chunk) return "chunk error: " + error;
  ScriptImage image;
  image.chunk = std::move(*chunk);
  // A new VM for each script keeps its globals from reaching the next one. There is no early
  // return from here on, so the capture is ended and the VM closed even when loading or running
  // fails.
  VMState* L = OpenScriptVM();
  testing::internal::CaptureStdout();
  int32_t code = LoadScriptImage(L, image, "run.ovs");
  // The main function runs only if loading gave 0. Both steps report through the same code, so the
  // result text doesn't tell which of them failed.
  if (code == 0) code = RunMainFunction(L);
  // Pushes printed text out of the stdio buffer while stdout still goes to the capture.
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  VMClose(L);
  if (code != 0) out += "error " + std::to_string(code) + "\n";
  return out;
}

struct RunCase {
  const char* source;
  const char* output;
};

// The rows fix rules that are easy to get wrong. Power binds tighter than minus, so -2 ^ 2 is -4.
// Bit operators work on 32 unsigned bits: -1 >> 28 is 15. 0 and the empty string count as false,
// so nil or 0 and 5 gives 0. Lists start at 0, so the sum over {4, 5, 6} is 0 * 4 + 1 * 5 + 2 * 6
// = 17.
const RunCase kRunCases[] = {
    {"DebugPrint(1 + 2 * 3, 2 ^ 3 ^ 2, -2 ^ 2, 7 // 2, -7 % 3)", "7 512 -4 3 -1\n"},
    {"DebugPrint(5 & 3, 5 | 3, 5 ~ 3, ~0, 1 << 31, -1 >> 28)", "1 7 6 4294967295 2147483648 15\n"},
    {"DebugPrint('a' .. 1 .. 'b', 1 .. 2 == '12')", "a1b 1\n"},
    {"local a, b = 1 DebugPrint(a, b)", "1 Nil\n"},
    {"local a, b = 1, 2 a, b = b, a DebugPrint(a, b)", "2 1\n"},
    {"local x = nil or 0 and 5 DebugPrint(x, not x, not 'x', not '')", "0 1 0 1\n"},
    {"local n = 0 for i = 1, 5 do n = n + i end DebugPrint(n)", "15\n"},
    {"for i = 3, 1, -1 do DebugPrint(i) end", "3\n2\n1\n"},
    {"local s = 0 for k, v in {4, 5, 6} do s = s + k * v end DebugPrint(s)", "17\n"},
    {"local i = 0 while i < 3 do i = i + 1 end repeat i = i - 1 until i == 0 DebugPrint(i)", "0\n"},
    {"local t = {1, 2, k = 'v', ['K'] = 'w'} DebugPrint(t[0], t[1], t.K, t['K'])", "1 2 v w\n"},
    {"local function f(...) return arg.n, arg[0] end DebugPrint(f('a', 'b'))", "2 a\n"},
    {"local function f() return 1, 2, 3 end DebugPrint(f(), (f()))", "1 1\n"},
    {"local function f() return 1, 2, 3 end DebugPrint((f()), f())", "1 1 2 3\n"},
    {"local function mk() local n = 0 return function() n = n + 1 return n end end "
     "local c = mk() c() DebugPrint(c(), mk()())",
     "2 1\n"},
    {"local fs = {} for i = 1, 2 do local j = i * 10 fs[i] = function() return i + j end end "
     "DebugPrint(fs[1](), fs[2]())",
     "11 22\n"},
    {"local o = {v = 3} function o:get(d) return self.v + d end DebugPrint(o:get(1), o.get(o, 2))",
     "4 5\n"},
    {"local mt = {} mt.__index = function(t, k) return k .. '!' end local t = {} "
     "SetMetaTable(t, mt) DebugPrint(t.hello)",
     "hello!\n"},
    {"local function f(n) if n == 0 then return 'deep' end return f(n - 1) end DebugPrint(f(20000))",
     "deep\n"},
    {"gosub a DebugPrint('back') return\n::a:: DebugPrint('in') gosubreturn", "in\nback\n"},
    {"DebugPrint(#ERR_MEM, #err_none)", "1000 0\n"},
    {"local t = {} local x = t.nothing", "error 1159\n"},
    {"DebugPrint(1) undefinedcommand()", "1\nerror 1133\n"},
    {"local x = 1 // 0", "error 1089\n"},
};

TEST(OvcThroughTheVM, ScriptsGiveTheExpectedOutput) {
  for (const RunCase& c : kRunCases) EXPECT_EQ(RunScript(c.source), c.output) << c.source;
}

// These programs are compiled, checked and loaded but not run, so they may loop forever or call
// names that were never defined; the last one would keep jumping to its own label.
TEST(OvcThroughTheVM, GeneratedChunksPassTheCodeCheckAndLoad) {
  const char* sources[] = {
      "local a = {1, 2, f()} for k, v in a do a[k] = v end",
      "local function f(a, b, ...) local t = {a, b, arg} return f(t) end",
      "do local x local function g() return function() x = 1 end end end",
      "while 1 do local y = 1 g = function() return y end if y then break end end",
      "repeat local z = 1 h = function() return z end until z",
      "local t = {} t:m(1, t:n()) return t:o()",
      "::l:: gosub l gosubreturn",
  };
  for (const char* source : sources) {
    CompileResult r = CompileScript(source, "check.ovs");
    ASSERT_TRUE(r.script) << r.error;
    std::string error;
    std::optional<std::vector<uint8_t>> chunk = ChunkBytes(*r.script, &error);
    ASSERT_TRUE(chunk) << source << ": " << error;
    // A written chunk starts with the VM's header and loads again.
    ASSERT_GT(chunk->size(), 21u);
    EXPECT_EQ(chunk->at(1), 'O');
    ScriptImage image;
    image.chunk = *chunk;
    VMState* L = OpenScriptVM();
    // An ASSERT here would leave the test on failure and skip VMClose.
    EXPECT_EQ(LoadScriptImage(L, image, "check.ovs"), 0) << source;
    VMClose(L);
  }
}

}  // namespace
}  // namespace ov::ovc
