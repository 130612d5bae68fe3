// Commands and readers of the standard library whose memory runs out leave
// what they work on as it was: a line not read leaves the file where the
// line begins, a string file not defined is not served, a catalog not read
// leaves nothing behind.
#include <string>

#include "dos_test_support.h"
#include "os/os_files.h"
#include "stdlib/catalog.h"
#include "support/failing_allocations.h"

namespace ov::test {
namespace {

// Splits a command call into Push and Run so that ForEachFailingAllocation can make the
// allocations of Run fail while the setup goes undisturbed. Push records the argument count that
// Run passes on, so it has to come first in each round.
class DosOutOfMemory : public DosTest {
 protected:
  // The command and its arguments, pushed without failing allocations.
  void Push(const char* name, const std::vector<Arg>& args) {
    // Drops what the last round left, such as an error value, but keeps the lowest keep_ values,
    // which the test needs across rounds.
    VMSetTop(L, keep_);
    VMPushString(L, name);
    VMRawGet(L, PSEUDO_GLOBALS);
    for (const Arg& a : args) {
      if (auto* d = std::get_if<double>(&a)) VMPushNumber(L, *d);
      else if (auto* s = std::get_if<std::string>(&a)) VMPushLString(L, s->data(), s->size());
      else VMPushValue(L, 1);  // the kept value
    }
    nargs_ = static_cast<int>(args.size());
  }
  int32_t Run() { return VMPCall(L, nargs_, ALL_RESULTS, 0); }

  int keep_ = 0;
  int nargs_ = 0;
};

TEST_F(DosOutOfMemory, ALineThatCannotBeHeldIsNotRead) {
  const std::string first(5000, 'l');
  WriteFile(Path("lines.txt"), first + "\nsecond\n");
  ASSERT_EQ(Call("OpenFile", {1.0, Path("lines.txt")}), 0);
  int32_t code = 0;
  const int64_t failures = ForEachFailingAllocation([&] { Push("readline", {1.0}); }, [&] { code = Run(); },
                                                    [&] {
                                                      EXPECT_EQ(code, ERR_MEM);
                                                      // The position must be 0 again: had a failed round
                                                      // moved it, the round that succeeds would return a
                                                      // later part of the file instead of the first line.
                                                      ASSERT_EQ(Call("FilePos", {1.0}), 0);
                                                      EXPECT_EQ(Number(1), 0);
                                                    });
  // Without a single failure the checks above would never have run and the test would prove
  // nothing.
  EXPECT_GT(failures, 0);
  // The code now comes from the last round, in which no allocation failed.
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Text(-1), first);
}

TEST_F(DosOutOfMemory, AStringFileThatCannotBeDefinedIsNotServed) {
  const std::string data = "virtual bytes";
  VMSetTop(L, 0);
  VMPushLString(L, data.data(), data.size());
  // The string stays at index 1 for the whole test. Its bytes in the VM are what gets registered,
  // so their address has to remain valid, and Nil in the argument list pushes this very string.
  keep_ = 1;
  const auto address = reinterpret_cast<uint64_t>(VMToString(L, 1));
  int32_t code = 0;
  const int64_t failures = ForEachFailingAllocation(
      [&] { Push("definevirtualfilefromstring", {Nil{}, std::string("v.txt")}); }, [&] { code = Run(); },
      [&] {
        EXPECT_EQ(code, ERR_MEM);
        // Checked by address and size, since a registration left behind would outlive the failed
        // command.
        EXPECT_FALSE(OSIsRegisteredMemoryFile(address, data.size()));
      });
  EXPECT_GT(failures, 0);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(OSIsRegisteredMemoryFile(address, data.size()));
}

TEST(CatalogOutOfMemory, ACatalogThatCannotBeReadLeavesNothing) {
  const std::string text = "first\nsecond\\tline\nthird\n";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  Catalog* catalog = nullptr;
  int64_t live = 0;
  // The count is taken anew before each attempt, so a leak in any one round shows up as a
  // difference in that round.
  const int64_t failures = ForEachFailingAllocation([&] { live = LiveAllocations(); },
                                                    [&] { catalog = ParseCatalog(bytes); },
                                                    [&] {
                                                      EXPECT_EQ(catalog, nullptr);
                                                      EXPECT_EQ(LiveAllocations(), live);
                                                    });
  EXPECT_GT(failures, 0);
  ASSERT_NE(catalog, nullptr);
  // Entries count from 0, and the written backslash and t have become a tab. The question mark is
  // the fallback text.
  EXPECT_STREQ(GetCatalogText(catalog, 1, "?"), "second\tline");
  FreeCatalog(catalog);
}

}  // namespace
}  // namespace ov::test
