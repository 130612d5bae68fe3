// The source of a music: a sound stream (class 1) read while it plays, or a
// Protracker module (class 2) read whole into memory and rendered while it
// plays; the queries GetAttribute and the music commands make of either.
#pragma once

#include <cstdint>

namespace ov {

struct PluginInfo;

struct MusicSourceInfo {
  int32_t musicClass;  // 1 stream, 2 module
  void* source;        // SoundObject or ModuleState
  int32_t seekable;
  int32_t subsongs;
  PluginInfo* loader;
};

// Opens a file for playing: 0, or the error of the open, the read or ERR_MEM
// (also for a module too short for the patterns it names).
int32_t OpenMusicSource(const char* file, const char* loaders, const char* adapter, int32_t subsong,
                        MusicSourceInfo* out);
void CloseMusicSource(int32_t music_class, void* source);
// Frames of PCM: a stream's own format, a module's 16-bit stereo at 48 kHz
// (which never ends).
uint32_t ReadMusicPCM(int32_t music_class, void* source, uint8_t* buffer, uint32_t frames, int* end);

// Queries: 0 duration ms, 1 position ms, 3 format code, 4 rate, 5 bit rate,
// 6 the custom stream's block (as a number it is not); -1 where a module has
// no answer.
int64_t GetMusicAttr(int32_t query, int32_t music_class, const void* source);
// Query 2: the format name.
const char* MusicFormatName(int32_t music_class, const void* source);

inline constexpr uint32_t kModuleRate = 48000;

}  // namespace ov
