// The inbuilt video decoder: CDXL files, a run of equally sized chunks each
// holding one Amiga bit-plane picture (optionally HAM) with its own 12-bit
// palette and optional signed 8-bit mono sound. It answers the same calls a
// video plugin does, with the same records.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"

namespace ov {

struct FileHandle;

struct CDXLState {
  FileHandle* file;
  int32_t width, height, rowBytes, planes;
  int32_t frameCount, currentFrame;
  int32_t chunkSize, videoSize, soundSize, skipBytes;
  int32_t ham;
  double fps;
  int32_t pendingAudio;  // the sound of the chunk just read is still to come
};

// The chunk header as read, the picture data and the sound of one packet.
struct CDXLPacket {
  uint8_t type, info;
  uint32_t chunkSize, previousSize, frameNumber;
  uint16_t width, height;
  uint8_t reserved, planes;
  uint16_t paletteSize, soundSize;
  uint8_t* planeData;
  uint8_t* chunky;  // width x height index bytes
  uint8_t* sound;
  uint32_t palette[256];
  double time;  // seconds
  // The data area follows the record: bit-planes then the chunky buffer, or
  // the sound.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

inline constexpr int32_t kCDXLHeaderBytes = 32;
inline constexpr int32_t kCDXLMaxPaletteBytes = 512;

// Frames per second of a chunk size (non-zero).
double CDXLFrameRate(uint32_t chunk_size);

// Null when the file is no CDXL file this decoder can play.
CDXLState* CDXLOpen(const char* file_name, VideoOpenInfo* info);
void CDXLClose(CDXLState* state);
int32_t CDXLGetFrames(const CDXLState* state);
const char* CDXLGetFormat(const CDXLState* state);
// 0 a packet, -1 end of file or a damaged chunk, -2 out of memory.
int32_t ReadCDXLPacket(CDXLState* state, VideoPacket* packet);
void CDXLFreePacket(void* packet);
int32_t CDXLDecodeVideo(CDXLState* state, void* packet, VideoFrameInfo* frame);
int32_t CDXLDecodeAudio(CDXLState* state, void* packet, AudioFrameInfo* audio);
int32_t CDXLSeek(CDXLState* state, uint64_t ms);

}  // namespace ov
