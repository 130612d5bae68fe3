// The three built-in TrueType faces (Bitstream Vera 1.10; their licence
// is vera/COPYRIGHT), part of the player's read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct BuiltinFace {
  const char* name;
  const uint8_t* data;
  size_t size;
};

// The face of a built-in name (case-insensitive), or null.
const BuiltinFace* FindBuiltinFace(const char* name);

}  // namespace ov
