// Writing anims to files: all frames of an anim at once (SaveAnim) or one
// brush per call through an anim stream. Both go through the same writers,
// chosen by format number: animated GIF, Motion JPEG AVI, or a saver plugin
// that registered the number.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

inline constexpr int32_t ANMFMT_GIF = 0;
inline constexpr int32_t ANMFMT_MJPEG = 1;

ObjectHeader** AnimStreamListHead();
// Closes every stream still open (shutdown).
void FreeAllAnimStreams(VMState* L);

int32_t BeginAnimStreamCommand(VMState* L);
int32_t WriteAnimFrameCommand(VMState* L);
int32_t FinishAnimStreamCommand(VMState* L);
int32_t SaveAnimCommand(VMState* L);

}  // namespace ov
