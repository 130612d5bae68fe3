#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/os_memory.h"
#include "os/os_time.h"

namespace ov {
namespace {

TEST(OSAlloc, ZeroSizeYieldsNoBlockAndZeroFlagClears) {
  EXPECT_EQ(OSAlloc(0, 0), nullptr);
  EXPECT_EQ(OSAlloc(0, 1), nullptr);
  auto* block = static_cast<unsigned char*>(OSAlloc(4096, 1));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  OSFree(block);
  OSFree(nullptr);
}

// The pages of a block the system holds for it now.
size_t ResidentPages(const unsigned char* block, size_t size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  std::vector<unsigned char> resident((reinterpret_cast<uintptr_t>(block) + size - from + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(from), resident.size() * page, resident.data()) != 0) return SIZE_MAX;
  return static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// A large block asked zero-filled reads zero in every byte, the partial
// pages at its ends too, where a block just freed was written all over;
// its pages are taken as they are written, not ahead (a plane of hundreds
// of megabytes was written whole in one call before anything was drawn).
TEST(OSAlloc, LargeBlocksComeZeroFilledWithoutTakingTheirPages) {
  const size_t size = kOSMappedBlockBytes + 12345;
  for (const bool aligned : {false, true}) {
    const auto alloc = [&](int zero) {
      return static_cast<unsigned char*>(aligned ? OSAllocAligned(size, 64, zero) : OSAlloc(size, zero));
    };
    unsigned char* written = alloc(0);
    ASSERT_NE(written, nullptr);
    std::memset(written, 0xAB, size);
    OSFree(written);
    unsigned char* block = alloc(1);
    ASSERT_NE(block, nullptr);
    if (aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    }
    EXPECT_LE(ResidentPages(block, size), 2u) << "aligned " << aligned;
    EXPECT_EQ(static_cast<size_t>(std::count(block, block + size, 0)), size) << "aligned " << aligned;
    OSFree(block);
  }
}

TEST(OSAlloc, SizeProductsRefuseOverflow) {
  size_t product = 0;
  EXPECT_TRUE(OSMulSize(1024, 768, &product));
  EXPECT_EQ(product, 1024u * 768u);
  EXPECT_FALSE(OSMulSize(SIZE_MAX / 2, 3, &product));
}

struct TimevalCase {
  TimeVal a, b;
  TimeVal sum, difference;
  int compare;
};

TEST(Timeval, ArithmeticCarriesAndBorrows) {
  const TimevalCase cases[] = {
      {{3, 600000}, {2, 400000}, {6, 0}, {1, 200000}, 1},
      {{1, 999999}, {0, 999999}, {2, 999998}, {1, 0}, 1},
      {{5, 100}, {3, 200}, {8, 300}, {1, 999900}, 1},
      {{7, 250}, {7, 250}, {14, 500}, {0, 0}, 0},
      {{3, 10}, {3, 11}, {6, 21}, {UINT32_MAX, 999999}, -1},
  };
  for (const TimevalCase& c : cases) {
    TimeVal sum = c.a;
    AddTimeval(&sum, &c.b);
    EXPECT_EQ(sum.seconds, c.sum.seconds);
    EXPECT_EQ(sum.microseconds, c.sum.microseconds);
    EXPECT_LT(sum.microseconds, 1000000u);
    TimeVal difference = c.a;
    SubTimeval(&difference, &c.b);
    EXPECT_EQ(difference.seconds, c.difference.seconds);
    EXPECT_EQ(difference.microseconds, c.difference.microseconds);
    EXPECT_EQ(CmpTimeval(&c.a, &c.b), c.compare);
    EXPECT_EQ(CmpTimeval(&c.b, &c.a), -c.compare);
  }
}

TEST(OSGetTime, AgreesWithTheSystemClockAndSeconds) {
  TimeVal now;
  OSGetTime(&now);
  auto system = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(static_cast<int64_t>(now.seconds), system);
  EXPECT_GE(static_cast<int64_t>(now.seconds), system - 2);
  EXPECT_LT(now.microseconds, 1000000u);
  double seconds = OSGetTimeSeconds();
  EXPECT_GE(seconds, now.seconds);
  EXPECT_LT(seconds, now.seconds + 5.0);
}

// At least the time asked for, and not a second more than it: OSDelay(0)
// returns at once. The upper bound leaves room for a busy machine.
TEST(OSDelay, SleepsTheRequestedTime) {
  for (uint32_t milliseconds : {0u, 30u, 1000u, 1050u}) {
    auto start = std::chrono::steady_clock::now();
    OSDelay(milliseconds);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(milliseconds)) << milliseconds;
    EXPECT_LT(elapsed, std::chrono::milliseconds(milliseconds + 500)) << milliseconds;
  }
}

}  // namespace
}  // namespace ov
