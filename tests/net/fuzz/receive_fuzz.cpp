// Network input as scripts receive it. A connection's bytes go through
// ReceiveData in each of its modes, arriving in pieces, with or without a
// per-packet callback (which may stop the receive or close the connection);
// or the input is cut into datagrams, sent over loopback to a UDP object
// and taken with its poll and ReceiveUDPData, every datagram reported and
// received as it was sent, empty ones included. The first byte selects the
// path and its parameters.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_feed.h"
#include "net/network_polls.h"

namespace {

using ov::fuzz::feed;

// Pushes the command of that (lower-case) name.
void PushCommand(ov::VMState* L, const char* name) {
  ov::VMPushString(L, name);
  ov::VMRawGet(L, ov::PSEUDO_GLOBALS);
}

// What the per-packet callback does: 0 go on, 1 stop, 2 close the
// connection and go on.
int packet_answer = 0;
ov::ConnectionNode* receiving = nullptr;

int32_t PacketCallback(ov::VMState* L) {
  if (packet_answer == 2 && receiving != nullptr) {
    ov::CloseConnectionNode(L, receiving);
    receiving = nullptr;
  }
  ov::VMPushNumber(L, packet_answer == 1 ? 1 : 0);
  return 1;
}

void ReceiveStream(ov::VMState* L, uint8_t selector) {
  const int32_t mode = selector & 3;  // all, bytes, line
  feed.piece = 1 + ((selector >> 2) & 7) * 613;
  const bool with_callback = (selector & 0x20) != 0;
  packet_answer = (selector >> 6) & 3;
  const bool wait = mode != 0 || (selector & 0x80) == 0;
  feed.pause_between_pieces = !wait;
  double count = 0;
  if (mode == 1) {
    if (feed.left < 2) return;
    count = 1 + (feed.data[0] | feed.data[1] << 8);
    feed.Skip(2);
  }
  ov::ConnectionNode* node = ov::fuzz::FeedConnection();
  receiving = node;
  PushCommand(L, "receivedata");
  ov::VMPushLightUserdata(L, node);
  ov::VMPushNumber(L, mode);
  int args = 2;
  if (mode == 0) {
    ov::VMPushNumber(L, wait ? 1 : 0);
    ++args;
  } else if (mode == 1) {
    ov::VMPushNumber(L, count);
    ++args;
  }
  if (with_callback) {
    ov::VMPushCFunction(L, PacketCallback);
    ov::VMPushString(L, "userdata");
    args += 2;
  }
  ov::VMPCall(L, args, ov::ALL_RESULTS, 0);
  // Drain what is left through the receive that does not wait.
  if (receiving != nullptr && feed.left > 0) {
    feed.pause_between_pieces = false;
    ov::VMSetTop(L, 0);
    PushCommand(L, "receivedata");
    ov::VMPushLightUserdata(L, node);
    ov::VMPushNumber(L, 0);
    ov::VMPushNumber(L, 0);
    ov::VMPCall(L, 3, ov::ALL_RESULTS, 0);
  }
  if (receiving != nullptr) ov::CloseConnectionNode(L, receiving);
  receiving = nullptr;
}

// One UDP object and one sender, kept over all inputs.
struct Datagrams {
  const void* id = nullptr;
  ov::UdpNode* node = nullptr;
  int sender = -1;
  sockaddr_in target{};

  explicit Datagrams(ov::VMState* L) {
    PushCommand(L, "createudpobject");
    ov::VMPushNil(L);
    ov::VMPushNumber(L, 0);
    ov::VMPushString(L, "127.0.0.1");
    if (ov::VMPCall(L, 3, 1, 0) != 0) std::abort();
    id = ov::VMToPointer(L, -1);
    ov::VMSetTop(L, 0);
    if (ov::FindUdpObject(ov::ObjectID{0, const_cast<void*>(id)}, &node) != 0) std::abort();
    socklen_t length = sizeof target;
    getsockname(node->udp->socket, reinterpret_cast<sockaddr*>(&target), &length);
    sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }

  // ReceiveUDPData(id, limit): 0 when nothing waited, else 1 with the data.
  int Receive(ov::VMState* L, double limit, std::string* data) {
    ov::VMSetTop(L, 0);
    PushCommand(L, "receiveudpdata");
    ov::VMPushLightUserdata(L, const_cast<void*>(id));
    ov::VMPushNumber(L, limit);
    if (ov::VMPCall(L, 2, ov::ALL_RESULTS, 0) != 0) std::abort();
    const char* text = ov::VMToString(L, 1);
    data->assign(text, ov::VMStrLen(L, 1));
    const bool nothing = ov::VMStrLen(L, 2) == 0;
    ov::VMSetTop(L, 0);
    return nothing ? 0 : 1;
  }
};

void ReceiveDatagrams(ov::VMState* L, uint8_t selector) {
  static Datagrams udp(L);
  std::string data;
  while (udp.Receive(L, 8192, &data)) {
  }
  std::vector<std::string> sent;
  while (feed.left > 0 && sent.size() < 16) {
    const size_t length = std::min<size_t>(feed.data[0], feed.left - 1);
    sent.emplace_back(reinterpret_cast<const char*>(feed.data + 1), length);
    feed.Skip(1 + length);
  }
  for (const std::string& d : sent) {
    sendto(udp.sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&udp.target), sizeof udp.target);
  }
  const double limit = 1 + ((selector >> 2) & 63) * 5;
  for (const std::string& d : sent) {
    // The poll reports each datagram once until it is received.
    if (ov::PollUDPData(udp.node) != 1 || ov::PollUDPData(udp.node) != 0) std::abort();
    if (udp.Receive(L, limit, &data) != 1) std::abort();
    if (data != d.substr(0, static_cast<size_t>(limit))) std::abort();
  }
  if (ov::PollUDPData(udp.node) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ov::VMState* L = ov::fuzz::NetworkVM();
  feed.Start(data + 1, size - 1, 1);
  if ((data[0] & 3) == 3) {
    ReceiveDatagrams(L, data[0]);
  } else {
    ReceiveStream(L, data[0]);
  }
  ov::VMSetTop(L, 0);
  return 0;
}
