/*
 * Streams a file through zlib block by block, packing or unpacking it. Both directions keep their
 * buffers and handles in a PackState, whose destructor cleans up on whichever return is taken, and
 * both draw input from ReadBlock, which also reports the end of the file. Output goes to a pending
 * destination that is put in place by Store as the last step, so an error before that leaves the
 * target file unchanged. PackCommand sits on top and turns the outcome into a script result.
 */
#include "stdlib/packed_files.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The two per-call buffers and the files a call opened; all released on
// every path out. The destination changes only when the call stores it
// (FileOpenWhole).
struct PackState {
  unsigned char* in = nullptr;
  unsigned char* out = nullptr;
  FileHandle* source = nullptr;
  // Set only while a destination is open and not yet committed; Store clears it.
  FileHandle* destination = nullptr;

  PackState() = default;
  // A copy would free the same buffers and close the same handles twice.
  PackState(const PackState&) = delete;
  PackState& operator=(const PackState&) = delete;
  ~PackState() {
    if (source) FileClose(source);
    if (destination) FileClose(destination);
    OSFree(in);
    OSFree(out);
  }
  // Puts the destination in place: 0 or the file layer's error.
  int32_t Store() {
    // The handle is cleared even when the commit fails, so the destructor does not close it again.
    const int32_t error = FileCommit(destination);
    destination = nullptr;
    return error;
  }
  // If only one buffer could be had, the result is false and the destructor releases the other.
  bool Allocate() {
    in = static_cast<unsigned char*>(OSAlloc(kPackBufferSize, 0));
    out = static_cast<unsigned char*>(OSAlloc(kPackBufferSize, 0));
    return in != nullptr && out != nullptr;
  }
};

constexpr int kReadAdapters = FILEMODE_READ | FILEMODE_ADAPTERS;

// Reads the next block; ERR_READ for a short read before the end, and the
// user's stop between two blocks.
int32_t ReadBlock(FileHandle* file, unsigned char* buffer, int64_t* got, bool* at_end) {
  if (AbortFlag) return ERR_USERABORT;
  *got = FileRead(file, buffer, kPackBufferSize);
  if (*got < 0) return ERR_READ;
  *at_end = FileEOF(file) != 0;
  // A short block is valid only at the end of the file. An empty block with at_end set is also
  // valid, and it can follow a last full block of 16384 bytes.
  if (*got < static_cast<int64_t>(kPackBufferSize) && !*at_end) return ERR_READ;
  return 0;
}

// A null destination opens the source alone; UnpackFile uses this to look at the header first.
int32_t OpenFiles(PackState* s, const char* source, const char* destination) {
  s->source = FileOpen(source, kReadAdapters, nullptr);
  if (s->source == nullptr) {
    SetErrorString(source);
    return ERR_READFILE;
  }
  if (destination != nullptr) {
    s->destination = FileOpenWhole(destination, FILEMODE_ADAPTERS);
    if (s->destination == nullptr) return FileOpenWholeFailure(destination);
  }
  return 0;
}

}  // namespace

int32_t ZlibResultToError(int result) {
  switch (result) {
    case Z_OK:
      return 0;
    case Z_VERSION_ERROR:
      return ERR_ZLIBVERSION;
    case Z_MEM_ERROR:
      return ERR_MEM;
    case Z_DATA_ERROR:
      return ERR_ZLIBDATA;
    case Z_STREAM_ERROR:
      return ERR_ZLIBSTREAM;
    case Z_ERRNO:
      return ERR_ZLIBIO;
    // Catches the remaining zlib codes, such as Z_BUF_ERROR.
    default:
      return ERR_UNKNOWN;
  }
}

int32_t PackFile(const char magic[4], const char* source, const char* destination, int64_t* packed_size) {
  PackState s;
  if (!s.Allocate()) return ERR_MEM;
  if (int32_t e = OpenFiles(&s, source, destination)) return e;
  static constexpr char kZero[4] = {0, 0, 0, 0};
  // The header is written outside the zlib stream, so the compressed data starts at byte 8.
  if (FileWrite(s.destination, magic, 4) != 4 || FileWrite(s.destination, kZero, 4) != 4) return ERR_WRITE;

  z_stream z{};
  if (int r = deflateInit(&z, Z_DEFAULT_COMPRESSION)) return ZlibResultToError(r);
  // Calls deflateEnd on each return from here on. It is created only after deflateInit has
  // succeeded.
  std::unique_ptr<z_stream, int (*)(z_stream*)> end_deflate(&z, &deflateEnd);
  for (;;) {
    int64_t got = 0;
    bool at_end = false;
    if (int32_t e = ReadBlock(s.source, s.in, &got, &at_end)) return e;
    z.next_in = s.in;
    z.avail_in = static_cast<uInt>(got);
    // Z_FINISH goes with the last block only and makes deflate complete the stream. An empty
    // source still passes through once and gives a valid stream.
    const int flush = at_end ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that deflate holds more, so it is called again until some room
    // is left over.
    do {
      z.next_out = s.out;
      z.avail_out = kPackBufferSize;
      // Z_BUF_ERROR is no failure here: it occurs when the previous call filled the buffer exactly
      // and nothing remains.
      if (int r = deflate(&z, flush); r == Z_STREAM_ERROR) return ZlibResultToError(r);
      const int64_t produced = static_cast<int64_t>(kPackBufferSize - z.avail_out);
      if (produced > 0 && FileWrite(s.destination, s.out, produced) != produced) return ERR_WRITE;
    } while (z.avail_out == 0);
    if (at_end) break;
  }
  // The position after the last write is the packed length, header included. It must be read
  // before Store gives up the handle.
  if (packed_size) *packed_size = FileSeek64(s.destination, 0, SEEK_CURRENT);
  return s.Store();
}

