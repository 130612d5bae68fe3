#include <gtest/gtest.h>
#include <sys/resource.h>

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OVT_SHADOW_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVT_SHADOW_MEMORY 1
#endif

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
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
    const long before = MinorFaults();
    unsigned char* block = alloc(1);
    const long taken = MinorFaults() - before;
    ASSERT_NE(block, nullptr);
    if (aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    }
#ifndef OVT_SHADOW_MEMORY
    // The sanitizers mark the block in memory of their own as it is made.
    EXPECT_LT(taken, 16) << "aligned " << aligned;
#endif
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
