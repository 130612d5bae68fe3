/*
 * Receives and sends over a TCP connection while the event loop keeps running. NetReceive takes
 * bytes from the connection's buffer, refills it from the socket once empty, cuts them by line,
 * count or until close, and hands them to one target: memory, a file, a packet callback or a
 * script string. SendAll sends in blocks, SendDataChecked turns its outcome into an ERR_ code, and
 * SendBlockOrFile feeds that from memory or a file. Callbacks may close the connection meanwhile,
 * so both loops hold it and check for that.
 */
#include "net/net_receive.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "core/arg_helpers.h"
#include "net/download_destination.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "runtime/error_arguments.h"
#include "runtime/file_layer.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Waits up to a millisecond for the socket, so that a waiting receive or
// send goes on as soon as the peer is ready while the event loop still runs
// a thousand times a second.
void PauseForSocket(SocketHandle socket, short events) {
  pollfd entry{socket, events, 0};
  poll(&entry, 1, 1);
}

// Calls the function at `function` with the table on top of the stack
// (popped) and answers 0, the call's error, or ERR_USERABORT when it
// answered 1 or the user asked to quit.
int32_t CallWatcher(VMState* L, int function) {
  // The index must be an absolute one, because the table already pushed would shift a relative
  // one.
  VMPushValue(L, function);
  VMInsert(L, -2);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  int32_t error = VMPCall(L, 1, 1, 0);
  // Reset before the error check, so that a failing callback does not leave the depth at 1.
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  if (error) return error;
  const double answer = ToNumberChecked(L, -1, &error);
  VMPop(L, 1);
  if (error) return error;
  return (answer == 1 || AbortFlag) ? ERR_USERABORT : 0;
}

}  // namespace

GrowingBuffer::~GrowingBuffer() { OSFree(data); }

int32_t GrowingBuffer::Reserve(size_t extra) {
  // used never exceeds limit, so this subtraction cannot wrap, where used + extra might.
  if (extra > limit - used) return ERR_MEM;
  const size_t needed = used + extra;
  if (needed <= size) return 0;
  // At least the next multiple of `step` that fits, and at least double, so
  // that large bodies are not copied over and over.
  size_t grown = size + step + ((needed - size - 1) / step) * step;
  // With step 4096, a full size of 8192 and one more byte, the step rule gives 12288 and doubling
  // raises it to 16384. The test against half the limit keeps size * 2 from passing it.
  if (size <= limit / 2) grown = std::max(grown, size * 2);
  grown = std::max(std::min(grown, limit), needed);
  // Kept apart from data, so that on failure the old block is still owned and the destructor frees
  // it.
  auto* block = static_cast<uint8_t*>(OSRealloc(data, grown));
  if (!block) return ERR_MEM;
  data = block;
  // Large bodies fill fresh memory quickly; huge pages spare most of the
  // page faults of doing so.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (grown >= 2 * kHugePage) {
    // Only whole 2 MiB pages inside the block are named: a 4 MiB block starting at 3 MiB gives the
    // range from 4 to 6 MiB. The call is mere advice, so its result is ignored.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + grown) & ~(kHugePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  size = grown;
  return 0;
}

int32_t GrowingBuffer::Append(const void* bytes, size_t length) {
  if (length == 0) return 0;
  if (int32_t error = Reserve(length)) return error;
  std::memcpy(data + used, bytes, length);
  used += length;
  return 0;
}

int32_t CallPacketCallback(VMState* L, int callback, int userdata, const uint8_t* data, size_t length,
                           uint64_t total) {
  VMNewTable(L);
  SetTableNumberField(L, "action", 0);
  SetTableNumberField(L, "size", static_cast<double>(length));
  SetTableNumberField(L, "total", static_cast<double>(total));
  VMPushString(L, "data");
  VMPushLString(L, reinterpret_cast<const char*>(data), length);
  VMRawSet(L, -3);
  if (userdata) {
    VMPushString(L, "userdata");
    VMPushValue(L, userdata);
    VMRawSet(L, -3);
  }
  return CallWatcher(L, callback);
}

// The script's function must lie at stack position 3 and its user data at 4 whenever
// progress_callback is set; progress_userdata only says whether there is any.
int32_t CallProgressCallback(VMState* L, ConnectionNode* node) {
  VMNewTable(L);
  SetTableNumberField(L, "action", node->progress_action);
  SetTableNumberField(L, "count", static_cast<double>(node->progress_count));
  SetTableNumberField(L, "total", static_cast<double>(node->progress_total));
  if (node->progress_userdata) {
    VMPushString(L, "userdata");
    VMPushValue(L, 4);
    VMRawSet(L, -3);
  }
  return CallWatcher(L, 3);
}