int32_t UnpackFile(const char magic[4], const char* source, const char* destination, int64_t offset,
                   int64_t* unpacked_size, int64_t* consumed, void* memory, size_t memory_size) {
  PackState s;
  if (!s.Allocate()) return ERR_MEM;
  if (int32_t e = OpenFiles(&s, source, nullptr)) return e;
  if (FileSeek64(s.source, offset, SEEK_BEGINNING) < 0) return ERR_READ;
  char head[4];
  if (FileRead(s.source, head, 4) != 4) return ERR_READ;
  // Checked before the destination is opened, so a source with another magic ends here without
  // touching it.
  if (std::memcmp(head, magic, 4) != 0) return ERR_PAKFORMAT;
  // Steps over the header's second four bytes without looking at their value.
  if (FileSeek64(s.source, 4, SEEK_CURRENT) < 0) return ERR_READ;
  if (memory == nullptr) {
    s.destination = FileOpenWhole(destination, FILEMODE_ADAPTERS);
    if (s.destination == nullptr) return FileOpenWholeFailure(destination);
  }

  z_stream z{};
  if (int r = inflateInit(&z)) return ZlibResultToError(r);
  std::unique_ptr<z_stream, int (*)(z_stream*)> end_inflate(&z, &inflateEnd);
  unsigned char* const into = static_cast<unsigned char*>(memory);
  size_t filled = 0;
  bool finished = false;
  while (!finished) {
    int64_t got = 0;
    bool at_end = false;
    if (int32_t e = ReadBlock(s.source, s.in, &got, &at_end)) return e;
    // The file ended before zlib saw the end of its stream; finished stays false and the result is
    // ERR_ZLIBDATA.
    if (got == 0) break;
    z.next_in = s.in;
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = s.out;
      z.avail_out = kPackBufferSize;
      int r = inflate(&z, Z_NO_FLUSH);
      // Packing sets no preset dictionary, so a stream that asks for one counts as damaged data.
      if (r == Z_NEED_DICT) r = Z_DATA_ERROR;
      if (r == Z_DATA_ERROR || r == Z_MEM_ERROR) return ZlibResultToError(r);
      const size_t produced = kPackBufferSize - z.avail_out;
      if (into != nullptr) {
        // Copies no more than still fits: with memory_size 100 and 90 bytes filled, a block of 30
        // adds 10 and ends the loop.
        const size_t take = std::min(produced, memory_size - filled);
        std::memcpy(into + filled, s.out, take);
        filled += take;
        if (filled == memory_size) finished = true;
      } else if (produced > 0 &&
                 FileWrite(s.destination, s.out, static_cast<int64_t>(produced)) != static_cast<int64_t>(produced)) {
        return ERR_WRITE;
      }
      if (r == Z_STREAM_END) finished = true;
    } while (!finished && z.avail_out == 0);
  }
  // Uses zlib's own count, so bytes read into the buffer beyond the end of the stream are not
  // included. It is set before the test for a truncated stream, so that case reports it too.
  if (consumed) *consumed = static_cast<int64_t>(z.total_in) + 8;
  if (!finished) return ERR_ZLIBDATA;
  if (unpacked_size && s.destination) *unpacked_size = FileSeek64(s.destination, 0, SEEK_CURRENT);
  // Unpacking into memory opened no destination, so there is nothing to commit.
  return s.destination != nullptr ? s.Store() : 0;
}

namespace {

int32_t PackCommand(VMState* L, bool pack) {
  CheckArgs(L, 2, 2, 0, 0);
  // The source may be a file stored inside the applet.
  const std::string source = GetFileNameArg(L, 1, false, nullptr);
  const char* destination = CheckArgString(L, 2, nullptr);
  int64_t size = 0;
  const int32_t code = pack ? PackFile(kPackedFileMagic, source.c_str(), destination, &size)
                            : UnpackFile(kPackedFileMagic, source.c_str(), destination, 0, &size, nullptr, nullptr, 0);
  // On failure the code is returned alone; the size is pushed only after success.
  if (code != 0) return code;
  VMPushNumber(L, static_cast<double>(static_cast<uint32_t>(size)));
  return 1;
}

}  // namespace

int32_t CompressFileCommand(VMState* L) { return PackCommand(L, true); }
int32_t DecompressFileCommand(VMState* L) { return PackCommand(L, false); }

}  // namespace ov
