// The buffered receiver and the send loop on loopback connections.
#include <thread>

#include "net/net_receive.h"
#include "net_test_support.h"
#include "os/os_time.h"
#include "os/os_timers.h"

namespace ov::test {
namespace {

// Runs the receive and send functions on one end of a loopback connection while the test plays the
// peer on the other. SetUp wraps our end in a connection node; the peer stays a bare descriptor
// that the fixture closes. Without a buffer in the target, NetReceive answers 3 and leaves data,
// count and a completion flag on the stack; with one it answers 0 or an error code. A test that
// closes the peer itself sets it to -1, so that TearDown does not close that number again.
class ReceiverTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    auto [ours, theirs] = LoopbackPair();
    node = AdoptConnection(ours);
    peer = theirs;
  }
  void TearDown() override {
    if (peer >= 0) close(peer);
    NetTest::TearDown();
  }
  // ReceiveData through the script path: the three results.
  struct Results {
    int32_t error;
    std::string data;
    double count, complete;
  };
  Results Receive(int32_t mode, uint64_t count, bool wait, ReceiveTarget target = {}) {
    VMSetTop(L, 0);
    const int32_t r = NetReceive(L, node, mode, count, wait, target, nullptr);
    // Any answer other than 3 is passed on as the error, with the data empty and both numbers 0.
    if (r != 3) return {r, "", 0, 0};
    return {0, Text(1), Number(2), Number(3)};
  }
  ConnectionNode* node = nullptr;
  int peer = -1;
};

TEST_F(ReceiverTest, LineModeDropsCarriageReturnsAndKeepsTheRest) {
  SendText(peer, "abc\r\ndef\n");
  Results r = Receive(RECEIVE_LINE, 0, true);
  EXPECT_EQ(r.data, "abc");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.complete, 1);
  // Nine bytes were sent and the first line used five of them, so four wait in the node's buffer.
  // The next receive is served from there.
  EXPECT_EQ(node->tcp->buffer.last - node->tcp->buffer.first, 4u);  // "def\n" stays
  r = Receive(RECEIVE_LINE, 0, true);
  EXPECT_EQ(r.data, "def");
}

TEST_F(ReceiverTest, BytesModeReturnsWhatCameAfterTheTimeout) {
  SetNetworkTimeoutValue(200);
  SendText(peer, "1234");
  const double start = OSGetTimeSeconds();
  // Ten bytes are asked for and four come while the peer stays open, so only the time-out can end
  // this receive.
  Results r = Receive(RECEIVE_BYTES, 10, true);
  EXPECT_GE(OSGetTimeSeconds() - start, 0.2);
  EXPECT_EQ(r.data, "1234");
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.complete, 1);
}

TEST_F(ReceiverTest, AllModeWithoutWaitAndWithClose) {
  Results r = Receive(RECEIVE_ALL, 0, false);
  EXPECT_EQ(r.data, "");
  EXPECT_EQ(r.complete, 0);
  // The explicit length of 7 keeps the zero byte inside the data, which must come through
  // unchanged.
  SendText(peer, std::string("bin\0ary", 7));
  close(peer);
  peer = -1;
  r = Receive(RECEIVE_ALL, 0, true);
  EXPECT_EQ(r.data, std::string("bin\0ary", 7));
  EXPECT_EQ(r.complete, 1);  // the peer closed after sending
}

TEST_F(ReceiverTest, GrowingBufferGrowsByWholeSteps) {
  GrowingBuffer buffer;
  ASSERT_EQ(buffer.Reserve(16384), 0);
  EXPECT_EQ(buffer.size, 16384u);
  // One byte more than the reserved 16384 forces a single growth, to 32768.
  std::string bytes(16385, 'q');
  SendText(peer, bytes);
  close(peer);
  peer = -1;
  uint64_t got = 0;
  ReceiveTarget target;
  target.growing = &buffer;
  EXPECT_EQ(NetReceive(L, node, RECEIVE_ALL, 0, true, target, &got), 0);
  EXPECT_EQ(got, 16385u);
  EXPECT_EQ(buffer.size, 32768u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.used), bytes);
  // The limit leaves room for 3 more bytes, so appending 4 fails although the 32768 allocated
  // bytes would hold them.
  buffer.limit = buffer.used + 3;
  EXPECT_EQ(buffer.Append("abcd", 4), ERR_MEM);
}

TEST_F(ReceiverTest, FixedBufferOverflowIsAnError) {
  // The line has 11 characters and the buffer holds 8.
  SendText(peer, "toolongline\n");
  char line[8];
  EXPECT_EQ(NetReceive(L, node, RECEIVE_LINE, 0, true, ReceiveTarget{reinterpret_cast<uint8_t*>(line), sizeof line},
                       nullptr),
            ERR_MEM);
}

