/*
 * Checks gradient colour lookup: which colour a 16.16 position gets from a sorted list of stops
 * under each spread mode, in 32-bit and 16-bit form. Each test builds a stop list, wraps it in a
 * state and queries positions. The state carries both the inputs and the segment found by the last
 * lookup, so the order of calls on one state matters. Setting its invalid flag makes the next
 * lookup search again, which is needed after the stops change.
 */
#include "graphics/kernels/gradient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ov {
namespace {

// The last member gets a non-zero filler while the expected colours have a zero top byte, so a
// lookup that let it through would fail.
GradientStop Stop(int32_t position, uint8_t r, uint8_t g, uint8_t b) {
  // The channel sits in the high byte; the low byte must not matter.
  return {position, uint16_t(r << 8 | 0x7F), uint16_t(g << 8 | 0x80), uint16_t(b << 8 | 0xFF), 0xBEEF};
}

// The state keeps a bare pointer into the vector, so a non-empty list must outlive the lookups.
// The other members start at zero, which describes no real segment; invalid = 1 makes the first
// lookup search instead of trusting them.
GradientState StateFor(const std::vector<GradientStop>& stops, int32_t spread) {
  GradientState s{};
  s.stops = stops.data();
  s.stop_count = int32_t(stops.size());
  s.spread = spread;
  s.invalid = 1;
  return s;
}

const std::vector<GradientStop> kBlackToWhite = {Stop(0, 0, 0, 0), Stop(0x10000, 255, 255, 255)};

TEST(Gradient, ColoursBySpreadMode) {
  struct Case {
    int32_t spread;
    int32_t position;
    uint32_t colour;
  };
  // Half way gives 255 / 2 = 127.5, cut to 0x7F. Repeat keeps the low 16 bits, so 0x18000 reads
  // 0x8000. Reflect mirrors odd periods: 0x14000 lies 0x4000 into period 1 and reads 0xC000, hence
  // 0xBF. With no spread, 0x10000 itself is already outside and black, and the unlisted mode 7 is
  // black there too.
  const Case cases[] = {
      {kGradientPad, 0x8000, 0x7F7F7F},      {kGradientPad, -1, 0x000000},
      {kGradientPad, 0x10000, 0xFFFFFF},     {kGradientPad, INT32_MIN, 0x000000},
      {kGradientPad, INT32_MAX, 0xFFFFFF},   {kGradientPad, 0x4000, 0x3F3F3F},
      {kGradientRepeat, 0x18000, 0x7F7F7F},  {kGradientRepeat, -0x8000, 0x7F7F7F},
      {kGradientRepeat, 0x10000, 0x000000},  {kGradientRepeat, 0x7FFFC000, 0xBFBFBF},
      {kGradientReflect, 0x18000, 0x7F7F7F}, {kGradientReflect, 0x1C000, 0x3F3F3F},
      {kGradientReflect, 0x14000, 0xBFBFBF}, {kGradientReflect, 0x10000, 0xFFFFFF},
      {kGradientReflect, -0x4000, 0x3F3F3F}, {kGradientReflect, 0x7FFFC000, 0x3F3F3F},
      {kGradientNone, -1, 0x000000},         {kGradientNone, 0x10000, 0x000000},
      {kGradientNone, 0x8000, 0x7F7F7F},     {7, 0x20000, 0x000000},
  };
  for (const Case& c : cases) {
    // A new state per case keeps one case's cached segment from answering the next.
    GradientState s = StateFor(kBlackToWhite, c.spread);
    EXPECT_EQ(GradientColor32(s, c.position), c.colour) << "spread " << c.spread << " at " << std::hex << c.position;
    EXPECT_EQ(s.invalid, 0);
  }
}

TEST(Gradient, SixteenBitColoursAreTheThirtyTwoBitOnesTruncated) {
  GradientState s = StateFor(kBlackToWhite, kGradientPad);
  EXPECT_EQ(GradientColor16(s, 0x10000), 0xFFFF);
  // 0x7F keeps 5, 6 and 5 bits: 0x0F << 11 | 0x1F << 5 | 0x0F = 0x7BEF.
  EXPECT_EQ(GradientColor16(s, 0x8000), 0x7BEF);
  const std::vector<GradientStop> stops = {Stop(0, 255, 0, 40), Stop(0x4000, 10, 200, 255), Stop(0x10000, 90, 90, 0)};
  GradientState wide = StateFor(stops, kGradientReflect), narrow = StateFor(stops, kGradientReflect);
  // Three periods on either side of zero; the odd step lands on different places in each of them.
  for (int32_t position = -0x30000; position < 0x30000; position += 0x133) {
    const uint32_t c = GradientColor32(wide, position);
    const uint16_t expected = uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F));
    ASSERT_EQ(GradientColor16(narrow, position), expected) << std::hex << position;
  }
}

