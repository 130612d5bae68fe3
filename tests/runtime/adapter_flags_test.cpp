/*
 * Checks that SetAdapterFlags writes its value as a four-byte word at offset 0x70 for capability
 * 16384, and leaves the record's other bytes alone.
 */
#include "runtime/adapter_flags.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace ov {
namespace {

TEST(AdapterFlags, OnlyTheFileAdapterWordIsWritten) {
  struct {
    uint32_t capability;
    // 16384 | 4 writes nothing, so the capability must match as a whole value, not as a bit.
    bool written;
  } cases[] = {{16384, true}, {32768, false}, {4, false}, {0, false}, {16384 | 4, false}};
  for (auto& k : cases) {
    std::array<unsigned char, 0x100> record;
    record.fill(0xAA);
    EXPECT_EQ(SetAdapterFlags(record.data(), k.capability, 0x01020301u), 0);
    uint32_t word;
    std::memcpy(&word, record.data() + 0x70, sizeof word);
    EXPECT_EQ(word, k.written ? 0x01020301u : 0xAAAAAAAAu) << k.capability;
    for (size_t i = 0; i < record.size(); ++i) {
      if (i < 0x70 || i >= 0x74) {
        ASSERT_EQ(record[i], 0xAA) << "byte " << i;
      }
    }
  }
  EXPECT_EQ(SetAdapterFlags(nullptr, 16384, 1), 0);
}

}  // namespace
}  // namespace ov
