// Any bytes as a Protracker module: loading, rendering and jumping must stay
// inside the data.
#include <cstdint>
#include <vector>

#include "media/audio/protracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  ov::ModuleState* state = ov::CreateModuleState(copy.data(), copy.size(), 48000, false);
  if (state == nullptr) return 0;
  std::vector<uint8_t> pcm(4 * 4096);
  for (int i = 0; i < 8; ++i) ov::RenderModuleFrames(state, pcm.data(), 4096);
  ov::ModulePosition(state, 0, size > 1083 ? data[1083] : 0);
  ov::RenderModuleFrames(state, pcm.data(), 4096);
  ov::FreeModuleState(state);
  return 0;
}