int32_t NetReceive(VMState* L, ConnectionNode* node, int32_t mode, uint64_t count, bool wait,
                   const ReceiveTarget& target, uint64_t* out_count) {
  ConnectionHold hold(L, node);
  TcpObject* tcp = node->tcp;
  NetReceiveBuffer& in = tcp->buffer;
  const bool script_path = !target.fixed && !target.growing && !target.file;
  const bool to_string = script_path && target.callback == 0;
  GrowingBuffer text;
  text.limit = kMaxStringReceive;

  tcp->timeout.start = OSGetTimeSeconds();
  double last_data = tcp->timeout.start;
  uint64_t delivered = 0;
  size_t fixed_used = 0;
  bool done = false, quit = false, capped = false;
  int32_t io = 0;       // I/O result of the last receive
  int32_t failure = 0;  // an ERR_ code of delivery, a callback or the event loop

  // Hands n bytes to the destination; 0 or an ERR_ code.
  auto deliver = [&](const uint8_t* bytes, size_t n) -> int32_t {
    if (n == 0) return 0;
    if (target.fixed) {
      // A line keeps one byte for the closing zero, so 256 bytes hold at most 255 characters.
      const size_t room = mode == RECEIVE_LINE ? target.fixed_size - 1 : target.fixed_size;
      if (n > room - fixed_used) return ERR_MEM;
      std::memcpy(target.fixed + fixed_used, bytes, n);
      fixed_used += n;
    } else if (target.growing) {
      if (int32_t error = target.growing->Append(bytes, n)) return error;
    } else if (target.file) {
      if (int32_t error = target.file->Write(bytes, n)) return error;
    } else if (target.callback) {
      const size_t piece = mode == RECEIVE_LINE ? 1 : n;
      for (size_t i = 0; i < n; i += piece) {
        // Counted before the call so that the callback's total includes its piece. With 10
        // delivered and a run of 3 in line mode the calls see 11, 12 and 13; the 3 are then taken
        // off again because the shared addition below adds them.
        delivered += piece;
        if (int32_t error = CallPacketCallback(L, target.callback, target.userdata, bytes + i, piece, delivered)) {
          return error;
        }
      }
      delivered -= n;
    } else if (int32_t error = text.Append(bytes, n)) {
      return error;
    }
    delivered += n;
    return 0;
  };
  // Bytes a string may still take.
  auto room = [&]() -> size_t { return to_string ? kMaxStringReceive - text.used : SIZE_MAX; };

  for (;;) {
    while (!done && io == 0 && failure == 0) {
      int32_t pump_error = 0;
      if (NetPumpEvents(L, &pump_error)) {
        failure = pump_error;
        quit = pump_error == 0;
        break;
      }
      if (hold.Gone()) {
        io = IO_CLOSED;
        break;
      }
      if (in.first == in.last) {
        size_t got = 0;
        io = in.io->receive(&tcp->socket, in.data, kNetBufferSize, &got, in.timeout);
        in.first = 0;
        in.last = got;
        if (got == 0) break;
      }
      last_data = OSGetTimeSeconds();
      const uint8_t* bytes = in.data + in.first;
      const size_t available = in.last - in.first;
      const uint64_t before = delivered;
      size_t consumed = 0;
      if (mode == RECEIVE_LINE) {
        size_t run = 0;  // bytes of the current run of line characters
        // Carriage returns and line feeds are dropped, and only a line feed ends the line:
        // "ab\rcd\n" is delivered as "ab" and "cd", 4 bytes of 6 consumed. A line longer than the
        // buffered bytes goes on in the next pass.
        while (consumed < available && failure == 0) {
          const uint8_t c = bytes[consumed];
          if (c == '\n' || c == '\r') {
            failure = deliver(bytes + consumed - run, run);
            run = 0;
            ++consumed;
            if (c == '\n') {
              done = true;
              break;
            }
            continue;
          }
          // Line characters are tested first, so a line that just fills the string still
          // completes. Otherwise the byte that no longer fits stays buffered for the next receive.
          if (run >= room()) {
            capped = done = true;
            break;
          }
          ++run;
          ++consumed;
        }
        if (failure == 0) failure = deliver(bytes + consumed - run, run);
      } else {
        size_t n = available;
        // With count 100 and 60 delivered, 80 available bytes give 40; the other 40 stay buffered
        // for the next receive.
        if (mode == RECEIVE_BYTES) n = static_cast<size_t>(std::min<uint64_t>(n, count - delivered));
        if (n > room()) {
          n = room();
          capped = done = true;
        }
        failure = deliver(bytes, n);
        consumed = n;
        if (mode == RECEIVE_BYTES && delivered >= count) done = true;
      }
      in.first += consumed;
      in.received += consumed;
      if (in.first == in.last) in.first = in.last = 0;
      if (failure == 0 && node->progress_callback && delivered > before) {
        node->progress_count += delivered - before;
        failure = CallProgressCallback(L, node);
      }
    }
    // Only the timeout of a waiting receive is retried. The limit runs from the last data, so a
    // slow but steady transfer goes on.
    if (io == IO_TIMEOUT && wait && failure == 0 && !quit && !done &&
        !TimeoutExpired(OSGetTimeSeconds() - last_data, GetNetworkTimeout())) {
      PauseForSocket(tcp->socket, POLLIN);
      io = 0;
      continue;
    }
    break;
  }

  // The peer's close is the normal end of RECEIVE_ALL, unless nothing arrived.
  if (mode == RECEIVE_ALL && io == IO_CLOSED && delivered > 0) io = 0;
  if (out_count) *out_count = delivered;
  if (!script_path) {
    if (target.fixed && mode == RECEIVE_LINE) target.fixed[fixed_used] = 0;
    if (failure) return failure;
    if (quit) return ERR_USERABORT;
    switch (io) {
      case 0: return 0;
      case IO_TIMEOUT: return ERR_RECVTIMEOUT;
      case IO_CLOSED: return ERR_RECVCLOSED;
      default:
        SetErrorString(in.io->error_text(in.io->context, io));
        return ERR_SOCKET;
    }
  }
  // A script receive answers 3, the number of values pushed: text, count and a completeness flag.
  // A timeout, a close or a quit is not an error here.
  if (failure) return failure;
  node->data_pending = 0;
  if (to_string && text.used > 0) {
    VMPushLString(L, reinterpret_cast<const char*>(text.data), text.used);
  } else {
    VMPushLiteral(L, "");
  }
  VMPushNumber(L, static_cast<double>(delivered));
  const bool complete = !capped && (mode != RECEIVE_ALL || io == 0);
  VMPushNumber(L, complete ? 1 : 0);
  return 3;
}

