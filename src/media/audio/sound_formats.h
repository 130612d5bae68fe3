// The inbuilt sound readers (IFF 8SVX, IFF 16SV, RIFF WAVE) and the RIFF
// WAVE writer. A reader is reached with the file open and sniffed; it places
// the source on its PCM data or closes the file and fails.
#pragma once

#include <cstdint>

namespace ov {

struct SoundObject;
struct SampleBuffer;

// 1 on success, 0 on failure (the file is then closed).
int OpenIFFSound(SoundObject* sound);
int OpenWaveSound(SoundObject* sound);
// Frames delivered into `buffer`, in the source's format (8-bit unsigned,
// 16-bit in this host's order); *end is set when fewer than asked remain.
uint32_t ReadIFFSound(SoundObject* sound, uint8_t* buffer, uint32_t frames, int* end);
uint32_t ReadWaveSound(SoundObject* sound, uint8_t* buffer, uint32_t frames, int* end);

// Saves a sample as RIFF WAVE at `rate` frames per second. 0 or
// ERR_WRITEFILE, ERR_WRITE, ERR_MEM, ERR_CLOSEFILE.
int32_t WriteWaveFile(const SampleBuffer* sample, uint32_t rate, const char* name);

}  // namespace ov
