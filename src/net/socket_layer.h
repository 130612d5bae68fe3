// The thin layer between the network commands and the BSD sockets: IPv4
// stream and datagram sockets held non-blocking, every operation that would
// block waiting with poll() for as long as a timeout record allows. Results
// are the I/O codes below; positive values are the system's error numbers.
// Main thread only.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace ov {

struct VMState;

// I/O result codes.
enum IoResult : int32_t {
  IO_DONE = 0,
  IO_TIMEOUT = -1,
  IO_CLOSED = -2,
  IO_UNKNOWN = -3,
};

using SocketHandle = int32_t;  // -1: no socket
inline constexpr SocketHandle kNoSocket = -1;

// Seconds; negative means unlimited. `start` is set by the owner before each
// operation (OSGetTimeSeconds).
struct NetTimeout {
  double block;  // longest single wait
  double total;  // longest time for the whole operation, counted from start
  double start;
};

// Seconds left to wait, -1 for unlimited.
double TimeoutRemaining(const NetTimeout* timeout);

// Makes writes to a closed peer report an error instead of ending the
// program (OSCatchBrokenPipes); 1 on success.
int IgnoreBrokenPipe();
int CloseSocketLayer();

int32_t CreateSocket(SocketHandle* handle, int domain, int type, int protocol);
void SetSocketNonBlocking(SocketHandle* handle);
void SetSocketBlocking(SocketHandle* handle);
int32_t BindSocket(SocketHandle* handle, const sockaddr* address, socklen_t length);
int32_t ListenSocket(SocketHandle* handle, int backlog);

// 0 with the system's host entry, else h_errno, errno, or IO_UNKNOWN.
int32_t ResolveHostName(const char* name, hostent** entry);
int32_t ResolveHostAddress(const void* address, socklen_t length, hostent** entry);

// Null for 0; "timeout", "closed" and "unknown error" for the negative codes.
const char* GetIoErrorText(int32_t code);
const char* GetSocketErrorText(int32_t code);
const char* GetResolverErrorText(int32_t code);
const char* SocketIoErrorText(void* context, int32_t code);

enum WaitMode : int { WAIT_READ = 1, WAIT_WRITE = 2 };
// 0 ready, IO_TIMEOUT, IO_CLOSED, or an error number. A block of exactly 0
// answers IO_TIMEOUT at once. Descriptors of any value are fine.
int32_t WaitSocket(SocketHandle* handle, int mode, const NetTimeout* timeout);

// 0 connected, -1 timed out or stopped by the event loop (its error, if any,
// in *error), -2 without a socket, or an error number. The event loop runs
// between 10-millisecond waits.
int32_t ConnectSocketTimed(VMState* L, SocketHandle* handle, const sockaddr* address, socklen_t length,
                           int32_t timeout_ms, int32_t* error);

int32_t SocketSend(SocketHandle* handle, const void* data, size_t length, size_t* sent, const NetTimeout* timeout);
int32_t SocketSendTo(SocketHandle* handle, const void* data, size_t length, size_t* sent,
                     const NetTimeout* timeout, const sockaddr* address, socklen_t address_length);
int32_t SocketReceive(SocketHandle* handle, void* buffer, size_t length, size_t* received,
                      const NetTimeout* timeout);
// With an address (datagram sockets) an empty datagram is received as 0
// bytes, never reported as closed.
int32_t SocketReceiveFrom(SocketHandle* handle, void* buffer, size_t length, size_t* received,
                          const NetTimeout* timeout, sockaddr* address, socklen_t* address_length);
// 0 when a byte waits (left in the socket), IO_CLOSED, IO_TIMEOUT, or an error number.
// On a datagram socket 0 means a datagram waits, also an empty one.
int32_t PeekSocketData(SocketHandle* handle, const NetTimeout* timeout, bool datagram);
int32_t SocketAccept(SocketHandle* listening, SocketHandle* accepted, sockaddr* address, socklen_t* length,
                     const NetTimeout* timeout);
void CloseSocket(SocketHandle* handle);

// The event loop's pass as every network wait runs it: non-zero when the
// wait must stop, with the pump's error (0 for a quit request) in *error.
int NetPumpEvents(VMState* L, int32_t* error);

}  // namespace ov
