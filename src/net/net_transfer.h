// HTTP/1.1 and FTP transfers: the engine of DownloadFile and UploadFile, and
// the readers of server replies it is built on. Passwords and bodies travel
// in clear: there is no TLS. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "net/net_receive.h"
#include "net/transfer_text.h"

namespace ov {

struct VMState;

// Most bytes a transfer keeps in memory (a larger body needs the `file`
// option); announced sizes are checked against it before memory is taken.
inline constexpr size_t kMaxBodyInMemory = size_t{1} << 30;
inline constexpr size_t kReplyLineSize = 1024;
inline constexpr size_t kHeaderLineSize = 32768;
inline constexpr int kMaxRedirects = 5;

// Arguments on the stack: URL, option table, progress callback, userdata.
// Answers the number of results (2, or 0 after an FTP upload) or an ERR_ code.
int32_t NetTransferFile(VMState* L, bool upload);

// One status line; 0 or ERR_HTTPERROR (error number 1001 to 1003), or a
// receive error.
int32_t ReadHttpStatus(VMState* L, ConnectionNode* connection, int32_t* status);
// Header lines up to the empty one.
int32_t ReadHttpHeaders(VMState* L, ConnectionNode* connection, HttpHeaderInfo* info);
// One reply, multi-line replies whole; *text (when given) gets the last line.
int32_t ReadFtpReply(VMState* L, ConnectionNode* connection, int32_t* code, std::string* text);

// The most a body may keep in memory: kMaxBodyInMemory unless a test has
// set a smaller figure (0 restores it).
size_t BodyMemoryLimit();
void SetBodyMemoryLimitForTesting(size_t limit);

// Where a body goes: the file when there is one, else memory, which holds
// at most BodyMemoryLimit() bytes whatever the protocol.
struct BodySink {
  BodySink() { memory.limit = BodyMemoryLimit(); }
  DownloadDestination* file = nullptr;
  GrowingBuffer memory;
  uint64_t received = 0;
};
// The body after the headers: chunks (whatever length is announced, and
// each must end in CR LF), exactly the content length, or everything until
// the server closes. With `progress` the connection's
// progress callback reports the body bytes.
int32_t ReadHttpBody(VMState* L, ConnectionNode* connection, const HttpHeaderInfo& info, BodySink* sink,
                     bool progress);

}  // namespace ov
