// A VM with the dos group open, a fresh temporary directory per test, and
// calls of the group's commands as a script makes them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "stdlib/dos_group.h"
#include "stdlib/stdlib_groups.h"
#include "vm/vm.h"

namespace ov::test {

struct Nil {};
// Pushes a value of its own (a table, a function).
using Pusher = std::function<void(VMState*)>;
using Arg = std::variant<double, std::string, Nil, Pusher>;

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovdos.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    L = VMOpen();
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenDosLib(L), 0);
    VMSetTop(L, 0);
  }
  void TearDown() override {
    FreeAllDosObjects(L);
    VMClose(L);
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Calls the command; answers its error code (0 for success) and leaves its
  // results on the stack from index 1.
  int32_t Call(const char* name, const std::vector<Arg>& args) {
    VMSetTop(L, 0);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(ToLowerChar(static_cast<uint8_t>(c)));
    VMPushString(L, lower.c_str());
    VMRawGet(L, PSEUDO_GLOBALS);
    for (const Arg& a : args) {
      if (auto* d = std::get_if<double>(&a)) VMPushNumber(L, *d);
      else if (auto* s = std::get_if<std::string>(&a)) VMPushLString(L, s->data(), s->size());
      else if (auto* p = std::get_if<Pusher>(&a)) (*p)(L);
      else VMPushNil(L);
    }
    return VMPCall(L, static_cast<int>(args.size()), ALL_RESULTS, 0);
  }

  std::string Text(int index) {
    const char* s = VMToString(L, index);
    return s != nullptr ? std::string(s, VMStrLen(L, index)) : std::string("<none>");
  }
  double Number(int index) { return VMToNumber(L, index); }

  VMState* L = nullptr;
  std::string dir_;
};

}  // namespace ov::test
