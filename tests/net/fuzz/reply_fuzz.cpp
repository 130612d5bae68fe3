// Server replies through the real readers: an HTTP response (status, head
// and body) or an FTP reply with its PASV and size parsing, read from a
// connection whose socket is the fuzzer's input, and URLs through the
// escaping and splitting. The first byte picks the path and the size of
// the pieces the input arrives in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/net_objects.h"
#include "net/net_transfer.h"
#include "net/network_group.h"
#include "vm/vm.h"

namespace {

const uint8_t* input = nullptr;
size_t input_left = 0;
size_t piece = 1;

int32_t ReceiveInput(ov::SocketHandle*, void* buffer, size_t length, size_t* received, const ov::NetTimeout*) {
  *received = 0;
  if (input_left == 0) return ov::IO_CLOSED;
  const size_t n = std::min({length, input_left, piece});
  std::memcpy(buffer, input, n);
  input += n;
  input_left -= n;
  *received = n;
  return 0;
}

ov::VMState* State() {
  static ov::VMState* L = [] {
    ov::VMState* s = ov::VMOpen();
    ov::VMPushValue(s, ov::PSEUDO_GLOBALS);
    ov::OpenNetworkLib(s);
    ov::VMSetTop(s, 0);
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ov::VMState* L = State();
  const uint8_t mode = data[0];
  input = data + 1;
  input_left = size - 1;
  piece = 1 + (mode >> 2) * 97;

  if ((mode & 3) == 2) {
    const std::string text(reinterpret_cast<const char*>(input), input_left);
    ov::UrlParts parts;
    ov::SplitUrlTarget(ov::EscapeUrl(text, mode & 4), (mode & 8) ? ov::PROTOCOL_FTP : ov::PROTOCOL_HTTP, 80, &parts);
    ov::UnescapeUrl(text);
    return 0;
  }

  ov::TcpObject* tcp = ov::WrapTcpSocket(ov::kNoSocket);
  tcp->io.receive = ReceiveInput;
  ov::ConnectionNode* node = nullptr;
  ov::AddConnectionNode(ov::NewObjectID{0, true}, tcp, &node);
  if ((mode & 3) == 0) {
    int32_t status = 0;
    ov::HttpHeaderInfo info;
    if (ov::ReadHttpStatus(L, node, &status) == 0 && ov::ReadHttpHeaders(L, node, &info) == 0) {
      ov::BodySink sink;
      ov::ReadHttpBody(L, node, info, &sink, false);
    }
  } else {
    int32_t code = 0;
    std::string text;
    while (input_left > 0 && ov::ReadFtpReply(L, node, &code, &text) == 0) {
      uint8_t numbers[6];
      ov::ParsePasvReply(text, numbers);
      ov::ParseFtpTransferSize(text);
    }
  }
  ov::CloseConnectionNode(L, node);
  ov::VMSetTop(L, 0);
  return 0;
}
