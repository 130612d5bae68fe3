// What the network fuzz targets share: the fuzzer's input handed out as
// the bytes a connection receives, in pieces of a chosen size, and the VM
// with the network group open that the targets run in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/net_objects.h"
#include "net/network_group.h"
#include "vm/vm.h"

namespace ov::fuzz {

struct Feed {
  const uint8_t* data = nullptr;
  size_t left = 0;
  size_t piece = 1;
  // Nothing waiting between two pieces (for receives that do not wait).
  bool pause_between_pieces = false;
  bool paused = false;

  void Start(const uint8_t* bytes, size_t size, size_t piece_size) {
    data = bytes;
    left = size;
    piece = piece_size;
    pause_between_pieces = paused = false;
  }
  void Skip(size_t n) {
    data += n;
    left -= n;
  }
};

inline Feed feed;

// A connection's receive operation that reads the feed; closed at its end.
inline int32_t ReceiveFeed(SocketHandle*, void* buffer, size_t length, size_t* received, const NetTimeout*) {
  *received = 0;
  if (feed.left == 0) return IO_CLOSED;
  feed.paused = feed.pause_between_pieces && !feed.paused;
  if (feed.paused) return IO_TIMEOUT;
  const size_t n = std::min({length, feed.left, feed.piece});
  std::memcpy(buffer, feed.data, n);
  feed.Skip(n);
  *received = n;
  return 0;
}

// A connection (automatic identifier) without a socket that receives the feed.
inline ConnectionNode* FeedConnection() {
  TcpObject* tcp = WrapTcpSocket(kNoSocket);
  tcp->io.receive = ReceiveFeed;
  ConnectionNode* node = nullptr;
  AddConnectionNode(NewObjectID{0, true}, tcp, &node);
  return node;
}

inline VMState* NetworkVM() {
  static VMState* L = [] {
    VMState* s = VMOpen();
    VMPushValue(s, PSEUDO_GLOBALS);
    OpenNetworkLib(s);
    VMSetTop(s, 0);
    return s;
  }();
  return L;
}

}  // namespace ov::fuzz
