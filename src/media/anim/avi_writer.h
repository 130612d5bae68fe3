// Motion JPEG AVI files in the OpenDML form: one MJPG video stream and one
// silent 16-bit stereo PCM stream, super indexes over standard indexes of
// up to 2044 chunks, a classic idx1 for the first RIFF segment (collected in
// a temporary file) and "AVIX" segments once a segment passes its limit.
// The file is complete only after CloseAVIWriter.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/codecs/jpeg_codec.h"

namespace ov {

struct FileHandle;

inline constexpr int32_t kAVISuperIndexEntries = 1022;
inline constexpr int32_t kAVIStdIndexEntries = 2044;
inline constexpr int32_t kAVIMaxFps = 1000;

struct AVISuperIndexEntry {
  uint64_t offset;
  uint32_t size;
  uint32_t duration;
};
struct AVIStdIndexEntry {
  uint32_t offset;
  uint32_t size;
};

struct AVIWriter {
  FileHandle* file = nullptr;
  // The temporary file collecting the idx1 entries, its name removed once
  // made: it is read back through this descriptor alone.
  int indexFile = -1;
  int32_t frames = 0;
  int32_t segmentFrames = 0;
  int32_t width = 0, height = 0;
  int32_t fps = 0;
  int32_t quality = 90;
  uint64_t videoBytes = 0;
  uint32_t segmentVideoBytes = 0;
  uint32_t maxVideoChunk = 0;
  int32_t usPerFrame = 0;
  EncodedImage* jpeg = nullptr;
  int32_t sampleRate = 0;
  int32_t blockAlign = 4, channels = 2, bitsPerSample = 16;
  int32_t samplesPerFrame = 0;
  uint32_t segmentSamples = 0;
  uint32_t totalSamples = 0;
  uint8_t* audioBuffer = nullptr;
  std::string title;
  std::string fileName;
  int32_t superIndexCount = 0;
  AVISuperIndexEntry videoSuperIndex[kAVISuperIndexEntries] = {};
  AVISuperIndexEntry audioSuperIndex[kAVISuperIndexEntries] = {};
  int32_t stdIndexCount = 0;
  int32_t segmentIndexPairs = 0;
  AVIStdIndexEntry videoStdIndex[kAVIStdIndexEntries] = {};
  AVIStdIndexEntry audioStdIndex[kAVIStdIndexEntries] = {};
  uint64_t stdIndexBase = 0;  // riffStart of the segment the current index pair belongs to
  uint64_t segmentLimit = 1000000000;
  uint64_t laterSegmentLimit = 2000000000;  // tests lower both to reach "AVIX" segments quickly
  uint64_t riffStart = 0;
  uint64_t moviStart = 0;
  bool idx1Active = true;
};

// fps below 1 is ERR_WRONGUSAGE (above kAVIMaxFps it is capped); the file
// or the temporary index that cannot be made is ERR_WRITEFILE with its name.
int32_t OpenAVIWriter(const char* fileName, int32_t fps, int32_t width, int32_t height, int32_t quality,
                      const char* title, AVIWriter** out);
// One frame of width x height pixels at the writer's size: words 0xAARRGGBB,
// or bytes B, G, R, A with bgra set; rowBytes apart. ERR_WRONGUSAGE for
// another size, ERR_INTERNAL once the indexes are full, ERR_WRITE when the
// file takes no more, or the encoder's error.
int32_t WriteAVIFrame(AVIWriter* writer, const uint32_t* pixels, int32_t rowBytes, int32_t width, int32_t height,
                      bool bgra);
// Completes the indexes, sizes and headers and frees the writer; 0 or
// ERR_WRITE. The file takes its name only then.
int32_t CloseAVIWriter(AVIWriter* writer);
// Frees the writer leaving the file as it was before the writer opened it.
void DiscardAVIWriter(AVIWriter* writer);

}  // namespace ov
