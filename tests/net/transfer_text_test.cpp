// URLs, status lines, header lines, chunk sizes and FTP replies.
#include <gtest/gtest.h>

#include "net/transfer_text.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

TEST(EscapeUrl, EscapesTheListedCharacters) {
  EXPECT_EQ(EscapeUrl("http://h/a b\"<>%\\^[]`+$,{~\x7f\x01ok"),
            "http://h/a%20b%22%3c%3e%25%5c%5e%5b%5d%60%2b%24%2c%7b%7e%7f%01ok");
  EXPECT_EQ(EscapeUrl("/a%20b", true), "/a%20b");
  EXPECT_EQ(EscapeUrl("/100%", true), "/100%25");
  EXPECT_EQ(UnescapeUrl("a%20b%2g%"), "a b%2g%");
}

TEST(SplitUrlTarget, UserPasswordHostPortAndPath) {
  UrlParts parts;
  ASSERT_EQ(SplitUrlTarget(EscapeUrl("u:p@h:8080/a b"), PROTOCOL_HTTP, 80, &parts), 0);
  EXPECT_EQ(parts.host, "h");
  EXPECT_EQ(parts.port, 8080);
  EXPECT_EQ(parts.path, "/a%20b");
  EXPECT_EQ(parts.host_port, "h:8080");
  EXPECT_TRUE(parts.has_user);
  EXPECT_EQ(parts.user, "u");
  EXPECT_EQ(parts.password, "p");

  ASSERT_EQ(SplitUrlTarget("host", PROTOCOL_HTTP, 80, &parts), 0);
  EXPECT_EQ(parts.path, "/");
  EXPECT_EQ(parts.port, 80);
  EXPECT_FALSE(parts.has_user);

  ASSERT_EQ(SplitUrlTarget(EscapeUrl("a:p%@x@h/"), PROTOCOL_HTTP, 80, &parts), 0);
  EXPECT_EQ(parts.password, "p%@x");
  EXPECT_EQ(parts.host, "h");
}

TEST(SplitUrlTarget, BadUrls) {
  UrlParts parts;
  for (const char* target : {"u@h/", ":p@h/", "u:@h/", "h:/x", "h:x/", "h:0/", "h:70000/", "/path", "u:p@/x"}) {
    EXPECT_EQ(SplitUrlTarget(target, PROTOCOL_HTTP, 80, &parts), ERR_BADURL) << target;
  }
}

TEST(SplitUrlTarget, FtpTypeSuffix) {
  UrlParts parts;
  ASSERT_EQ(SplitUrlTarget("h/dir/f.txt;type=a", PROTOCOL_FTP, 21, &parts), 0);
  EXPECT_EQ(parts.path, "/dir/f.txt");
  EXPECT_EQ(parts.ftp_type, 'a');
  ASSERT_EQ(SplitUrlTarget("h/f;TYPE=I", PROTOCOL_FTP, 21, &parts), 0);
  EXPECT_EQ(parts.ftp_type, 'i');
  EXPECT_EQ(SplitUrlTarget("h/f;type=x", PROTOCOL_FTP, 21, &parts), ERR_BADURL);
  ASSERT_EQ(SplitUrlTarget("h/f;type=a", PROTOCOL_HTTP, 80, &parts), 0);
  EXPECT_EQ(parts.path, "/f;type=a");
}

TEST(SchemeLength, KnowsHttpAndFtp) {
  char protocol;
  int32_t port;
  EXPECT_EQ(SchemeLength("HTTP://x", &protocol, &port), 7);
  EXPECT_EQ(port, 80);
  EXPECT_EQ(SchemeLength("ftp://x", &protocol, &port), 6);
  EXPECT_EQ(port, 21);
  EXPECT_EQ(SchemeLength("https://x", &protocol, &port), 0);
}

TEST(ParseHttpStatusLine, StatusOrErrorNumber) {
  struct Case {
    const char* line;
    int32_t result, status;
  } cases[] = {
      {"HTTP/1.1 200 OK", 0, 200}, {"HTTP/1.0 404 Not Found", 0, 404}, {"http/2 301", 0, 301},
      {"HTTP/1.1 100 Continue", 0, 100}, {"ICY 200 OK", 1001, 0}, {"HTTP/x 200", 1002, 0},
      {"HTTP/", 1002, 0}, {"HTTP/1.1200", 1003, 0}, {"HTTP/1.1 OK", 1003, 0}, {"", 1001, 0},
      {"HTTP/1.1 99999999999999999999", 1003, 0},
  };
  for (const Case& c : cases) {
    int32_t status = -1;
    EXPECT_EQ(ParseHttpStatusLine(c.line, &status), c.result) << c.line;
    if (c.result == 0) {
      EXPECT_EQ(status, c.status) << c.line;
    }
  }
}