TEST(Gradient, SegmentsAreCachedAndSearchedOnLeaving) {
  const std::vector<GradientStop> stops = {Stop(0x1000, 255, 0, 0), Stop(0x8000, 0, 255, 0), Stop(0xF000, 0, 0, 255)};
  GradientState s = StateFor(stops, kGradientPad);
  GradientColor32(s, 0x2000);
  EXPECT_EQ(s.start, 0x1000);
  EXPECT_EQ(s.end, 0x8000);
  EXPECT_EQ(s.lower_rb, 0xFF0000u);
  EXPECT_EQ(s.upper_green, 255);
  // The reciprocal of the segment length in 1/2^24 units, rounded to nearest: (16777216 + 14336) /
  // 28672 = 585.
  EXPECT_EQ(s.inverse_length, ((1 << 24) + 0x7000 / 2) / 0x7000);
  // Moving the stops without invalidating keeps the cached segment.
  const std::vector<GradientStop> other = {Stop(0, 9, 9, 9)};
  s.stops = other.data();
  s.stop_count = 1;
  // 0x3000 still lies within 0x1000 to 0x8000, so no search happens and the new list goes unread.
  const uint32_t cached = GradientColor32(s, 0x3000);
  EXPECT_NE(cached, 0x090909u);
  s.invalid = 1;
  EXPECT_EQ(GradientColor32(s, 0x3000), 0x090909u);

  // Beyond the last stop the pad segment reaches to the end of the range.
  GradientState end = StateFor(stops, kGradientPad);
  EXPECT_EQ(GradientColor32(end, 0x20000), 0x0000FFu);
  EXPECT_EQ(end.start, 0xF000);
  EXPECT_EQ(end.end, INT32_MAX);
  EXPECT_EQ(end.inverse_length, 0) << "equal colours";
}

TEST(Gradient, EqualColoursAndSingleStops) {
  const std::vector<GradientStop> flat = {Stop(0, 30, 60, 90), Stop(0x10000, 30, 60, 90)};
  const std::vector<GradientStop> single = {Stop(0x8000, 200, 100, 50)};
  for (int32_t spread : {kGradientPad, kGradientRepeat, kGradientReflect}) {
    GradientState s = StateFor(flat, spread);
    GradientState one = StateFor(single, spread);
    // Exact equality matters here: interpolating between equal colours must not lose a unit to
    // rounding.
    for (int32_t position : {-0x20000, -1, 0, 0x1234, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF})
      EXPECT_EQ(GradientColor32(s, position), 0x1E3C5Au) << spread << " " << position;
    for (int32_t position : {-0x20000, 0, 0x8000, 0x7FFFFFFF, INT32_MIN})
      EXPECT_EQ(GradientColor32(one, position), 0xC86432u) << spread << " " << position;
  }
  GradientState none = StateFor({}, kGradientPad);
  EXPECT_EQ(GradientColor32(none, 0x8000), 0u) << "no stops: black, no crash";
}

// Positions near both ends of the 32-bit range used to overflow segment
// ends and products; the colours must be those of the same place in an
// ordinary period.
TEST(Gradient, PositionsAtTheEndsOfTheRange) {
  const std::vector<GradientStop> stops = {Stop(0x2000, 255, 0, 0), Stop(0xE000, 0, 0, 255)};
  for (int32_t spread : {kGradientRepeat, kGradientReflect}) {
    GradientState far = StateFor(stops, spread), near = StateFor(stops, spread);
    // 0x101 divides 0xFFFF, so the 256 places include both the first and the last of a period.
    for (int32_t low = 0; low < 0x10000; low += 0x101) {
      // Periods of the same parity as period 0 (reflect mirrors odd ones).
      const int32_t high = int32_t(0x7FFE0000 | low);
      // Built unsigned, then converted: low = 0 gives INT32_MIN. Below 0x2000 the pattern's
      // preceding stop would sit under INT32_MIN, so its position does not fit in 32 bits.
      const int32_t lowest = int32_t(0x80000000u | uint32_t(low));
      const uint32_t expected = GradientColor32(near, low);
      // Alternating between the two ends makes each lookup on far leave its cached segment, while
      // near climbs through one period.
      ASSERT_EQ(GradientColor32(far, high), expected) << spread << " " << std::hex << high;
      ASSERT_EQ(GradientColor32(far, lowest), expected) << spread << " " << std::hex << lowest;
    }
  }
  GradientState pad = StateFor(stops, kGradientPad);
  EXPECT_EQ(GradientColor32(pad, INT32_MIN), 0xFF0000u);
  EXPECT_EQ(GradientColor32(pad, INT32_MAX), 0x0000FFu);
}

}  // namespace
}  // namespace ov
