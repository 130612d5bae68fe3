// The socket layer: time-outs, waits on any descriptor number, connects that
// are refused or never complete, peeks, and sends to a closed peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "net/socket_layer.h"
#include "net_test_support.h"
#include "netfixture/net_servers.h"
#include "netfixture/scripted_server.h"
#include "os/os_time.h"

namespace ov::test {
namespace {

// Checks the socket functions below the connection nodes on bare descriptors: the time left,
// waiting, peeking, sending and connecting. Each NetTimeout holds a block time, a total time and a
// start time in seconds, where -1 means no limit and 0 means not to wait. Most tests need only a
// loopback pair; the connect tests use the NetTest fixture because ConnectSocketTimed takes a VM.
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

TEST(TimeoutRemaining, FollowsBlockAndTotal) {
  const double now = OSGetTimeSeconds();
  struct Case {
    // A block time alone is counted from the start: 2 seconds begun 1 second ago leave 1. With a
    // total as well, the block time counts in full and only the total shrinks: 5 and 6 begun 4
    // seconds ago give the smaller of 5 and 2. A total that is used up gives 0, since a negative
    // result would read as unlimited.
    double block, total, started_ago, low, high;
  } cases[] = {
      {-1, -1, 5, -1, -1},         // unlimited
      {-1, 10, 4, 5.9, 6.0},       // total alone
      {-1, 3, 4, 0, 0},            // total used up
      {2, -1, 1, 0.9, 1.0},        // block alone
      {2, 10, 4, 1.99, 2.0},       // the smaller: block
      {5, 6, 4, 1.9, 2.0},         // the smaller: what is left of total
  };
  for (const Case& c : cases) {
    NetTimeout t{c.block, c.total, now - c.started_ago};
    const double left = TimeoutRemaining(&t);
    EXPECT_GE(left, c.low) << c.block << " " << c.total;
    EXPECT_LE(left, c.high + 0.01) << c.block << " " << c.total;
  }
}

TEST(WaitSocket, ZeroBlockAnswersAtOnceAndHighDescriptorsWork) {
  auto [ours, theirs] = LoopbackPair();
  // poll() has no descriptor limit, unlike select() with its 1024-bit sets.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Only the soft limit is raised, and only if the hard limit allows it.
  if (limit.rlim_cur < 2100 && limit.rlim_max >= 2100) {
    limit.rlim_cur = 2100;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // The duplicate gets the lowest free number from 2000 up and keeps the connection open after the
  // original is closed.
  SocketHandle high = fcntl(ours, F_DUPFD_CLOEXEC, 2000);
  ASSERT_GE(high, 2000) << "no room for a descriptor above 2000";
  close(ours);
  NetTimeout none{0.0, 0.0, OSGetTimeSeconds()};
  EXPECT_EQ(WaitSocket(&high, WAIT_READ, &none), IO_TIMEOUT);
  NetTimeout brief{0.05, -1, OSGetTimeSeconds()};
  EXPECT_EQ(WaitSocket(&high, WAIT_READ, &brief), IO_TIMEOUT);
  // The block time counts from the start time and the wait before this one used it up, so this and
  // the later calls succeed only because the socket is ready at once.
  EXPECT_EQ(WaitSocket(&high, WAIT_WRITE, &brief), 0);
  SendText(theirs, "x");
  EXPECT_EQ(WaitSocket(&high, WAIT_READ, &brief), 0);
  char byte;
  size_t got = 0;
  EXPECT_EQ(SocketReceive(&high, &byte, 1, &got, &brief), 0);
  EXPECT_EQ(got, 1u);
  CloseSocket(&high);
  close(theirs);
}

TEST(PeekSocketData, ReportsWithoutConsuming) {
  auto [ours, theirs] = LoopbackPair();
  SocketHandle handle = ours;
  SetSocketNonBlocking(&handle);
  NetTimeout none{0.0, 0.0, OSGetTimeSeconds()};
  EXPECT_EQ(PeekSocketData(&handle, &none, false), IO_TIMEOUT);
  SendText(theirs, "ab");
  NetTimeout wait{1.0, -1, OSGetTimeSeconds()};
  EXPECT_EQ(PeekSocketData(&handle, &wait, false), 0);
  char bytes[4] = {};
  size_t got = 0;
  // Both bytes are still there, so the peek took nothing.
  EXPECT_EQ(SocketReceive(&handle, bytes, sizeof bytes, &got, &wait), 0);
  EXPECT_EQ(std::string(bytes, got), "ab");
  close(theirs);
  EXPECT_EQ(PeekSocketData(&handle, &wait, false), IO_CLOSED);
  CloseSocket(&handle);
  EXPECT_EQ(handle, kNoSocket);
  CloseSocket(&handle);  // nothing happens
  EXPECT_EQ(PeekSocketData(&handle, &none, false), IO_CLOSED);
}

TEST(SocketSend, ClosedPeerIsAnErrorNotASignal) {
  // By default, writing to a closed connection raises SIGPIPE, which would end the whole test
  // program.
  ASSERT_EQ(IgnoreBrokenPipe(), 1);
  auto [ours, theirs] = LoopbackPair();
  SocketHandle handle = ours;
  SetSocketNonBlocking(&handle);
  close(theirs);
  NetTimeout wait{1.0, -1, OSGetTimeSeconds()};
  std::string block(65536, 'x');
  int32_t result = 0;
  // The first sends can succeed, because the peer's reset comes back only after data has reached
  // it. The loop goes on until one fails.
  for (int i = 0; i < 50 && result == 0; ++i) {
    size_t sent = 0;
    result = SocketSend(&handle, block.data(), block.size(), &sent, &wait);
  }
  // Which of the two errors is seen depends on when the reset arrives.
  EXPECT_TRUE(result == IO_CLOSED || result == ECONNRESET) << result;
  CloseSocket(&handle);
}

class ConnectTest : public NetTest {};

TEST_F(ConnectTest, RefusedPortGivesTheSystemsNumber) {
  const int port = testnet::FreePort();
  SocketHandle handle;
  ASSERT_EQ(CreateSocket(&handle, AF_INET, SOCK_STREAM, 0), 0);
  SetSocketNonBlocking(&handle);
  sockaddr_in address = LoopbackAddress(port);
  // The odd starting value shows that the 0 expected below was written by the call.
  int32_t error = -5;
  EXPECT_EQ(ConnectSocketTimed(L, &handle, reinterpret_cast<sockaddr*>(&address), sizeof address, 2000, &error),
            ECONNREFUSED);
  EXPECT_EQ(error, 0);
  CloseSocket(&handle);
  EXPECT_STREQ(GetSocketErrorText(ECONNREFUSED), "Connection refused");
  EXPECT_STREQ(GetSocketErrorText(IO_TIMEOUT), "timeout");
  EXPECT_STREQ(GetIoErrorText(IO_CLOSED), "closed");
  EXPECT_EQ(GetIoErrorText(0), nullptr);
}

// A listener whose queue is full drops further handshakes, so a connect to
// it never completes: it ends after the time-out, and a time-out of 0 ends
// it after the first 10-millisecond wait.
TEST_F(ConnectTest, ListenerThatNeverAcceptsTimesOut) {
  int port = 0;
  const int listening = testnet::ListenLoopback("127.0.0.1", 0, &port);
  ASSERT_EQ(listen(listening, 0), 0);
  sockaddr_in address = LoopbackAddress(port);
  std::vector<int> queued;
  // Fill the accept queue.
  for (int i = 0; i < 3; ++i) {
    // These sockets do not block, so a connect that cannot complete returns at once. They stay
    // open until the end to keep the queue full for both time-outs.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    queued.push_back(fd);
  }
  // Gives the handshakes time to fill the queue before the measured connects start.
  OSDelay(50);
  for (int32_t timeout : {0, 300}) {
    SocketHandle handle;
    ASSERT_EQ(CreateSocket(&handle, AF_INET, SOCK_STREAM, 0), 0);
    SetSocketNonBlocking(&handle);
    const double start = OSGetTimeSeconds();
    int32_t error = 0;
    EXPECT_EQ(ConnectSocketTimed(L, &handle, reinterpret_cast<sockaddr*>(&address), sizeof address, timeout, &error),
              IO_TIMEOUT);
    const double took = OSGetTimeSeconds() - start;
    EXPECT_GE(took, timeout / 1000.0);
    // The margin of half a second allows for a slow machine: the 300-millisecond case must end
    // between 0.3 and 0.8 seconds.
    EXPECT_LT(took, timeout / 1000.0 + 0.5);
    CloseSocket(&handle);
  }
  for (int fd : queued) close(fd);
  close(listening);
}

}  // namespace
}  // namespace ov::test