TEST(ParseHttpHeaderLine, LengthCodingAndLocation) {
  HttpHeaderInfo info;
  EXPECT_EQ(ParseHttpHeaderLine("Content-Length:   12345678901", &info), 0);
  EXPECT_TRUE(info.has_length);
  EXPECT_EQ(info.content_length, 12345678901ull);
  EXPECT_EQ(ParseHttpHeaderLine("content-length: 99999999999999999999", &info), ERR_HTTPERROR);
  EXPECT_EQ(ParseHttpHeaderLine("Content-Length: -1", &info), ERR_HTTPERROR);
  EXPECT_EQ(ParseHttpHeaderLine("Content-Length: 12x", &info), ERR_HTTPERROR);
  EXPECT_EQ(ParseHttpHeaderLine("Transfer-Encoding: chunked", &info), 0);
  EXPECT_TRUE(info.chunked);
  EXPECT_EQ(ParseHttpHeaderLine("TRANSFER-ENCODING: identity", &info), 0);
  EXPECT_EQ(ParseHttpHeaderLine("Transfer-Encoding: gzip", &info), ERR_HTTPTE);
  EXPECT_EQ(ParseHttpHeaderLine("Location:  http://x/y", &info), 0);
  EXPECT_EQ(info.location, "http://x/y");
  EXPECT_EQ(ParseHttpHeaderLine("X-Other: 1", &info), 0);
}

TEST(ParseChunkSize, HexWithin64Bits) {
  uint64_t size = 0;
  EXPECT_TRUE(ParseChunkSize("5", &size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(ParseChunkSize(" 1aF;name=value", &size));
  EXPECT_EQ(size, 0x1afu);
  EXPECT_TRUE(ParseChunkSize("FFFFFFFFFFFFFFFF", &size));
  EXPECT_EQ(size, UINT64_MAX);
  EXPECT_FALSE(ParseChunkSize("10000000000000000", &size));
  EXPECT_FALSE(ParseChunkSize("", &size));
  EXPECT_FALSE(ParseChunkSize("xyz", &size));
}

TEST(FtpReplies, CodesAndContinuations) {
  EXPECT_EQ(FtpReplyCode("220 ready"), 220);
  EXPECT_EQ(FtpReplyCode("hello"), 0);
  EXPECT_EQ(FtpContinuationLine("220-more", 220), 0);
  EXPECT_EQ(FtpContinuationLine(" free text", 220), 0);
  EXPECT_EQ(FtpContinuationLine("220 done", 220), 1);
  EXPECT_EQ(FtpContinuationLine("220", 220), 1);
  EXPECT_EQ(FtpContinuationLine("530 other", 220), -1);
}

TEST(ParsePasvReply, SixBytes) {
  uint8_t n[6];
  ASSERT_TRUE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,195,80).", n));
  EXPECT_EQ(n[0], 127);
  EXPECT_EQ(n[4] * 256 + n[5], 195 * 256 + 80);
  EXPECT_TRUE(ParsePasvReply("227 =10,1,2,3,4,5", n));
  EXPECT_FALSE(ParsePasvReply("227 (1,2,3,4,5)", n));
  EXPECT_FALSE(ParsePasvReply("227 (1,2,3,4,5,6,7)", n));
  EXPECT_FALSE(ParsePasvReply("227 (1,2,3,4,300,6)", n));
  EXPECT_FALSE(ParsePasvReply("227 nothing", n));
}

TEST(ParseFtpTransferSize, NumberBeforeBytes) {
  EXPECT_EQ(ParseFtpTransferSize("150 Opening BINARY mode data connection for data.bin (1048576 bytes)."), 1048576u);
  EXPECT_EQ(ParseFtpTransferSize("150 Here comes 12 BYTES"), 12u);
  EXPECT_EQ(ParseFtpTransferSize("150 Opening data connection."), 0u);
  EXPECT_EQ(ParseFtpTransferSize("150 file 7 items"), 0u);
  EXPECT_EQ(ParseFtpTransferSize("150 (99999999999999999999999 bytes)"), 0u);
  EXPECT_EQ(ParseFtpTransferSize("1234 bytes"), 0u);
}

}  // namespace
}  // namespace ov
