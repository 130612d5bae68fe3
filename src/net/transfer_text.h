// The text side of HTTP and FTP transfers: URL escaping and splitting, and
// the parsing of status lines, header lines, chunk sizes and FTP replies.
// Pure functions over text that comes from scripts and from servers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

// Every character at or below 0x20 or at or above 0x7B, and " < > % \ ^ [ ]
// ` + $ , become "%" and two lower-case hexadecimal digits. With
// `keep_escapes`, a "%" that already starts an escape stays as it is.
std::string EscapeUrl(std::string_view url, bool keep_escapes = false);
// Undoes the escapes ("%" and two hexadecimal digits); anything else stays.
std::string UnescapeUrl(std::string_view text);

enum TransferProtocol : char { PROTOCOL_HTTP = 'h', PROTOCOL_FTP = 'f' };

struct UrlParts {
  char protocol = 0;
  std::string host;        // without user information and port
  int32_t port = 0;
  std::string host_port;   // host[:port] as written
  std::string path;        // from the first "/" on, escaped as given
  bool has_user = false;
  std::string user;        // unescaped
  std::string password;    // unescaped
  int32_t ftp_type = 0;    // 'a' or 'i' from ";type=", else 0
};

// "http://" or "ftp://" (any case) at the start: the protocol and its
// default port, and the length of the scheme; 0 for anything else.
int SchemeLength(std::string_view url, char* protocol, int32_t* port);

// Splits what follows the scheme: host part, path, ";type=" of an FTP path,
// user information and port. 0 or ERR_BADURL.
int32_t SplitUrlTarget(std::string_view target, char protocol, int32_t default_port, UrlParts* out);

// The status of an HTTP status line, or the error number of a bad one:
// 1001 no "HTTP/", 1002 no version number, 1003 no blank and status.
int32_t ParseHttpStatusLine(std::string_view line, int32_t* status);

struct HttpHeaderInfo {
  bool has_length = false;
  uint64_t content_length = 0;
  bool chunked = false;
  bool has_location = false;
  std::string location;
};
// Reads one header line into `info`: 0, ERR_HTTPTE for a transfer coding
// other than chunked or identity, or ERR_HTTPERROR (error number 3000) for a
// content length that is not a 64-bit decimal number.
int32_t ParseHttpHeaderLine(std::string_view line, HttpHeaderInfo* info);

// The hexadecimal size at the start of a chunk-size line (blanks first,
// extensions after it ignored); false when there is none or it does not fit
// in 64 bits.
bool ParseChunkSize(std::string_view line, uint64_t* size);

// The leading decimal number of an FTP reply line (0 when none).
int32_t FtpReplyCode(std::string_view line);
// A line that continues a multi-line reply of `code`: 1 it ends the reply,
// 0 it goes on, -1 it carries another reply code.
int FtpContinuationLine(std::string_view line, int32_t code);

// The six numbers of a PASV reply's last line, each 0 to 255; false for
// fewer or more than six or a number above 255.
bool ParsePasvReply(std::string_view line, uint8_t numbers[6]);

// The size a 150 reply announces as "N bytes" near its end; 0 when none.
uint64_t ParseFtpTransferSize(std::string_view line);

}  // namespace ov
