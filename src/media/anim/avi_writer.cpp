/*
 * Writes Motion JPEG frames with a block of PCM sound each into an AVI that grows over several
 * RIFF segments. OpenAVIWriter lays down a provisional header, WriteAVIFrame appends one audio and
 * one video chunk per call, and CloseAVIWriter fills in the sizes, indexes and header before
 * committing the file. Index chunks are written empty and rewritten in place once their entries
 * are known. The first segment also gets an idx1, collected in a temporary file while frames are
 * written. The counters in AVIWriter feed all those later patches, so they must match the bytes
 * written exactly.
 */
#include "media/anim/avi_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_paths.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {

namespace {

constexpr char kSoftware[] = "Orvella Player AVI writer 6.0";
// The length, terminator included, is built into the list sizes of HeaderList as the 30 added
// there.
static_assert(sizeof kSoftware == 30);
constexpr char kComment[] =
    "Motion JPEG video with silent PCM sound, written by the Orvella player; OpenDML indexes let the file grow "
    "past one gigabyte in AVIX segments....";
// The INFO list's constant 174 includes these 145 bytes and the pad byte their odd length needs;
// another text length needs new constants.
static_assert(sizeof kComment == 145);
// Whole chunk with its 8-byte head: 24 bytes of fields then leave 16352 bytes, so the entry table
// must have 2044 slots of 8 bytes.
constexpr uint32_t kStdIndexChunkBytes = 16384;
constexpr uint32_t kKeyFrame = 0x10;
constexpr size_t kCopyBlock = 16384;

// Collects a structure in memory in little-endian order, whatever the host's own order. Values are
// cut to the field's width: U16 of 0x1234 appends 34 12.
class Bytes {
 public:
  void Id(const char* id) { Text(id, 4); }
  void U8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Zeros(size_t n) { b_.resize(b_.size() + n, 0); }
  void Text(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) b_.push_back(static_cast<uint8_t>(text[i]));
  }
  const std::vector<uint8_t>& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

int64_t Tell(FileHandle* f) { return FileSeek64(f, 0, SEEK_CURRENT); }

// A short write counts as a failure, not as progress.
bool Put(FileHandle* f, const void* data, size_t n) {
  return FileWrite(f, data, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
}
bool Put(FileHandle* f, const Bytes& b) { return Put(f, b.bytes().data(), b.size()); }

// Leaves the file behind the patched word, so callers seek back before they append again.
bool PutAt(FileHandle* f, int64_t at, uint32_t value) {
  Bytes b;
  b.U32(value);
  return FileSeek64(f, at, SEEK_BEGINNING) >= 0 && Put(f, b);
}

// The bytes at `at` of the temporary index (at its end for -1).
bool PutIndex(int fd, const Bytes& b, off_t at = -1) {
  for (size_t done = 0; done < b.size();) {
    const void* from = b.bytes().data() + done;
    // pwrite does not move the descriptor's offset, so patching the size at 4 does not disturb
    // where appended entries go. Both calls may write less than asked, hence the loop.
    const ssize_t n = at < 0 ? write(fd, from, b.size() - done) : pwrite(fd, from, b.size() - done, at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// All slots are written whether used or not, which keeps the chunk at 8 + 16376 bytes: 24 bytes of
// fields and 1022 slots of 16. The used count tells how many hold an index.
void SuperIndex(Bytes* b, const char* chunkId, int32_t used, const AVISuperIndexEntry* entries) {
  b->Id("indx");
  b->U32(16376);
  b->U16(4);  // longs per entry
  b->U8(0);   // sub-type
  b->U8(0);   // an index of indexes
  b->U32(static_cast<uint32_t>(used));
  b->Id(chunkId);
  b->Zeros(12);
  for (int32_t i = 0; i < kAVISuperIndexEntries; ++i) {
    b->U64(entries[i].offset);
    b->U32(entries[i].size);
    b->U32(entries[i].duration);
  }
}

// The header list at offset 12, the same size whatever it holds, so that
// closing rewrites it in place.
Bytes HeaderList(const AVIWriter& w, int32_t frames) {
  // The stored length includes the terminator, and odd lengths get a pad byte: "Film" takes 5 + 1
  // bytes. The title must stay unchanged while the writer is open, or the header would change
  // size.
  const uint32_t titleLength = static_cast<uint32_t>(w.title.size()) + 1, titlePad = titleLength & 1;
  Bytes b;
  b.Id("LIST");
  // 33266 is 4 for the type, 64 for avih, 16484 and 16508 for the two stream lists, 24 for odml
  // and 182 for the fixed part of INFO, which lies inside this list. A field added anywhere below
  // must be added here and in its own list.
  b.U32(33266 + titleLength + titlePad + 30);
  b.Id("hdrl");
  b.Id("avih");
  b.U32(56);
  b.U32(static_cast<uint32_t>(w.usPerFrame));
  // A stream finished without frames has no average chunk size.
  b.U32(w.frames ? static_cast<uint32_t>(w.videoBytes / static_cast<uint64_t>(w.frames) * 1000000 /
                                         static_cast<uint64_t>(w.usPerFrame))
                 : 0);
  b.U32(0);
  b.U32(0x10);  // has an index
  b.U32(static_cast<uint32_t>(frames));
  b.U32(0);
  b.U32(2);
  b.U32(0);
  b.U32(static_cast<uint32_t>(w.width));
  b.U32(static_cast<uint32_t>(w.height));
  b.Zeros(16);

  b.Id("LIST");
  b.U32(16476);
  b.Id("strl");
  b.Id("strh");
  b.U32(56);
  b.Id("auds");
  b.Zeros(4);  // handler
  b.U32(0);    // flags
  b.U16(0);    // priority
  b.U16(0);    // language
  b.U32(0);    // initial frames
  // Rate over scale is the number of samples per second as long as blockAlign is 4, the value this
  // scale assumes.
  b.U32(4);    // scale
  b.U32(static_cast<uint32_t>(w.blockAlign * w.sampleRate));
  b.U32(0);
  b.U32(w.totalSamples);
  b.U32(static_cast<uint32_t>(w.blockAlign * w.samplesPerFrame));
  b.U32(0xFFFFFFFF);  // quality
  b.U32(static_cast<uint32_t>(w.blockAlign));
  b.Zeros(8);
  b.Id("strf");
  b.U32(16);
  b.U16(1);  // PCM
  b.U16(static_cast<uint32_t>(w.channels));
  b.U32(static_cast<uint32_t>(w.sampleRate));
  b.U32(static_cast<uint32_t>(w.blockAlign * w.sampleRate));
  b.U16(static_cast<uint32_t>(w.blockAlign));
  b.U16(static_cast<uint32_t>(w.bitsPerSample));
  SuperIndex(&b, "00wb", w.superIndexCount, w.audioSuperIndex);

  b.Id("LIST");
  b.U32(16500);
  b.Id("strl");
  b.Id("strh");
  b.U32(56);
  b.Id("vids");
  b.Id("MJPG");
  b.U32(0);
  b.U16(0);
  b.U16(0);
  b.U32(0);
  // Scale and rate give the frame rate as a fraction: 40000 and 1000000 mean 25 frames a second.
  b.U32(static_cast<uint32_t>(w.usPerFrame));
  b.U32(1000000);
  b.U32(0);
  b.U32(static_cast<uint32_t>(frames));
  b.U32(w.maxVideoChunk);
  b.U32(0);
  b.U32(0);
  b.U16(0);
  b.U16(0);
  // The stream's frame rectangle has 16-bit fields, which is why OpenAVIWriter refuses sides above
  // 65535.
  b.U16(static_cast<uint32_t>(w.width));
  b.U16(static_cast<uint32_t>(w.height));
  b.Id("strf");
  b.U32(40);
  b.U32(40);
  b.U32(static_cast<uint32_t>(w.width));
  b.U32(static_cast<uint32_t>(w.height));
  b.U16(1);
  b.U16(24);
  b.Id("MJPG");
  b.U32(static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(w.width)} * static_cast<uint32_t>(w.height) * 3));
  b.Zeros(16);
  SuperIndex(&b, "01dc", w.superIndexCount, w.videoSuperIndex);

  b.Id("LIST");
  b.U32(16);
  b.Id("odml");
  b.Id("dmlh");
  b.U32(4);
  // Counts the frames of all segments, not just those of the first.
  b.U32(static_cast<uint32_t>(frames));

  b.Id("LIST");
  b.U32(174 + titleLength + titlePad + 30);
  b.Id("INFO");
  b.Id("INAM");
  b.U32(titleLength);
  b.Text(w.title.c_str(), titleLength);
  b.Zeros(titlePad);
  b.Id("ISFT");
  b.U32(sizeof kSoftware);
  b.Text(kSoftware, sizeof kSoftware);
  b.Id("ICMT");
  b.U32(sizeof kComment);
  b.Text(kComment, sizeof kComment);
  b.Zeros(1);
  return b;
}

// Called with count 0 and null entries it makes a placeholder of full size; entries are not
// touched beyond count. Each stored offset is relative to base.
Bytes StdIndexChunk(const char* tag, const char* chunkId, int32_t count, uint64_t base,
                    const AVIStdIndexEntry* entries) {
  Bytes b;
  b.Id(tag);
  b.U32(kStdIndexChunkBytes - 8);
  b.U16(2);  // longs per entry
  b.U8(0);
  b.U8(1);  // an index of chunks
  b.U32(static_cast<uint32_t>(count));
  b.Id(chunkId);
  b.U64(base);
  b.U32(0);
  for (int32_t i = 0; i < kAVIStdIndexEntries; ++i) {
    b.U32(i < count ? entries[i].offset : 0);
    b.U32(i < count ? entries[i].size : 0);
  }
  return b;
}

// Rewrites the current standard index pair in place with its entries and
// closes its super index entries.
bool FinishStdIndexPair(AVIWriter* w) {
  // Needs an open pair, so callers check that a frame has been written first. The file's end is
  // remembered and restored because writing continues there.
  const int32_t at = w->superIndexCount - 1;
  AVISuperIndexEntry& audio = w->audioSuperIndex[at];
  AVISuperIndexEntry& video = w->videoSuperIndex[at];
  const int64_t end = Tell(w->file);
  const bool ok =
      FileSeek64(w->file, static_cast<int64_t>(audio.offset), SEEK_BEGINNING) >= 0 &&
      Put(w->file, StdIndexChunk("ix00", "00wb", w->stdIndexCount, w->stdIndexBase, w->audioStdIndex)) &&
      FileSeek64(w->file, static_cast<int64_t>(video.offset), SEEK_BEGINNING) >= 0 &&
      Put(w->file, StdIndexChunk("ix01", "01dc", w->stdIndexCount, w->stdIndexBase, w->videoStdIndex)) &&
      FileSeek64(w->file, end, SEEK_BEGINNING) >= 0;
  // While open the durations hold the frame count at the pair's start.
  const uint32_t covered = static_cast<uint32_t>(w->frames) - video.duration;
  video.duration = covered;
  audio.duration = covered * static_cast<uint32_t>(w->samplesPerFrame);
  std::memset(w->audioStdIndex, 0, sizeof w->audioStdIndex);
  std::memset(w->videoStdIndex, 0, sizeof w->videoStdIndex);
  return ok;
}

bool StartStdIndexPair(AVIWriter* w) {
  // The arrays decay to pointers inside the tuples, so the assignment below changes the writer's
  // own super index entries.
  const int32_t at = w->superIndexCount;
  for (auto [super, tag, chunkId] : {std::tuple{w->audioSuperIndex, "ix00", "00wb"},
                                     std::tuple{w->videoSuperIndex, "ix01", "01dc"}}) {
    const int64_t here = Tell(w->file);
    if (here < 0) return false;
    super[at] = {static_cast<uint64_t>(here), kStdIndexChunkBytes, static_cast<uint32_t>(w->frames)};
    // Reserves the space in the movi list; FinishStdIndexPair comes back to the recorded offset
    // with the real entries.
    if (!Put(w->file, StdIndexChunk(tag, chunkId, 0, w->riffStart, nullptr))) return false;
  }
  ++w->superIndexCount;
  ++w->segmentIndexPairs;
  w->stdIndexCount = 0;
  // Kept apart from riffStart because a new segment changes riffStart before the old pair is
  // finished, and that pair's offsets still count from the old base.
  w->stdIndexBase = w->riffStart;
  return true;
}

// The collected idx1 entries behind the first segment's movi list.
bool AppendIdx1(AVIWriter* w) {
  // Cleared first, so that later segments collect no more entries and closing does not append the
  // index again.
  w->idx1Active = false;
  Bytes size;
  // Each frame has two entries of 16 bytes, one for sound and one for video: 100 frames give 3200.
  size.U32(static_cast<uint32_t>(w->frames) * 32);
  if (!PutIndex(w->indexFile, size, 4) || FileSeek64(w->file, 0, SEEK_END) < 0) return false;
  std::vector<uint8_t> block(kCopyBlock);
  for (off_t at = 0;;) {
    // pread keeps its own offset, so the copy starts at the "idx1" id wherever the appends left
    // the descriptor.
    const ssize_t n = pread(w->indexFile, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!Put(w->file, block.data(), static_cast<size_t>(n))) return false;
    at += n;
  }
}

bool FinishSegment(AVIWriter* w) {
  if (FileSeek64(w->file, 0, SEEK_END) < 0) return false;
  const int64_t end = Tell(w->file);
  // The list size is summed from counters: 4 type bytes, two 8-byte chunk heads per frame, the
  // padded video, two 16384-byte indexes per pair, and the sound. Ten frames with 50000 video
  // bytes, one pair and 70560 bytes of sound give 153492. It cannot be taken from the file's end,
  // as idx1 may lie behind the list.
  const uint64_t movi = 4 + 16 * uint64_t{static_cast<uint32_t>(w->segmentFrames)} + w->segmentVideoBytes +
                        32768 * uint64_t{static_cast<uint32_t>(w->segmentIndexPairs)} +
                        uint64_t{static_cast<uint32_t>(w->blockAlign)} * w->segmentSamples;
  const bool ok = end >= 0 && PutAt(w->file, static_cast<int64_t>(w->riffStart) + 4,
                                    static_cast<uint32_t>(static_cast<uint64_t>(end) - w->riffStart - 8)) &&
                  PutAt(w->file, static_cast<int64_t>(w->moviStart) + 4, static_cast<uint32_t>(movi)) &&
                  FileSeek64(w->file, end, SEEK_BEGINNING) >= 0;
  w->segmentFrames = 0;
  w->segmentVideoBytes = 0;
  w->segmentSamples = 0;
  w->segmentIndexPairs = 0;
  return ok;
}

// Both sizes start as 0 and are filled in by FinishSegment. The file has to stand at its end when
// this is called.
bool StartSegment(AVIWriter* w, const char* type) {
  const int64_t here = Tell(w->file);
  if (here < 0) return false;
  w->riffStart = static_cast<uint64_t>(here);
  Bytes riff;
  riff.Id("RIFF");
  riff.U32(0);
  riff.Id(type);
  if (!Put(w->file, riff)) return false;
  if (std::strcmp(type, "AVI ") == 0) {
    // The frame count of 1 is provisional; CloseAVIWriter rewrites the header with the real one.
    Bytes header = HeaderList(*w, 1);
    if (!Put(w->file, header)) return false;
  }
  w->moviStart = static_cast<uint64_t>(Tell(w->file));
  Bytes movi;
  movi.Id("LIST");
  movi.U32(0);
  movi.Id("movi");
  return Put(w->file, movi);
}

// Also takes a writer that is only partly set up, so each failing step of OpenAVIWriter can use
// it.
void FreeWriter(AVIWriter* w) {
  if (w->file) FileClose(w->file);
  if (w->indexFile >= 0) close(w->indexFile);
  FreeEncodedImage(w->jpeg);
  delete[] w->audioBuffer;
  delete w;
}

}  // namespace

int32_t OpenAVIWriter(const char* fileName, int32_t fps, int32_t width, int32_t height, int32_t quality,
                      const char* title, AVIWriter** out) {
  if (fps < 1 || width < 1 || height < 1 || width > 65535 || height > 65535) return ERR_WRONGUSAGE;
  auto* w = new (std::nothrow) AVIWriter;
  if (!w) return ERR_MEM;
  w->fps = std::min(fps, kAVIMaxFps);
  w->width = width;
  w->height = height;
  w->quality = std::clamp(quality, 0, 100);
  w->usPerFrame = 1000000 / w->fps;
  // Recomputed from the truncated frame time: 30 fps gives 33333 microseconds and again 30.
  const int32_t rate = 1000000 / w->usPerFrame;
  w->sampleRate = 44100;
  while (w->sampleRate % rate) --w->sampleRate;
  // The sample rate was lowered until each frame holds a whole number of samples, so sound and
  // picture do not drift. At 24 frames a second 44100 becomes 44088, with 1837 samples a frame.
  w->samplesPerFrame = w->sampleRate / rate;
  // The parentheses zero the buffer; the same block is written as the sound of every frame.
  w->audioBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(w->blockAlign) * w->samplesPerFrame]();
  if (!w->audioBuffer) {
    FreeWriter(w);
    return ERR_MEM;
  }
  w->title = std::string(title ? title : "").substr(0, kPathBufferSize - 1);
  w->fileName = std::string(fileName).substr(0, kPathBufferSize - 1);
  // Whoever may write the temporary folder could put another file under the
  // index's name: it has none once made.
  char temp[kPathBufferSize];
  w->indexFile = OSCreateTempFile("", temp);
  if (w->indexFile < 0) {
    FreeWriter(w);
    SetErrorString(fileName);
    return ERR_WRITEFILE;
  }
  // The open descriptor keeps the file's contents available until FreeWriter closes it.
  unlink(temp);
  // The file takes the name only when the writer is closed whole.
  w->file = FileOpenWhole(fileName, 0);
  if (!w->file) {
    FreeWriter(w);
    return FileOpenWholeFailure(fileName);
  }
  Bytes idx1;
  idx1.Id("idx1");
  // AppendIdx1 replaces this size once the number of entries is known.
  idx1.U32(0);
  if (!StartSegment(w, "AVI ") || !PutIndex(w->indexFile, idx1)) {
    SetErrorString(fileName);
    FreeWriter(w);
    return ERR_WRITEFILE;
  }
  *out = w;
  return 0;
}

int32_t WriteAVIFrame(AVIWriter* w, const uint32_t* pixels, int32_t rowBytes, int32_t width, int32_t height,
                      bool bgra) {
  if (width != w->width || height != w->height || !pixels) return ERR_WRONGUSAGE;
  const int64_t here = Tell(w->file);
  if (here < 0) return ERR_WRITE;
  // Tested before the frame is written, so a segment may pass the limit by one frame and its
  // indexes.
  const bool newSegment = static_cast<uint64_t>(here) - w->riffStart > w->segmentLimit;
  // A segment's first frame gets a new pair because index offsets count from the start of its own
  // RIFF.
  const bool newPair = newSegment || w->segmentFrames == 0 || w->stdIndexCount == kAVIStdIndexEntries;
  if (newPair && w->superIndexCount == kAVISuperIndexEntries) return ERR_INTERNAL;

  // Encoded first: a frame that cannot be encoded leaves the file as it was.
  JPEGSaveParams params;
  params.pixels = pixels;
  params.row_bytes = rowBytes;
  params.width = width;
  params.height = height;
  params.quality = w->quality;
  params.byte_order = bgra ? 1 : 0;
  SaveJPEGToMemory(params);
  if (params.error) return params.error;
  // The previous image is released after the new one succeeded; the writer then owns the new one
  // until the next frame or FreeWriter.
  FreeEncodedImage(w->jpeg);
  w->jpeg = params.image;
  uint8_t* jpeg = params.data;
  const uint32_t size = params.size;
  // Overwrites the identifier at offset 6 with the Motion JPEG one; RebuildMotionJPEG makes the
  // opposite change when reading.
  if (size >= 10) std::memcpy(jpeg + 6, "AVI1", 4);

  if (newSegment) {
    // idx1 must be in the file before FinishSegment, which takes the RIFF size from the file's
    // end.
    if (w->idx1Active && !AppendIdx1(w)) return ERR_WRITE;
    if (!FinishSegment(w) || !StartSegment(w, "AVIX")) return ERR_WRITE;
    w->segmentLimit = w->laterSegmentLimit;
  }
  if (newPair) {
    // The old pair is finished before StartStdIndexPair resets the entry count and the base.
    // Before the first frame there is none.
    if (w->frames > 0 && !FinishStdIndexPair(w)) return ERR_WRITE;
    if (!StartStdIndexPair(w)) return ERR_WRITE;
  }
  const uint32_t audioBytes = static_cast<uint32_t>(w->blockAlign * w->samplesPerFrame);
  const int64_t audioAt = Tell(w->file);
  Bytes audio;
  audio.Id("00wb");
  audio.U32(audioBytes);
  if (audioAt < 0 || !Put(w->file, audio) || !Put(w->file, w->audioBuffer, audioBytes)) return ERR_WRITE;
  const int64_t videoAt = Tell(w->file);
  Bytes video;
  video.Id("01dc");
  video.U32(size);
  static constexpr uint8_t kPad = 0;
  if (videoAt < 0 || !Put(w->file, video) || !Put(w->file, jpeg, size) || ((size & 1) && !Put(w->file, &kPad, 1)))
    return ERR_WRITE;
  // The added 8 makes the offset point at the chunk's data behind its head, as standard indexes
  // expect.
  w->audioStdIndex[w->stdIndexCount] = {static_cast<uint32_t>(static_cast<uint64_t>(audioAt) + 8 - w->stdIndexBase),
                                        audioBytes};
  w->videoStdIndex[w->stdIndexCount] = {static_cast<uint32_t>(static_cast<uint64_t>(videoAt) + 8 - w->stdIndexBase),
                                        size};
  ++w->stdIndexCount;
  w->maxVideoChunk = std::max(w->maxVideoChunk, size);
  if (w->idx1Active) {
    Bytes entries;
    entries.Id("00wb");
    entries.U32(kKeyFrame);
    // Unlike the standard index, idx1 gets the position of the chunk's head, counted from the
    // start of the file.
    entries.U32(static_cast<uint32_t>(audioAt));
    entries.U32(audioBytes);
    entries.Id("01dc");
    entries.U32(kKeyFrame);
    entries.U32(static_cast<uint32_t>(videoAt));
    entries.U32(size);
    if (!PutIndex(w->indexFile, entries)) return ERR_WRITE;
  }
  // Segment sizes need the pad byte, while the chunk head and the indexes carry the unpadded size.
  const uint32_t padded = size + (size & 1);
  w->segmentVideoBytes += padded;
  w->videoBytes += padded;
  ++w->segmentFrames;
  ++w->frames;
  w->segmentSamples += static_cast<uint32_t>(w->samplesPerFrame);
  w->totalSamples += static_cast<uint32_t>(w->samplesPerFrame);
  return 0;
}

int32_t CloseAVIWriter(AVIWriter* w) {
  // Each later step stands before "&& ok", so it runs even after an earlier one failed. The index
  // pair comes first because the header holds its final durations, and idx1 precedes the segment
  // sizes.
  bool ok = true;
  if (w->frames > 0) ok = FinishStdIndexPair(w);
  if (w->idx1Active) ok = AppendIdx1(w) && ok;
  ok = FinishSegment(w) && ok;
  const Bytes header = HeaderList(*w, w->frames);
  // Offset 12 is just behind the RIFF head. The rewritten list has the provisional one's length,
  // so the movi list after it stays intact.
  ok = FileSeek64(w->file, 12, SEEK_BEGINNING) >= 0 && Put(w->file, header) && ok;
  // The file is committed when all patches succeeded and merely closed otherwise.
  int32_t rc = ok ? FileCommit(w->file) : ERR_WRITE;
  if (!ok) FileClose(w->file);
  // Either branch above has ended the handle's use, so FreeWriter must not close it a second time.
  w->file = nullptr;
  FreeWriter(w);
  return rc == ERR_CLOSEFILE ? ERR_WRITE : rc;
}

// Skips all the final patches and the commit, so the file does not take its name.
void DiscardAVIWriter(AVIWriter* w) { FreeWriter(w); }

}  // namespace ov
