/*
 * Takes apart and builds the text that HTTP and FTP transfers exchange, keeping no state between
 * calls. A URL goes through the scheme check first, and what follows the scheme is then split into
 * host, port, path and login. Server lines are parsed one at a time; header lines add to a record
 * that the caller passes in again for each line. The number parsers stop at the first character
 * that is no digit and refuse overflow, leaving their callers to judge ranges and what follows.
 */
#include "net/transfer_text.h"

#include <cstring>

#include "runtime/char_table.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ToUpperChar(static_cast<uint8_t>(text[i])) != ToUpperChar(static_cast<uint8_t>(prefix[i]))) return false;
  }
  return true;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// A run of decimal digits at the start of `text` into *value; false when
// there is none or it does not fit in 64 bits. *length gets the run's length.
bool ParseDecimal64(std::string_view text, uint64_t* value, size_t* length) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests for overflow before it happens: after 1844674407370955161 a digit 5 still fits and
    // gives the 64-bit maximum, while a 6 is refused. The outputs are then left unset.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  *length = i;
  return i > 0;
}

// Only the characters between 0x21 and 0x7A need listing, as EscapeUrl tests the rest by range.
// Separators such as "/", ":", "?" and "&" are absent, so a whole URL keeps its structure.
constexpr std::string_view kEscaped = "\"<>%\\^[]`+$,";

}  // namespace

std::string EscapeUrl(std::string_view url, bool keep_escapes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(url.size() * 3);
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<uint8_t>(url[i]);
    // Only the "%" needs this exception, since its two digits pass as ordinary characters. "a
    // b%20" becomes "a%20b%20" with keep_escapes and "a%20b%2520" without.
    const bool kept_escape = keep_escapes && c == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 &&
                             HexValue(url[i + 2]) >= 0;
    if (!kept_escape && (c <= 0x20 || c >= 0x7B || kEscaped.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnescapeUrl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The result is not scanned again: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

int SchemeLength(std::string_view url, char* protocol, int32_t* port) {
  if (StartsNoCase(url, "http://")) {
    *protocol = PROTOCOL_HTTP;
    *port = 80;
    return 7;
  }
  if (StartsNoCase(url, "ftp://")) {
    *protocol = PROTOCOL_FTP;
    *port = 21;
    return 6;
  }
  return 0;
}

int32_t SplitUrlTarget(std::string_view target, char protocol, int32_t default_port, UrlParts* out) {
  *out = UrlParts{};
  out->protocol = protocol;
  // The path is cut off first, so that an "@" or ":" in it is not taken for a login or a port.
  const size_t slash = target.find('/');
  std::string_view host_part = target.substr(0, slash);
  out->path = slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
  if (protocol == PROTOCOL_FTP && out->path.size() >= 8) {
    // The suffix is 7 characters, ";type=" and a letter: "/pub/a;type=I" leaves "/pub/a" and 'i'.
    const std::string_view tail = std::string_view(out->path).substr(out->path.size() - 7);
    if (StartsNoCase(tail, ";type=")) {
      const char letter = static_cast<char>(ToUpperChar(static_cast<uint8_t>(tail[6])));
      if (letter != 'A' && letter != 'I') return ERR_BADURL;
      out->ftp_type = letter == 'A' ? 'a' : 'i';
      out->path.resize(out->path.size() - 7);
    }
  }
  // The last "@" ends the login and the first ":" in it ends the user, so "u:p@q@h" gives password
  // "p@q" and host "h". Unescaping comes after the split, so an escaped separator does not split
  // anything.
  const size_t at = host_part.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = host_part.substr(0, at);
    const size_t colon = info.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= info.size()) return ERR_BADURL;
    out->has_user = true;
    out->user = UnescapeUrl(info.substr(0, colon));
    out->password = UnescapeUrl(info.substr(colon + 1));
    host_part = host_part.substr(at + 1);
  }
  out->host_port = std::string(host_part);
  out->port = default_port;
  const size_t colon = host_part.find(':');
  if (colon != std::string_view::npos) {
    uint64_t port = 0;
    size_t length = 0;
    if (!ParseDecimal64(host_part.substr(colon + 1), &port, &length) || port < 1 || port > 65535) return ERR_BADURL;
    out->port = static_cast<int32_t>(port);
    host_part = host_part.substr(0, colon);
  }
  // Checked after the port is removed, so ":80" is refused too.
  if (host_part.empty()) return ERR_BADURL;
  out->host = std::string(host_part);
  return 0;
}

int32_t ParseHttpStatusLine(std::string_view line, int32_t* status) {
  *status = 0;
  if (!StartsNoCase(line, "HTTP/")) return 1001;
  size_t i = 5;
  if (i >= line.size() || !IsDigit(line[i])) return 1002;
  while (i < line.size() && IsDigit(line[i])) ++i;
  // The minor version is optional: "HTTP/2 204" is accepted like "HTTP/1.1 204".
  if (i < line.size() && line[i] == '.') {
    ++i;
    while (i < line.size() && IsDigit(line[i])) ++i;
  }
  if (i >= line.size() || line[i] != ' ') return 1003;
  uint64_t value = 0;
  size_t length = 0;
  if (!ParseDecimal64(line.substr(i + 1), &value, &length) || value > 999) return 1003;
  *status = static_cast<int32_t>(value);
  return 0;
}

int32_t ParseHttpHeaderLine(std::string_view line, HttpHeaderInfo* info) {
  if (StartsNoCase(line, "content-length: ")) {
    std::string_view value = SkipBlanks(line.substr(16));
    uint64_t length = 0;
    size_t digits = 0;
    // Only blanks may follow the number, so "12, 12" is refused. So is a carriage return: the line
    // must come without its ending.
    if (!ParseDecimal64(value, &length, &digits) || !SkipBlanks(value.substr(digits)).empty()) {
      return ERR_HTTPERROR;
    }
    info->has_length = true;
    info->content_length = length;
  } else if (StartsNoCase(line, "transfer-encoding: ")) {
    const std::string_view value = SkipBlanks(line.substr(19));
    if (StartsNoCase(value, "chunked")) {
      info->chunked = true;
    } else if (!StartsNoCase(value, "identity")) {
      return ERR_HTTPTE;
    }
  } else if (StartsNoCase(line, "location: ")) {
    info->has_location = true;
    info->location = std::string(SkipBlanks(line.substr(10)));
  }
  return 0;
}

bool ParseChunkSize(std::string_view line, uint64_t* size) {
  line = SkipBlanks(line);
  uint64_t v = 0;
  size_t i = 0;
  for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
    // A set bit among the top four would be lost by the shift. Sixteen digits "f" still fit; a
    // seventeenth is refused.
    if (v >> 60) return false;
    v = (v << 4) | static_cast<uint64_t>(HexValue(line[i]));
  }
  *size = v;
  return i > 0;
}

