// The buffered receiver and the send loop of connections, with the script
// callbacks that watch them. Both keep the event loop running between
// attempts. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/net_objects.h"

namespace ov {

struct VMState;
struct FileHandle;
class DownloadDestination;

enum ReceiveMode : int32_t { RECEIVE_ALL = 0, RECEIVE_BYTES = 1, RECEIVE_LINE = 2 };

// Most bytes one ReceiveData call collects into a string; the rest stays
// for the next call, so a peer cannot exhaust memory.
inline constexpr size_t kMaxStringReceive = 64u << 20;

// Memory that grows as bytes arrive, never beyond `limit` (ERR_MEM).
struct GrowingBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t used = 0;
  size_t limit = SIZE_MAX;
  size_t step = 16384;  // the smallest growth

  GrowingBuffer() = default;
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  ~GrowingBuffer();
  // Room for `extra` more bytes; 0 or ERR_MEM.
  int32_t Reserve(size_t extra);
  int32_t Append(const void* bytes, size_t length);
};

// Where received bytes go. Without a fixed buffer, growing buffer or file
// the receive is the script's ReceiveData: a string (or the per-packet
// callback at stack position `callback`, with userdata at `userdata`, 0 for
// none) and three results.
struct ReceiveTarget {
  uint8_t* fixed = nullptr;
  size_t fixed_size = 0;
  GrowingBuffer* growing = nullptr;
  DownloadDestination* file = nullptr;
  int callback = 0;
  int userdata = 0;
};

// 0 (buffer and file targets), 3 (results pushed), or an ERR_ code. A line
// received into a fixed buffer is terminated by a zero byte.
int32_t NetReceive(VMState* L, ConnectionNode* node, int32_t mode, uint64_t count, bool wait,
                   const ReceiveTarget& target, uint64_t* out_count);

// An I/O result code; *callback_result receives a progress callback's
// non-zero answer.
int32_t SendAll(VMState* L, ConnectionNode* node, const void* data, size_t length, size_t* sent,
                int32_t* callback_result);
// 0 or ERR_USERABORT, a callback's code, ERR_SOCKET or ERR_SENDDATA.
int32_t SendDataChecked(VMState* L, ConnectionNode* node, const void* data, size_t length);
// Sends the data, or the file in 8192-byte blocks; a file length of -1
// demands that the whole file went, any other exactly that many bytes.
int32_t SendBlockOrFile(VMState* L, ConnectionNode* node, const void* data, size_t length, FileHandle* file,
                        int64_t file_length);

int32_t CallPacketCallback(VMState* L, int callback, int userdata, const uint8_t* data, size_t length,
                           uint64_t total);
// The transfer's progress callback: the function at stack position 3 with
// the node's action, count and total, and the userdata at position 4.
int32_t CallProgressCallback(VMState* L, ConnectionNode* node);

}  // namespace ov
