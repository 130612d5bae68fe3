/*
 * Wraps non-blocking POSIX sockets so that an operation completes, fails or gives up at its time
 * limit. Sending, receiving and peeking try the call first and wait in WaitSocket only when it
 * would block; accepting follows the same pattern in its own loop. TimeoutRemaining measures from
 * the start stamp, which the caller must set beforehand. Connecting works differently: it waits in
 * short slices and pumps events between them. Results are 0 for success, a positive system or
 * resolver error, or an IO_ code below 1.
 */
#include "net/socket_layer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "os/os_broken_pipes.h"
#include "os/os_time.h"
#include "os/os_timers.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Milliseconds for poll(): rounded up so that a short remainder still waits.
int PollMilliseconds(double seconds) {
  // poll() takes a negative time as no limit. Otherwise 0.0004 seconds becomes 1 ms, not 0, which
  // would make the caller spin, and very long waits stop at INT_MAX.
  if (seconds < 0) return -1;
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
constexpr short kWritable = POLLOUT | POLLHUP | POLLERR;

}  // namespace

// A negative limit means none, and -1 is answered when neither is set. With both, the block limit
// is not reduced by the elapsed time: block 5 and total 10 give 5 after 2 seconds, but 3 after 7
// seconds.
double TimeoutRemaining(const NetTimeout* t) {
  const double elapsed = OSGetTimeSeconds() - t->start;
  if (t->block < 0 && t->total < 0) return -1;
  const double total_left = t->total - elapsed > 0 ? t->total - elapsed : 0;
  if (t->block < 0) return total_left;
  if (t->total < 0) return t->block - elapsed > 0 ? t->block - elapsed : 0;
  return t->block < total_left ? t->block : total_left;
}

int IgnoreBrokenPipe() { return OSCatchBrokenPipes(); }

int CloseSocketLayer() { return 1; }

int32_t CreateSocket(SocketHandle* handle, int domain, int type, int protocol) {
  *handle = socket(domain, type | SOCK_CLOEXEC, protocol);
  return *handle == kNoSocket ? errno : 0;
}

void SetSocketNonBlocking(SocketHandle* handle) {
  const int flags = fcntl(*handle, F_GETFL, 0);
  if (flags != -1) fcntl(*handle, F_SETFL, flags | O_NONBLOCK);
}

void SetSocketBlocking(SocketHandle* handle) {
  const int flags = fcntl(*handle, F_GETFL, 0);
  if (flags != -1) fcntl(*handle, F_SETFL, flags & ~O_NONBLOCK);
}

int32_t BindSocket(SocketHandle* handle, const sockaddr* address, socklen_t length) {
  SetSocketBlocking(handle);
  // errno is saved at once, because the fcntl calls that restore non-blocking mode may overwrite
  // it.
  const int32_t result = bind(*handle, address, length) == 0 ? 0 : errno;
  SetSocketNonBlocking(handle);
  return result;
}

int32_t ListenSocket(SocketHandle* handle, int backlog) {
  SetSocketBlocking(handle);
  const int32_t result = listen(*handle, backlog) == 0 ? 0 : errno;
  SetSocketNonBlocking(handle);
  return result;
}

namespace {
// Callers zero errno and h_errno first, so a value found here belongs to this look-up. h_errno is
// preferred as the more specific one. The entry points to static resolver storage, valid until the
// next look-up.
int32_t ResolverResult(hostent* found, hostent** entry) {
  *entry = found;
  if (found) return 0;
  if (h_errno != 0) return h_errno;
  if (errno != 0) return errno;
  return IO_UNKNOWN;
}
}  // namespace

int32_t ResolveHostName(const char* name, hostent** entry) {
  errno = 0;
  h_errno = 0;
  return ResolverResult(gethostbyname(name), entry);
}

int32_t ResolveHostAddress(const void* address, socklen_t length, hostent** entry) {
  errno = 0;
  h_errno = 0;
  return ResolverResult(gethostbyaddr(address, length, AF_INET), entry);
}

const char* GetIoErrorText(int32_t code) {
  switch (code) {
    case IO_DONE: return nullptr;
    case IO_TIMEOUT: return "timeout";
    case IO_CLOSED: return "closed";
    default: return "unknown error";
  }
}

