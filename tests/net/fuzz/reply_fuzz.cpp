// Server replies through the real readers: an HTTP response (status, head
// and body) or an FTP reply with its PASV and size parsing, read from a
// connection whose socket is the fuzzer's input, and URLs through the
// escaping and splitting. The first byte picks the path and the size of
// the pieces the input arrives in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_feed.h"
#include "net/net_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ov::VMState* L = ov::fuzz::NetworkVM();
  const uint8_t mode = data[0];
  ov::fuzz::Feed& feed = ov::fuzz::feed;
  feed.Start(data + 1, size - 1, 1 + (mode >> 2) * 97);

  if ((mode & 3) == 2) {
    const std::string text(reinterpret_cast<const char*>(feed.data), feed.left);
    ov::UrlParts parts;
    ov::SplitUrlTarget(ov::EscapeUrl(text, mode & 4), (mode & 8) ? ov::PROTOCOL_FTP : ov::PROTOCOL_HTTP, 80, &parts);
    ov::UnescapeUrl(text);
    return 0;
  }

  ov::ConnectionNode* node = ov::fuzz::FeedConnection();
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
    while (feed.left > 0 && ov::ReadFtpReply(L, node, &code, &text) == 0) {
      uint8_t numbers[6];
      ov::ParsePasvReply(text, numbers);
      ov::ParseFtpTransferSize(text);
    }
  }
  ov::CloseConnectionNode(L, node);
  ov::VMSetTop(L, 0);
  return 0;
}
