// Work over the rows of a large picture in bands. Loading, converting,
// copying or composing a picture of gigabytes takes seconds, and the user's
// stop (Ctrl+C, SIGTERM) ends it between two bands, as it ends a scale.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

// Whether the user asked the run to stop: long loops look at it and leave
// the rest undone, since the script ends at its next instruction.
inline bool UserStopped() { return AbortFlag != 0; }

// The answer of work that failed: the user's stop when there was one,
// whatever the work made of the parts it left undone.
inline int32_t StoppedOr(int32_t code) { return UserStopped() ? ERR_USERABORT : code; }

// Rows of a band of a picture `width` pixels wide: about 4 MiB of 32-bit
// pixels, at least one row.
inline int32_t RowsPerBand(int32_t width) {
  return std::max<int32_t>(1, (int32_t{1} << 20) / std::max<int32_t>(width, 1));
}

// Calls band(first row, rows) for each band of the rows 0 to height - 1;
// false when the stop ended the work.
template <typename Band>
bool ForEachRowBand(int32_t width, int32_t height, Band band) {
  const int32_t rows = RowsPerBand(width);
  for (int32_t y = 0; y < height; y += rows) {
    if (UserStopped()) return false;
    band(y, std::min(rows, height - y));
  }
  return true;
}

// Makes v hold count zeros, written a band of about 4 MiB at a time: a
// buffer of hundreds of megabytes takes a while to be written (its pages
// taken one fault at a time), and the user's stop ends it between two
// bands. False when it did, v then shorter.
template <typename T>
bool AssignZeros(std::vector<T>* v, size_t count) {
  constexpr size_t kBand = std::max<size_t>(1, (size_t{4} << 20) / sizeof(T));
  v->clear();
  v->reserve(count);
  while (v->size() < count) {
    if (UserStopped()) return false;
    v->resize(std::min(count, v->size() + kBand));
  }
  return true;
}

}  // namespace ov