// Codes below 1 are this layer's own; from 1 up they are errno values.
const char* GetSocketErrorText(int32_t code) { return code < 1 ? GetIoErrorText(code) : std::strerror(code); }

const char* GetResolverErrorText(int32_t code) { return code < 1 ? GetIoErrorText(code) : hstrerror(code); }

const char* SocketIoErrorText(void*, int32_t code) { return GetSocketErrorText(code); }

int32_t WaitSocket(SocketHandle* handle, int mode, const NetTimeout* timeout) {
  if (*handle == kNoSocket) return IO_CLOSED;
  // A zero block limit turns the operation into a pure poll: one attempt, then a time-out without
  // waiting.
  if (timeout->block == 0.0) return IO_TIMEOUT;
  pollfd entry{};
  entry.fd = *handle;
  entry.events = static_cast<short>(((mode & WAIT_READ) ? POLLIN : 0) | ((mode & WAIT_WRITE) ? POLLOUT : 0));
  int ready;
  do {
    // The remaining time is worked out again after each signal.
    ready = poll(&entry, 1, PollMilliseconds(TimeoutRemaining(timeout)));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (ready == 0) return IO_TIMEOUT;
  // When waiting for both directions, readiness to read or a hang-up is answered as closed; a wait
  // for reading alone gives 0 for the same events.
  if (mode == (WAIT_READ | WAIT_WRITE) && (entry.revents & kReadable)) return IO_CLOSED;
  return 0;
}

// Answers 1 when the wait should stop, either because the hook says so or because AbortFlag is
// set; in the latter case *error may still be 0.
int NetPumpEvents(VMState* L, int32_t* error) {
  *error = 0;
  if (OSGetEventLoopHooks().pump_events(L, 2, error)) return 1;
  return AbortFlag ? 1 : 0;
}

int32_t ConnectSocketTimed(VMState* L, SocketHandle* handle, const sockaddr* address, socklen_t length,
                           int32_t timeout_ms, int32_t* error) {
  *error = 0;
  if (*handle == kNoSocket) return IO_CLOSED;
  int result;
  do {
    result = connect(*handle, address, length);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  // EALREADY is accepted because a connect repeated after EINTR finds the first attempt still
  // under way.
  if (errno != EINPROGRESS && errno != EALREADY && !WouldBlock(errno)) return errno;

  const double start = OSGetTimeSeconds();
  for (;;) {
    // An interrupted wait also returns IO_TIMEOUT, so the caller has to look at *error for a
    // failure raised by an event.
    if (NetPumpEvents(L, error)) return IO_TIMEOUT;
    pollfd entry{*handle, POLLIN | POLLOUT, 0};
    int ready;
    do {
      // Slices of 10 ms keep events flowing while the connection is being made.
      ready = poll(&entry, 1, 10);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready > 0) {
      // The pending error of the socket tells the outcome (a refused
      // connection, for one); a socket without one is connected.
      int pending = 0;
      socklen_t size = sizeof pending;
      if (getsockopt(*handle, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return errno;
      if (pending != 0) return pending;
      if (entry.revents & kWritable) return 0;
    }
    const int64_t elapsed_ms = static_cast<int64_t>((OSGetTimeSeconds() - start) * 1000.0);
    if (elapsed_ms > timeout_ms) return IO_TIMEOUT;
  }
}

namespace {

// The shared pattern of every operation that may block: try once, repeat on
// EINTR, wait for readiness on EAGAIN and try again. No bytes mean a closed
// stream, but on a datagram socket an empty datagram, which is data.
template <typename Attempt>
int32_t RetryWhileBlocked(SocketHandle* handle, int wait_mode, const NetTimeout* timeout, Attempt attempt,
                          bool datagram = false) {
  if (*handle == kNoSocket) return IO_CLOSED;
  for (;;) {
    const ssize_t n = attempt();
    if (n >= 0) return static_cast<int32_t>(n == 0 && !datagram ? IO_CLOSED : IO_DONE);
    if (errno == EINTR) continue;
    if (!WouldBlock(errno)) return errno;
    // A wait that ends well leads to another attempt, since readiness is only a hint and the call
    // may block again.
    if (int32_t wait = WaitSocket(handle, wait_mode, timeout)) return wait;
  }
}

}  // namespace

int32_t SocketSend(SocketHandle* handle, const void* data, size_t length, size_t* sent, const NetTimeout* timeout) {
  return SocketSendTo(handle, data, length, sent, timeout, nullptr, 0);
}

// One successful attempt may take only part of a stream's data; *sent tells how much, and sending
// the rest is the caller's task.
int32_t SocketSendTo(SocketHandle* handle, const void* data, size_t length, size_t* sent,
                     const NetTimeout* timeout, const sockaddr* address, socklen_t address_length) {
  *sent = 0;
  const int32_t result = RetryWhileBlocked(handle, WAIT_WRITE, timeout, [&]() -> ssize_t {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE; the
    // last line turns that into IO_CLOSED.
    const ssize_t n = address ? sendto(*handle, data, length, MSG_NOSIGNAL, address, address_length)
                              : send(*handle, data, length, MSG_NOSIGNAL);
    if (n > 0) *sent = static_cast<size_t>(n);
    return n;
  });
  return result == EPIPE ? IO_CLOSED : result;
}

int32_t SocketReceive(SocketHandle* handle, void* buffer, size_t length, size_t* received,
                      const NetTimeout* timeout) {
  return SocketReceiveFrom(handle, buffer, length, received, timeout, nullptr, nullptr);
}

// The address argument also marks a datagram socket: with it, 0 bytes are a valid empty datagram,
// and without it, the end of the stream.
int32_t SocketReceiveFrom(SocketHandle* handle, void* buffer, size_t length, size_t* received,
                          const NetTimeout* timeout, sockaddr* address, socklen_t* address_length) {
  *received = 0;
  size_t got = 0;
  const int32_t result = RetryWhileBlocked(handle, WAIT_READ, timeout, [&]() -> ssize_t {
    const ssize_t n = address ? recvfrom(*handle, buffer, length, 0, address, address_length)
                              : recv(*handle, buffer, length, 0);
    if (n > 0) got = static_cast<size_t>(n);
    return n;
  }, address != nullptr);
  if (result == IO_DONE) *received = got;
  return result;
}

// MSG_PEEK leaves the byte in the queue, so a later receive still gets it.
int32_t PeekSocketData(SocketHandle* handle, const NetTimeout* timeout, bool datagram) {
  char byte;
  return RetryWhileBlocked(handle, WAIT_READ, timeout, [&]() -> ssize_t {
    return datagram ? recvfrom(*handle, &byte, 1, MSG_PEEK, nullptr, nullptr) : recv(*handle, &byte, 1, MSG_PEEK);
  }, datagram);
}

int32_t SocketAccept(SocketHandle* listening, SocketHandle* accepted, sockaddr* address, socklen_t* length,
                     const NetTimeout* timeout) {
  *accepted = kNoSocket;
  if (*listening == kNoSocket) return IO_CLOSED;
  sockaddr_in own{};
  socklen_t own_length = sizeof own;
  if (!address) {
    address = reinterpret_cast<sockaddr*>(&own);
    length = &own_length;
  }
  for (;;) {
    const int fd = accept4(*listening, address, length, SOCK_CLOEXEC);
    if (fd >= 0) {
      *accepted = fd;
      return 0;
    }
    if (errno == EINTR) continue;
    // ECONNABORTED means that a client left before it was accepted, so the wait goes on for the
    // next one.
    if (!WouldBlock(errno) && errno != ECONNABORTED) return errno;
    if (int32_t wait = WaitSocket(listening, WAIT_READ, timeout)) return wait;
  }
}

// Resetting the handle makes a second close harmless, and later operations on it answer IO_CLOSED
// instead of touching a reused descriptor.
void CloseSocket(SocketHandle* handle) {
  if (*handle == kNoSocket) return;
  SetSocketBlocking(handle);
  close(*handle);
  *handle = kNoSocket;
}

}  // namespace ov