// Answers the I/O code, which can be 0 although the event loop or a callback stopped the transfer.
// The caller must therefore also look at AbortFlag, *callback_result and *sent.
int32_t SendAll(VMState* L, ConnectionNode* node, const void* data, size_t length, size_t* sent,
                int32_t* callback_result) {
  *sent = 0;
  *callback_result = 0;
  if (length < 1) return 0;
  ConnectionHold hold(L, node);
  TcpObject* tcp = node->tcp;
  const auto* bytes = static_cast<const uint8_t*>(data);
  double last_progress = OSGetTimeSeconds();
  size_t total = 0;
  int32_t io = 0;
  for (;;) {
    size_t inner = 0;
    do {
      int32_t pump_error = 0;
      if (NetPumpEvents(L, &pump_error)) {
        *callback_result = pump_error;
        io = 0;
        break;
      }
      if (hold.Gone()) {
        io = IO_CLOSED;
        break;
      }
      size_t took = 0;
      // The start time is renewed for each block. 20000 bytes go as 8192, 8192 and 3616 if the
      // socket takes each block whole.
      tcp->timeout.start = OSGetTimeSeconds();
      io = tcp->io.send(&tcp->socket, bytes + total + inner, std::min(length - total - inner, kNetBufferSize), &took,
                        &tcp->timeout);
      inner += took;
      if (node->progress_callback && took) {
        node->progress_count += took;
        if ((*callback_result = CallProgressCallback(L, node)) != 0) break;
      }
    } while (io == 0 && total + inner < length);
    tcp->buffer.sent += inner;
    total += inner;
    if (io == IO_TIMEOUT && *callback_result == 0 && !AbortFlag) {
      // Bytes sent in this round restart the stall clock; only a round that moved nothing can time
      // out.
      if (inner > 0) {
        last_progress = OSGetTimeSeconds();
      } else if (TimeoutExpired(OSGetTimeSeconds() - last_progress, GetNetworkTimeout())) {
        break;
      }
      PauseForSocket(tcp->socket, POLLOUT);
      io = 0;
      continue;
    }
    break;
  }
  *sent = total;
  return io;
}

int32_t SendDataChecked(VMState* L, ConnectionNode* node, const void* data, size_t length) {
  size_t sent = 0;
  int32_t callback_result = 0;
  const int32_t io = SendAll(L, node, data, length, &sent, &callback_result);
  // The user's stop comes first, as it can also show up as a callback error or a short send.
  if (AbortFlag) return ERR_USERABORT;
  if (callback_result) return callback_result;
  if (io != 0) {
    SetErrorString(GetSocketErrorText(io));
    return ERR_SOCKET;
  }
  return sent < length ? ERR_SENDDATA : 0;
}

int32_t SendBlockOrFile(VMState* L, ConnectionNode* node, const void* data, size_t length, FileHandle* file,
                        int64_t file_length) {
  if (!file) return SendDataChecked(L, node, data, length);
  auto* block = static_cast<uint8_t*>(OSAlloc(kNetBufferSize, 0));
  if (!block) return ERR_MEM;
  int64_t total = 0;
  int32_t error = 0;
  for (;;) {
    const int64_t n = FileRead(file, block, kNetBufferSize);
    if (n > 0) {
      total += n;
      if ((error = SendDataChecked(L, node, block, static_cast<size_t>(n))) != 0) break;
    }
    // A short read ends the loop, be it the end of the file or a failed read; the check at the end
    // tells whether the body was complete.
    if (n < static_cast<int64_t>(kNetBufferSize)) break;
  }
  OSFree(block);
  if (error) return error;
  // With a length of -1 the end of the file decides. Otherwise the bytes read must match the
  // length exactly, so a file that grew or shrank meanwhile gives ERR_SENDDATA.
  const bool complete = file_length == -1 ? FileEOF(file) != 0 : total == file_length;
  return complete ? 0 : ERR_SENDDATA;
}

}  // namespace ov