int32_t FtpReplyCode(std::string_view line) {
  int32_t code = 0;
  // Nine digits at most, as 999999999 still fits in 32 bits.
  for (size_t i = 0; i < line.size() && i < 9 && IsDigit(line[i]); ++i) code = code * 10 + (line[i] - '0');
  return code;
}

int FtpContinuationLine(std::string_view line, int32_t code) {
  // For code 226, "226 done" ends the reply, "226-more" goes on, "550 no" is a mismatch, and "2260
  // files" counts as text because no blank or dash follows the third digit.
  const bool numbered = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                        (line.size() == 3 || line[3] == ' ' || line[3] == '-');
  if (!numbered) return 0;  // text inside the reply
  if (FtpReplyCode(line.substr(0, 3)) != code) return -1;
  return (line.size() == 3 || line[3] == ' ') ? 1 : 0;
}

bool ParsePasvReply(std::string_view line, uint8_t numbers[6]) {
  int found = 0;
  size_t i = 4;
  while (i < line.size()) {
    while (i < line.size() && !IsDigit(line[i])) ++i;
    if (i >= line.size()) break;
    uint64_t value = 0;
    size_t length = 0;
    // The count is tested before the store, so a seventh number fails instead of running past the
    // array. Numbers already stored stay there on failure.
    if (!ParseDecimal64(line.substr(i), &value, &length) || value > 255 || found == 6) return false;
    numbers[found++] = static_cast<uint8_t>(value);
    const size_t comma = line.find(',', i + length);
    if (comma == std::string_view::npos) break;
    i = comma + 1;
  }
  return found == 6;
}

uint64_t ParseFtpTransferSize(std::string_view line) {
  if (line.size() < 5) return 0;
  // Searches backwards for the last number, never into the first four characters, which hold the
  // reply code. "150 Opening f (1234 bytes)" gives 1234; with another number after "bytes" the
  // result is 0.
  size_t end = line.size();
  while (end > 4 && !IsDigit(line[end - 1])) --end;
  if (end <= 4) return 0;
  size_t begin = end;
  while (begin > 4 && IsDigit(line[begin - 1])) --begin;
  if (!StartsNoCase(line.substr(end), " bytes")) return 0;
  uint64_t size = 0;
  size_t length = 0;
  return ParseDecimal64(line.substr(begin, end - begin), &size, &length) ? size : 0;
}

}  // namespace ov
