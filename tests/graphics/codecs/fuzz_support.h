// Shared set-up of the codec fuzzers: claimed sizes beyond a small cap are
// refused, so one input never allocates or fills gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/codecs/codec_support.h"

namespace ov::fuzz {

inline void LimitPictureSize() {
  static const bool once = [] {
    SetMaxImageBytes(size_t{1} << 20);
    return true;
  }();
  (void)once;
}

}  // namespace ov::fuzz