TEST_F(ReceiverTest, TimeoutAndCloseBecomeErrorsForBuffers) {
  SetNetworkTimeoutValue(100);
  char line[64];
  ReceiveTarget target{reinterpret_cast<uint8_t*>(line), sizeof line};
  EXPECT_EQ(NetReceive(L, node, RECEIVE_LINE, 0, true, target, nullptr), ERR_RECVTIMEOUT);
  close(peer);
  peer = -1;
  EXPECT_EQ(NetReceive(L, node, RECEIVE_LINE, 0, true, target, nullptr), ERR_RECVCLOSED);
}

int StopAfterFirstPacket(VMState* L) {
  VMPushNumber(L, 1);
  return 1;
}

TEST_F(ReceiverTest, PacketCallbackThatAnswersOneStopsTheReceive) {
  SendText(peer, "data");
  VMSetTop(L, 0);
  VMPushCFunction(L, StopAfterFirstPacket);
  ReceiveTarget target;
  // This is the stack index of the callback pushed just above.
  target.callback = 1;
  EXPECT_EQ(NetReceive(L, node, RECEIVE_ALL, 0, true, target, nullptr), ERR_USERABORT);
}

int CollectPackets(VMState* L) {
  // Appends table.data to the global "collected".
  VMPushString(L, "data");
  VMGetTable(L, 1);
  VMPushString(L, "collected");
  VMRawGet(L, PSEUDO_GLOBALS);
  // On the first packet the global does not exist yet, so the null text becomes an empty string.
  // The packet's data lies just below it, at -2.
  std::string all = VMToString(L, -1) ? VMToString(L, -1) : "";
  all += VMToString(L, -2);
  VMPushString(L, "collected");
  VMPushString(L, all.c_str());
  VMRawSet(L, PSEUDO_GLOBALS);
  VMPushNumber(L, 0);
  return 1;
}

TEST_F(ReceiverTest, PacketCallbackGetsEveryByteOfALine) {
  SendText(peer, "xy\r\n");
  VMSetTop(L, 0);
  VMPushCFunction(L, CollectPackets);
  ReceiveTarget target;
  target.callback = 1;
  uint64_t got = 0;
  ASSERT_EQ(NetReceive(L, node, RECEIVE_LINE, 0, true, target, &got), 3);
  // The carriage return and the newline are neither counted nor passed to the callback, so 4 sent
  // bytes give 2.
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(Text(-3), "");  // the data went to the callback
  VMPushString(L, "collected");
  VMRawGet(L, PSEUDO_GLOBALS);
  EXPECT_EQ(Text(-1), "xy");
}

TEST_F(ReceiverTest, StringReceivesStopAtTheirLimit) {
  const std::string block(1 << 20, 'z');
  // The sends need their own thread: this much data does not fit the socket buffers, so they block
  // until the main thread receives.
  std::thread writer([&] {
    for (size_t sent = 0; sent < kMaxStringReceive + block.size();) {
      const ssize_t n = send(peer, block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  });
  Results r = Receive(RECEIVE_ALL, 0, true);
  EXPECT_EQ(r.data.size(), kMaxStringReceive);
  EXPECT_EQ(r.complete, 0);
  r = Receive(RECEIVE_BYTES, 100, true);  // the rest is still there
  EXPECT_EQ(r.data, std::string(100, 'z'));
  // The writer may still be blocked in send; the shutdown makes that fail, so the loop ends and
  // the join returns.
  shutdown(peer, SHUT_RDWR);
  writer.join();
}

TEST_F(ReceiverTest, ClosedWhileReceivingEndsTheReceive) {
  // A close from inside the event loop (a callback closing the connection)
  // must not leave the receive on freed memory.
  static ConnectionNode* victim;
  victim = node;
  OSEventLoopHooks hooks = OSGetEventLoopHooks();
  OSEventLoopHooks closing = hooks;
  closing.pump_events = [](VMState* state, int, int32_t* error) {
    *error = 0;
    if (victim) CloseConnectionNode(state, victim);
    victim = nullptr;
    return 0;
  };
  OSSetEventLoopHooks(closing);
  // The peer sends nothing, so the receive waits and pumps events, and the first pump closes the
  // node under it.
  Results r = Receive(RECEIVE_ALL, 0, true);
  OSSetEventLoopHooks(hooks);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.complete, 0);
  ConnectionNode* found = nullptr;
  EXPECT_EQ(FindConnection(ObjectID{0, node}, &found), ERR_FINDARRAY);
  node = nullptr;
}

TEST_F(ReceiverTest, SendAllDeliversEverythingAndReportsProgress) {
  const std::string payload(200000, 'p');
  std::string arrived;
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      arrived.append(buffer, static_cast<size_t>(n));
      // The connection stays open after the payload, so without this exit the next recv would
      // block and the join would hang.
      if (arrived.size() >= payload.size()) break;
    }
  });
  EXPECT_EQ(SendDataChecked(L, node, payload.data(), payload.size()), 0);
  reader.join();
  EXPECT_EQ(arrived, payload);
  EXPECT_EQ(node->tcp->buffer.sent, payload.size());
}

}  // namespace
}  // namespace ov::test
