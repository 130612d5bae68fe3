// Protracker replay: four-channel "M.K." modules read whole into memory,
// advanced tick by tick and mixed into PCM. Every internal sample runs at
// twice the output rate and two of them make one output frame. Module files
// are untrusted: song positions, pattern numbers, sample numbers and loops
// are all kept inside what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct ModuleState;

// Bytes a module needs besides its data (0 when the file is too short for
// the patterns its order table names).
size_t ModuleStateSize(const uint8_t* data, size_t size);
// A replay state over `data` (kept, not copied; freed with the state when
// `owns_data`). Null when the module is too short or memory is short.
ModuleState* CreateModuleState(uint8_t* data, size_t size, uint32_t rate, bool owns_data);
void FreeModuleState(ModuleState* state);
// Rewinds to the song's start, as a fresh load; false when too short.
bool InitModule(ModuleState* state, uint32_t rate);

// Renders `frames` output frames: the first and second outputs move by
// `stride` bytes a frame; bits 8 or 16, channels 1 or 2. Without an output
// the state only advances.
void RenderModule(ModuleState* state, uint8_t* first, uint8_t* second, int stride, uint32_t frames, int ignored,
                  int bits, int channels);
// 16-bit stereo frames in this host's order, after a pending position jump.
void RenderModuleFrames(ModuleState* state, uint8_t* buffer, uint32_t frames);

// Mode 1 the row, mode 2 the song position; mode 0 asks for a jump to song
// position `value`, row 0, before the next render.
int32_t ModulePosition(ModuleState* state, int32_t mode, int32_t value);

// Hands a pending position jump of `from` to `to`, which applies it before
// its next render; false when none is pending.
bool CopyModuleJump(const ModuleState* from, ModuleState* to);

// A private copy of the replay header that shares patterns and sample data.
// Until the copy is freed it alone changes the shared samples (the funk
// effect); `state` then only keeps its position.
ModuleState* CloneModuleHeader(ModuleState* state);
void FreeModuleClone(ModuleState* copy);

// What tests read of a channel and of the song.
struct ModuleChannelView {
  int32_t sample;
  int32_t period;
  int32_t outPeriod;
  int32_t volume;
  int32_t mixVolume;
  int64_t pos;
};
ModuleChannelView GetModuleChannel(const ModuleState* state, int channel);
struct ModuleSongView {
  int32_t songLength;
  int32_t patterns;
  int32_t speed;
  int32_t tempo;
  int32_t samplesPerTick;
  uint32_t flags;
  int32_t filterOn;
};
ModuleSongView GetModuleSong(const ModuleState* state);

}  // namespace ov
