/*
 * Turns a position along a gradient into a packed 32-bit or 16-bit colour by blending the two ends
 * of the segment around it. The state caches that segment, so the stops are searched again only
 * when a position falls outside it or invalid is set. After a change of stops or spread, set
 * invalid or call FindGradientSegment; otherwise the old segment stays in use.
 */
#include "graphics/kernels/gradient.h"

#include <utility>

namespace ov {
namespace {

constexpr int64_t kLowest = -2147483648LL;
constexpr int64_t kHighest = 0x7FFFFFFF;
constexpr int64_t kPeriod = 0x10000;

struct SegmentEnd {
  int64_t position;
  uint32_t green;  // 0 to 255
  uint32_t rb;     // 0x00RR00BB
};

SegmentEnd EndAt(int64_t position, const GradientStop& colour) {
  return {position, uint32_t(colour.green >> 8), (uint32_t(colour.red >> 8) << 16) | uint32_t(colour.blue >> 8)};
}

SegmentEnd StopEnd(const GradientStop& stop) { return EndAt(stop.position, stop); }

SegmentEnd BlackEnd(int64_t position) { return {position, 0, 0}; }

// The number of leading stops at or before v.
int32_t StopsUpTo(const GradientState& s, int64_t v) {
  // The scan ends at the first later stop, so it relies on ascending positions. Of several stops
  // sharing a position, the last starts the next segment.
  int32_t k = 0;
  while (k < s.stop_count && s.stops[k].position <= v) ++k;
  return k;
}

void Store(GradientState& s, const SegmentEnd& lower, const SegmentEnd& upper) {
  s.lower_green = int32_t(lower.green);
  s.lower_rb = lower.rb;
  s.upper_green = int32_t(upper.green);
  s.upper_rb = upper.rb;
  s.start = lower.position;
  s.end = upper.position;
  const int64_t d = upper.position - lower.position;
  const bool same_colour = lower.green == upper.green && lower.rb == upper.rb;
  // Rounded 2^24 / d: d = 0x8000 gives 512, and halfway along BlendAt gets 0x4000 * 512 >> 16 =
  // 128. Zero avoids dividing by an empty length and leaves the lower colour at full weight.
  s.inverse_length = d == 0 || same_colour ? 0 : int32_t(((int64_t(1) << 24) + d / 2) / d);
  s.invalid = 0;
}

// Weights of the two segment ends at the position: w0 + w1 = 256.
struct Blend {
  // Red times 256 in the high half, blue times 256 in the low; 255 * 256 fits 16 bits, so blue
  // does not carry into red while the weights stay in range.
  uint32_t rb;
  uint32_t g;
};

Blend BlendAt(GradientState& s, int32_t position) {
  if (s.invalid || !(s.start <= position && position < s.end)) FindGradientSegment(s, position);
  const int64_t t = (int64_t(position) - s.start) * s.inverse_length;
  const int64_t f = t >> 16;
  // Unsigned: the packed sums use all 32 bits, and stops out of order may
  // give weights outside 0 ... 256; both must wrap rather than overflow.
  const uint32_t w1 = uint32_t(f);
  const uint32_t w0 = 256u - w1;
  return {w0 * s.lower_rb + w1 * s.upper_rb, w0 * uint32_t(s.lower_green) + w1 * uint32_t(s.upper_green)};
}

}  // namespace

void FindGradientSegment(GradientState& s, int32_t position) {
  if (!s.stops || s.stop_count <= 0) {
    Store(s, BlackEnd(kLowest), BlackEnd(kHighest));
    return;
  }
  const int32_t n = s.stop_count;
  const GradientStop& first = s.stops[0];
  const GradientStop& last = s.stops[n - 1];
  // Rounds down for negative positions too: -1 gives base -0x10000 and offset 0xFFFF.
  const int64_t base = int64_t(position) & ~(kPeriod - 1);
  SegmentEnd lower, upper;
  switch (s.spread) {
    case kGradientPad: {
      const int32_t k = StopsUpTo(s, position);
      lower = k == 0 ? EndAt(kLowest, first) : StopEnd(s.stops[k - 1]);
      upper = k == n ? EndAt(kHighest, last) : StopEnd(s.stops[k]);
      break;
    }
    case kGradientRepeat: {
      const int32_t k = StopsUpTo(s, position & (kPeriod - 1));
      // Bridges the seam from the previous period's last stop: one at 0xC000 moves to -0x4000.
      lower = k == 0 ? EndAt(int64_t(last.position) - kPeriod, last) : StopEnd(s.stops[k - 1]);
      upper = k == n ? EndAt(int64_t(first.position) + kPeriod, first) : StopEnd(s.stops[k]);
      lower.position += base;
      upper.position += base;
      break;
    }
    case kGradientReflect: {
      // Odd periods run backwards: search the mirrored place, then mirror
      // the segment found.
      const bool mirrored = (position & kPeriod) != 0;
      int64_t p = position & (kPeriod - 1);
      if (mirrored) p = kPeriod - p;
      const int32_t k = StopsUpTo(s, p);
      lower = k == 0 ? EndAt(-int64_t(first.position), first) : StopEnd(s.stops[k - 1]);
      upper = k == n ? EndAt(2 * kPeriod - last.position, last) : StopEnd(s.stops[k]);
      // Mirroring reverses the order, hence the swap. Position 0x14000 searches 0xC000; a segment
      // 0x8000 to 0x10000 becomes 0 to 0x8000, then 0x10000 to 0x18000 with the base.
      if (mirrored) {
        std::swap(lower, upper);
        lower.position = kPeriod - lower.position;
        upper.position = kPeriod - upper.position;
      }
      lower.position += base;
      upper.position += base;
      break;
    }
    default: {
      const int32_t k = StopsUpTo(s, position);
      // A position exactly on the last stop already has k == n and is black.
      lower = k == 0 ? BlackEnd(kLowest) : k == n ? BlackEnd(last.position) : StopEnd(s.stops[k - 1]);
      upper = k == 0 ? BlackEnd(first.position) : k == n ? BlackEnd(kHighest) : StopEnd(s.stops[k]);
      break;
    }
  }
  Store(s, lower, upper);
}

uint32_t GradientColor32(GradientState& state, int32_t position) {
  const Blend b = BlendAt(state, position);
  return ((b.rb >> 8) & 0xFF00FF) | (b.g & 0xFF00);
}

uint16_t GradientColor16(GradientState& state, int32_t position) {
  const Blend b = BlendAt(state, position);
  return uint16_t(((b.rb >> 16) & 0xF800) | ((b.rb >> 11) & 0x1F) | ((b.g >> 5) & 0x7E0));
}

}  // namespace ov
