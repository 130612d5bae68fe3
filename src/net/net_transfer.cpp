/*
 * Carries out a script's download or upload over HTTP or FTP and hands the outcome back as script
 * results. NetTransferFile builds one Transfer, whose Run reads the arguments, splits the URL,
 * connects and then goes through either the HTTP or the FTP exchange, looping while HTTP redirects
 * are followed. Received bytes gather in the transfer's sink, which is either memory or the
 * destination file, and the Read functions near the end parse replies and bodies from the
 * connection. The script's stack positions 1 to 4 (URL, options table, callback, userdata) must
 * stay in place throughout, because options, form entries and progress callbacks are read from
 * there. Failures travel back as ERR_ codes, with the error number or text set beforehand where
 * one belongs to the code.
 */
#include "net/net_transfer.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "net/download_destination.h"
#include "net/transfer_forms.h"
#include "os/os_time.h"
#include "runtime/error_arguments.h"
#include "runtime/file_layer.h"
#include "stdlib/checksums.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Changed only by SetBodyMemoryLimitForTesting, where a limit of 0 brings the default back.
size_t g_body_memory_limit = kMaxBodyInMemory;

// The user agent's version numbers and the password of anonymous FTP.
constexpr int kAgentVersion = 6;
constexpr int kAgentRevision = 0;
constexpr char kAnonymousPassword[] = "anonymous@orvella.local";
// Bounds the proxy, posttype and useragent options: 255 bytes pass, 256 give ERR_WRONGUSAGE.
constexpr size_t kOptionTextLimit = 255;
constexpr size_t kFileNameLimit = 1023;

// Waits for one line and leaves it zero-terminated in `buffer`, since a fixed target in line mode
// gets a terminator. Callers can therefore treat the buffer as a C string once this returns 0.
int32_t ReadLine(VMState* L, ConnectionNode* connection, char* buffer, size_t size) {
  return NetReceive(L, connection, RECEIVE_LINE, 0, true, ReceiveTarget{reinterpret_cast<uint8_t*>(buffer), size}, nullptr);
}

int32_t Send(VMState* L, ConnectionNode* connection, std::string_view text) {
  return SendDataChecked(L, connection, text.data(), text.size());
}

// Base64 of "user:password" as HTTP Basic authentication wants it: "a" and "b" form "a:b", which
// becomes "YTpi".
std::string BasicCredentials(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  std::string encoded;
  Base64EncodeAppend({reinterpret_cast<const uint8_t*>(pair.data()), pair.size()}, &encoded);
  return encoded;
}

// The explicit length 3 keeps the zero byte in the searched set; built from the bare literal, the
// view would end before it.
bool HasLineBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

// A string option of the table at index 2 (with its bytes); raises like the
// option readers for another type. Refuses texts above `limit` bytes.
int32_t ReadTextOption(VMState* L, const char* key, size_t limit, std::string* out, bool* found) {
  // A missing option leaves *out and *found untouched and still returns 0, so the defaults the
  // caller put there survive.
  VMPushString(L, key);
  VMGetTable(L, 2);
  if (VMGetType(L, -1) == VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  size_t length = 0;
  const char* text = CheckTableFieldString(L, -1, &length, key);
  // Copied before the pop, because once the value is off the stack nothing here keeps the script's
  // string alive.
  out->assign(text, length);
  VMPop(L, 1);
  *found = true;
  return length > limit ? ERR_WRONGUSAGE : 0;
}

// The state of one transfer. Run fills the options first and then works through `control`, plus
// `data_connection` for FTP; the destructor releases whatever is still held, so the early returns
// need no cleanup of their own.
struct Transfer {
  VMState* L = nullptr;
  bool upload = false;
  // Options.
  int32_t mode = 105;
  std::string file_name;
  bool has_file = false;
  std::string proxy;
  bool silent = false;
  std::string custom_headers;
  bool fail404 = false;
  bool follow_redirects = true;
  std::string post;
  bool has_post = false;
  std::string post_type = "application/x-www-form-urlencoded";
  std::string user_agent;
  std::string data;
  bool has_data = false;
  bool has_callback = false;
  bool has_userdata = false;
  std::string boundary;
  // Resources, released by the destructor.
  FileHandle* source_file = nullptr;  // the upload's `file`
  // -1 means the size is unknown; the FTP upload then reports a progress total of 0.
  int64_t source_size = -1;
  // sink.file is a borrowed pointer to `destination` below, null when the body goes to
  // sink.memory. NetTransferFile clears it after completing the file.
  BodySink sink;
  DownloadDestination destination;  // owns sink.file
  FormEntries forms;
  ConnectionNode* control = nullptr;
  ConnectionNode* data_connection = nullptr;
  // Tells NetTransferFile that the transfer has no body to return, so the script gets no results.
  bool ftp_upload = false;

  ~Transfer() {
    CloseConnections();
    if (source_file) FileClose(source_file);
  }

  // The transfer holds its connections, so that a script callback that
  // closes one leaves no dangling record behind.
  void Drop(ConnectionNode*& node) {
    // Dropping an empty slot does nothing, so CloseConnections can run between redirects, at the
    // end and again in the destructor. The parameter is a reference so that the member itself
    // becomes null.
    if (!node) return;
    // Closing comes before releasing: the hold taken in Connect keeps the record valid until the
    // close is done.
    CloseConnectionNode(L, node);
    ReleaseConnection(L, node);
    node = nullptr;
  }
  void CloseConnections() {
    Drop(data_connection);
    Drop(control);
  }

  int32_t ReadOptions();
  int32_t Run();
  int32_t Connect(const std::string& host, int32_t port, ConnectionNode** out);
  void StartProgress(ConnectionNode* node, int32_t action, uint64_t total);
  // The `file` option names the destination of a download but the source of an upload, hence the
  // test of both.
  bool WritesFile() const { return has_file && !upload; }
  int32_t Http(const UrlParts& origin, const UrlParts& target, bool via_proxy, bool may_redirect,
               std::string* redirect_to);
  int32_t Ftp(const UrlParts& origin, const std::string& user, const std::string& password);
};

// Reads the options table at position 2 and the callback at position 3, both optional. Run must
// have set the default user agent before, as this only overwrites it when the option is present.
int32_t Transfer::ReadOptions() {
  const int top = VMGetTop(L);
  if (top >= 2) {
    CheckArgTable(L, 2);
    int32_t value = mode;
    GetTableIntField(L, 2, "transfermode", &value, nullptr);
    // The two values are the character codes of 'i' (105, binary) and 'a' (97, text), which Ftp
    // turns into the type command.
    if (value != 105 && value != 97) return ERR_WRONGUSAGE;
    mode = value;
    if (int32_t e = ReadTextOption(L, "file", kFileNameLimit, &file_name, &has_file)) return e;
    // Takes the presence flag of options where it does not matter, since their defaults simply
    // stay in place.
    bool found = false;
    if (int32_t e = ReadTextOption(L, "proxy", kOptionTextLimit, &proxy, &found)) return e;
    int32_t flag = 0;
    if (GetTableIntField(L, 2, "silentfail", &flag, nullptr)) silent = flag != 0;
    if (int32_t e = ReadTextOption(L, "customheaders", SIZE_MAX, &custom_headers, &found)) return e;
    if (!upload) {
      flag = 0;
      if (GetTableIntField(L, 2, "fail404", &flag, nullptr)) fail404 = flag != 0;
      // Set to 1 because following redirects is the default, unlike the flags above, which start
      // from 0.
      flag = 1;
      if (GetTableIntField(L, 2, "redirect", &flag, nullptr)) follow_redirects = flag != 0;
      if (int32_t e = ReadTextOption(L, "post", SIZE_MAX, &post, &has_post)) return e;
      if (has_post && post.empty()) return ERR_WRONGUSAGE;
      if (int32_t e = ReadTextOption(L, "posttype", kOptionTextLimit, &post_type, &found)) return e;
      if (int32_t e = ReadTextOption(L, "useragent", kOptionTextLimit, &user_agent, &found)) return e;
    } else {
      if (int32_t e = ReadTextOption(L, "data", SIZE_MAX, &data, &has_data)) return e;
      // An upload has one source, so `data` and `file` exclude each other, and an empty `data` is
      // refused too.
      if (has_data && (data.empty() || has_file)) return ERR_WRONGUSAGE;
    }
  }
  // The source is opened before any connection is made, so an unreadable file fails without the
  // server being contacted.
  if (upload && !has_data && has_file) {
    source_file = FileOpen(file_name.c_str(), FILEMODE_READ, nullptr);
    if (!source_file) {
      SetErrorString(file_name.c_str());
      return ERR_READFILE;
    }
    const int64_t size = FileSize64(source_file);
    source_size = size == -1 ? -1 : size;
  }
  if (top >= 3) {
    CheckArgFunction(L, 3);
    has_callback = true;
    has_userdata = top >= 4;
  }
  return 0;
}

int32_t Transfer::Connect(const std::string& host, int32_t port, ConnectionNode** out) {
  if (int32_t e = NetConnectTCP(L, NewObjectID{0, true}, host.c_str(), port, out)) return e;
  // Takes the hold that Drop gives back; every connection stored in the transfer has to come
  // through here to keep the two balanced.
  HoldConnection(*out);
  (*out)->data_pending = 1;
  (*out)->closed = 1;
  return 0;
}

// Prepares the node for the progress callback and restarts its count at zero. A total of 0 stands
// for an unknown size; ReadHttpBody may put a better total in later.
void Transfer::StartProgress(ConnectionNode* node, int32_t action, uint64_t total) {
  node->progress_callback = has_callback ? 1 : 0;
  node->progress_userdata = has_userdata ? 1 : 0;
  node->progress_action = action;
  node->progress_count = 0;
  node->progress_total = total;
}

// A Location resolved against the URL it came from: absolute URLs as they
// are, an absolute path on the same origin.
std::string ResolveLocation(const std::string& location, const std::string& current) {
  // A location starting with "//" names a host and so is not treated as a path on the same origin.
  if (location.empty() || location[0] != '/' || (location.size() > 1 && location[1] == '/')) return location;
  char protocol;
  int32_t port;
  const size_t scheme = static_cast<size_t>(SchemeLength(current, &protocol, &port));
  const size_t slash = current.find('/', scheme);
  return current.substr(0, slash) + location;
}

// Runs one request and its response on `control`. A return of 0 has two meanings: with
// *redirect_to filled the caller must go round again, with it empty the body has been received.
// `target` is the proxy when via_proxy is set and otherwise equals `origin`.
int32_t Transfer::Http(const UrlParts& origin, const UrlParts& target, bool via_proxy, bool may_redirect,
                       std::string* redirect_to) {
  redirect_to->clear();
  const bool posting = has_post || upload;
  // A proxy needs the absolute URL in the request line to know where to go, while a server is
  // given only the path.
  std::string request = std::string(posting ? "POST" : "GET") + " " +
                        (via_proxy ? "http://" + origin.host_port + origin.path : origin.path) + " HTTP/1.1\r\n";
  request += custom_headers;
  // "Connection: close" has the server end the connection after its response, which is what ends a
  // body sent without a length. TE is listed there because it applies to this one hop only.
  request += "TE: trailers\r\nConnection: close, TE\r\nHost: " + (via_proxy ? origin.host_port : origin.host) +
             "\r\nUser-Agent: " + user_agent + "\r\n";
  if (origin.has_user) request += "Authorization: Basic " + BasicCredentials(origin.user, origin.password) + "\r\n";
  // Without a proxy `target` is a copy of `origin`, so testing has_user alone would send the
  // server's credentials a second time under the proxy's header.
  if (via_proxy && target.has_user) {
    request += "Proxy-Authorization: Basic " + BasicCredentials(target.user, target.password) + "\r\n";
  }
  uint64_t body_length = 0;
  if (posting) {
    // The length is announced before the body goes out, so BodyLength has to agree byte for byte
    // with what SendBody sends for the same boundary.
    body_length = upload ? forms.BodyLength(boundary) : post.size();
    // The header names the boundary without its first two dashes, because the multipart format
    // puts "--" before the boundary at each delimiter. SendBody gets the full text.
    const std::string type = upload ? "multipart/form-data; boundary=" + boundary.substr(2) : post_type;
    char length_text[32];
    std::snprintf(length_text, sizeof length_text, "%llu", static_cast<unsigned long long>(body_length));
    request += "Content-Type: " + type + "\r\nContent-Length: " + length_text + "\r\n";
  }
  request += "\r\n";
  if (int32_t e = Send(L, control, request)) return e;
  if (has_post) {
    if (int32_t e = Send(L, control, post)) return e;
  } else if (upload) {
    StartProgress(control, 0, body_length);
    const int32_t e = forms.SendBody(L, control, boundary);
    // Switched off so that the callback does not run while the status and header lines are read.
    control->progress_callback = 0;
    if (e) return e;
  }

  int32_t status = 0;
  if (int32_t e = ReadHttpStatus(L, control, &status)) return e;
  HttpHeaderInfo info;
  // A 100 response is only interim: its headers are read up to the blank line and the next status
  // line is the one that may count.
  while (status == 100) {
    if (int32_t e = ReadHttpHeaders(L, control, &info)) return e;
    if (int32_t e = ReadHttpStatus(L, control, &status)) return e;
  }
  // With credentials in the URL a 401 goes on like other responses, and its body is delivered.
  if (status == 401 && !origin.has_user) return ERR_REQAUTH;
  if (status == 404 && fail404) {
    SetErrorString(UnescapeUrl(origin.path).c_str());
    return ERR_FILENOTFOUND;
  }
  // Clears what the headers of an interim response left behind, so that a length or location from
  // there cannot apply to the final one.
  info = HttpHeaderInfo{};
  if (int32_t e = ReadHttpHeaders(L, control, &info)) return e;
  // When may_redirect is false, a 301 or 302 falls through and its own body is delivered.
  if (info.has_location && (status == 301 || status == 302) && may_redirect) {
    *redirect_to = info.location;
    return 0;
  }
  // These statuses carry no body to read. The status itself becomes the error number, so a 204
  // reports ERR_HTTPERROR with 204.
  if (status == 204 || status == 304 || (status >= 100 && status <= 199)) {
    SetErrorNumber(status);
    return ERR_HTTPERROR;
  }
  StartProgress(control, upload ? 1 : 0, 0);
  return ReadHttpBody(L, control, info, &sink, has_callback);
}

int32_t FtpExpect2xx(int32_t code) {
  if (code >= 200 && code <= 299) return 0;
  SetErrorNumber(0);
  return ERR_FTPERROR;
}

// Goes through greeting, login, passive mode, transfer type and the transfer itself on an already
// connected `control`. Each command's reply must be read before the next command is sent, or later
// replies would be matched to the wrong command.
int32_t Transfer::Ftp(const UrlParts& origin, const std::string& user, const std::string& password) {
  int32_t code = 0;
  std::string text;
  if (int32_t e = ReadFtpReply(L, control, &code, nullptr)) return e;
  // A 1xx greeting says the server will be ready later; the real greeting follows as a second
  // reply.
  if (code >= 100 && code <= 199) {
    if (int32_t e = ReadFtpReply(L, control, &code, nullptr)) return e;
  }
  if (int32_t e = FtpExpect2xx(code)) return e;

  if (int32_t e = Send(L, control, "user " + user + "\r\n")) return e;
  if (int32_t e = ReadFtpReply(L, control, &code, nullptr)) return e;
  // 331 asks for a password. A server that accepts the user name alone answers 2xx at once, and
  // "pass" is then not sent.
  if (code == 331) {
    if (int32_t e = Send(L, control, "pass " + password + "\r\n")) return e;
    if (int32_t e = ReadFtpReply(L, control, &code, nullptr)) return e;
    if (code == 530) return ERR_FTPAUTH;
  }
  if (int32_t e = FtpExpect2xx(code)) return e;

  if (int32_t e = Send(L, control, "pasv\r\n")) return e;
  if (int32_t e = ReadFtpReply(L, control, &code, &text)) return e;
  if (int32_t e = FtpExpect2xx(code)) return e;
  uint8_t numbers[6];
  // The last two of the six numbers are the high and low byte of the port: 19 and 137 give 19 *
  // 256 + 137 = 5001. Port 0 doubles as the mark of an unreadable reply.
  const int32_t data_port = ParsePasvReply(text, numbers) ? numbers[4] * 256 + numbers[5] : 0;
  if (data_port == 0) {
    SetErrorNumber(2);
    return ERR_FTPERROR;
  }
  // The data connection goes to the server the control connection talks
  // to, whatever address the reply names: a server must not be able to aim
  // the transfer at another host.
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  if (getpeername(control->tcp->socket, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    SetErrorString(GetSocketErrorText(errno));
    return ERR_SOCKET;
  }
  char peer_text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
  // In passive mode the server listens and the client connects, so this comes before the command
  // that starts the transfer.
  if (int32_t e = Connect(peer_text, data_port, &data_connection)) return e;

  char type_command[16];
  std::snprintf(type_command, sizeof type_command, "type %c\r\n", mode == 97 ? 'a' : 'i');
  if (int32_t e = Send(L, control, type_command)) return e;
  if (int32_t e = ReadFtpReply(L, control, &code, nullptr)) return e;
  if (code != 200) {
    SetErrorNumber(0);
    return ERR_FTPERROR;
  }

  const std::string path = UnescapeUrl(origin.path);
  // The path goes out unescaped, which relies on Run having refused paths whose unescaped form
  // holds a line break.
  if (int32_t e = Send(L, control, std::string(upload ? "stor " : "retr ") + path + "\r\n")) return e;
  if (int32_t e = ReadFtpReply(L, control, &code, &text)) return e;
  if (code == 550) {
    SetErrorString(path.c_str());
    return upload ? ERR_UPLOADFORBIDDEN : ERR_FILENOTFOUND;
  }
  // 1xx means the transfer is starting and a final reply will follow; 2xx means there is no
  // further reply to wait for.
  if (code < 100 || code > 299) {
    SetErrorNumber(0);
    return ERR_FTPERROR;
  }
  if (upload) {
    StartProgress(data_connection, 0, has_data ? 0 : static_cast<uint64_t>(source_size < 0 ? 0 : source_size));
    if (int32_t e = SendBlockOrFile(L, data_connection, data.data(), data.size(), source_file, -1)) return e;
  } else {
    // Only a 150 reply is searched for a size. With 0 the check for a short transfer below can
    // never fail.
    const uint64_t announced = code == 150 ? ParseFtpTransferSize(text) : 0;
    StartProgress(data_connection, 0, announced);
    sink.memory.step = 8192;
    ReceiveTarget target;
    if (sink.file) {
      target.file = sink.file;
    } else {
      target.growing = &sink.memory;
    }
    uint64_t got = 0;
    const int32_t e = NetReceive(L, data_connection, RECEIVE_ALL, 0, true, target, &got);
    sink.received += got;
    // A server that closes at once sends an empty file.
    if (e != 0 && !(e == ERR_RECVCLOSED && got == 0)) return e;
    // The close of the data connection ends the file, but not before the
    // size the server announced: a transfer that breaks off ends short.
    if (got < announced) return ERR_RECVCLOSED;
  }
  // Closing the data connection marks the end of an uploaded file, so it must come before the wait
  // for the final reply; the server would otherwise keep waiting for more data.
  Drop(data_connection);
  if (code >= 100 && code <= 199) {
    if (int32_t e = ReadFtpReply(L, control, &code, nullptr)) return e;
    if (int32_t e = FtpExpect2xx(code)) return e;
  }
  size_t sent = 0;
  int32_t ignored = 0;
  // The transfer has already succeeded here, so a failure to send "quit" is ignored.
  SendAll(L, control, "quit\r\n", 6, &sent, &ignored);
  return 0;
}

int32_t Transfer::Run() {
  size_t url_length = 0;
  const char* script_url = CheckArgString(L, 1, &url_length);
  const double started = OSGetTimeSeconds();
  if (int32_t e = InitSocketLayerOnce()) return e;
  char agent[32];
  std::snprintf(agent, sizeof agent, "Orvella %d.%d", kAgentVersion, kAgentRevision);
  // Set before ReadOptions so that the useragent option can replace it.
  user_agent = agent;
  if (int32_t e = ReadOptions()) return e;
  const auto seconds = static_cast<unsigned long>(started);
  const auto micros = static_cast<unsigned long>((started - static_cast<double>(seconds)) * 1e6);
  char boundary_text[64];
  // The start time makes the boundary differ between transfers: 1.5 seconds gives 1 and 500000
  // microseconds, so the text ends in "000000010007a120".
  std::snprintf(boundary_text, sizeof boundary_text, "-----------Orvella%.8lx%.8lx", seconds, micros);
  boundary = boundary_text;

  std::string url = EscapeUrl(std::string_view(script_url, url_length));
  // Each round is one request. FTP returns from inside the loop; HTTP comes round again only with
  // a location. After kMaxRedirects redirects, Http is told not to follow another, so the next
  // redirect response is delivered as it is.
  for (int redirects = 0;; ++redirects) {
    char protocol = 0;
    int32_t default_port = 0;
    const int scheme = SchemeLength(url, &protocol, &default_port);
    if (scheme == 0) return ERR_UNKPROTOCOL;
    if (upload && protocol == PROTOCOL_HTTP && has_data) return ERR_WRONGUSAGE;
    UrlParts origin;
    if (int32_t e = SplitUrlTarget(std::string_view(url).substr(static_cast<size_t>(scheme)), protocol, default_port,
                                   &origin)) {
      return e;
    }
    UrlParts target = origin;
    const bool via_proxy = !proxy.empty();
    if (via_proxy) {
      char proxy_protocol = 0;
      int32_t proxy_port = 0;
      if (protocol != PROTOCOL_HTTP || SchemeLength(proxy, &proxy_protocol, &proxy_port) != 7) return ERR_WRONGUSAGE;
      if (int32_t e = SplitUrlTarget(EscapeUrl(proxy).substr(7), PROTOCOL_HTTP, 80, &target)) return e;
    }
    if (protocol == PROTOCOL_FTP) {
      // FTP commands carry the path and the credentials as they are, so a
      // line break must not reach the control connection.
      if (HasLineBreak(UnescapeUrl(origin.path)) || HasLineBreak(origin.user) || HasLineBreak(origin.password)) {
        return ERR_BADURL;
      }
      // A type given in the URL overrides the transfermode option.
      if (origin.ftp_type) mode = origin.ftp_type == 'a' ? 97 : 105;
    }
    if (upload && protocol == PROTOCOL_HTTP) {
      // A redirected round reads the form again, so the entries of the round before are freed
      // first.
      forms.Free();
      if (int32_t e = forms.Read(L, 2)) return e;
    }
    ftp_upload = upload && protocol == PROTOCOL_FTP;
    // Opened once, in the first round, and before connecting; later rounds find sink.file set and
    // go on using the same destination.
    if (WritesFile() && !sink.file) {
      if (int32_t e = destination.Open(file_name)) return e;
      sink.file = &destination;
    }
    if (int32_t e = Connect(target.host, target.port, &control)) return e;
    if (protocol == PROTOCOL_FTP) {
      return Ftp(origin, origin.has_user ? origin.user : "anonymous",
                 origin.has_user ? origin.password : kAnonymousPassword);
    }
    std::string location;
    if (int32_t e = Http(origin, target, via_proxy, follow_redirects && redirects < kMaxRedirects, &location)) {
      return e;
    }
    if (location.empty()) return 0;
    // The next Connect stores its node in `control`, so the old one has to be dropped first or its
    // hold would be lost.
    CloseConnections();
    url = EscapeUrl(ResolveLocation(location, url), true);
  }
}

}  // namespace

size_t BodyMemoryLimit() { return g_body_memory_limit; }

void SetBodyMemoryLimitForTesting(size_t limit) { g_body_memory_limit = limit != 0 ? limit : kMaxBodyInMemory; }

// The parser returns 0 for a usable status line and otherwise the error number to report with
// ERR_HTTPERROR.
int32_t ReadHttpStatus(VMState* L, ConnectionNode* connection, int32_t* status) {
  char line[kReplyLineSize];
  if (int32_t e = ReadLine(L, connection, line, sizeof line)) return e;
  const int32_t number = ParseHttpStatusLine(line, status);
  if (number == 0) return 0;
  SetErrorNumber(number);
  return ERR_HTTPERROR;
}

int32_t ReadHttpHeaders(VMState* L, ConnectionNode* connection, HttpHeaderInfo* info) {
  std::vector<char> line(kHeaderLineSize);
  for (;;) {
    if (int32_t e = ReadLine(L, connection, line.data(), line.size())) return e;
    // The blank line ends the headers, leaving the connection at the first byte of the body. *info
    // collects across lines, so callers pass a fresh one for a new response.
    if (line[0] == '\0') return 0;
    const int32_t e = ParseHttpHeaderLine(line.data(), info);
    if (e == ERR_HTTPERROR) SetErrorNumber(3000);
    if (e) return e;
  }
}

// Reads one whole reply, which may span several lines: "220-Hello" opens one that lasts until
// FtpContinuationLine reports its last line. *text, if wanted, receives that last line only.
int32_t ReadFtpReply(VMState* L, ConnectionNode* connection, int32_t* code, std::string* text) {
  char line[kReplyLineSize];
  if (int32_t e = ReadLine(L, connection, line, sizeof line)) return e;
  *code = FtpReplyCode(line);
  // The length test comes first because a shorter line ends before index 3.
  if (std::strlen(line) >= 4 && line[3] == '-') {
    for (;;) {
      if (int32_t e = ReadLine(L, connection, line, sizeof line)) return e;
      const int state = FtpContinuationLine(line, *code);
      if (state < 0) {
        SetErrorNumber(1);
        return ERR_FTPERROR;
      }
      if (state > 0) break;
    }
  }
  if (text) *text = line;
  return 0;
}

// Receives the body by whichever framing the headers gave: chunks, a length, or the close of the
// connection. Bytes are added to sink->received even when a receive fails, so a stopped transfer
// still has a correct count.
int32_t ReadHttpBody(VMState* L, ConnectionNode* connection, const HttpHeaderInfo& info, BodySink* sink,
                     bool progress) {
  ReceiveTarget target;
  if (sink->file) {
    target.file = sink->file;
  } else {
    target.growing = &sink->memory;
  }
  uint64_t got = 0;
  int32_t error = 0;
  // A damaged chunk framing; its error number is that of a bad chunk size.
  auto damaged = [] {
    SetErrorNumber(3000);
    return ERR_HTTPERROR;
  };
  // Chunked framing goes before a Content-Length, which HTTP/1.1 then
  // ignores: the length would hand the framing over as the body.
  if (info.chunked) {
    sink->memory.step = 8192;
    char line[kReplyLineSize];
    uint8_t chunk_end[2];
    for (;;) {
      // Off for the size lines, so that progress is reported for body bytes only.
      connection->progress_callback = 0;
      if ((error = ReadLine(L, connection, line, sizeof line)) != 0) break;
      uint64_t size = 0;
      if (!ParseChunkSize(line, &size)) {
        error = damaged();
        break;
      }
      // A zero size marks the last chunk. Trailers after it stay unread, which does no harm as the
      // connection is not used for another request.
      if (size == 0) break;
      // Written as a subtraction because used + size could overflow for a huge announced size.
      // With a limit of 100 and 60 used, a chunk of 50 exceeds the 40 left and is refused before
      // its data is read.
      if (!sink->file && size > sink->memory.limit - sink->memory.used) {
        error = ERR_MEM;
        break;
      }
      connection->progress_callback = progress;
      error = NetReceive(L, connection, RECEIVE_BYTES, size, true, target, &got);
      sink->received += got;
      connection->progress_callback = 0;
      if (error) break;
      // Each chunk's data is followed by CR LF, which must be consumed here or the next size line
      // would be read as empty.
      error = NetReceive(L, connection, RECEIVE_BYTES, 2, true, ReceiveTarget{chunk_end, sizeof chunk_end}, nullptr);
      if (error) break;
      if (chunk_end[0] != '\r' || chunk_end[1] != '\n') {
        error = damaged();
        break;
      }
    }
  } else if (info.has_length) {
    if (info.content_length > 0) {
      if (!sink->file && info.content_length > sink->memory.limit - sink->memory.used) return ERR_MEM;
      connection->progress_total = info.content_length;
      connection->progress_callback = progress;
      error = NetReceive(L, connection, RECEIVE_BYTES, info.content_length, true, target, &got);
      sink->received += got;
    }
  } else {
    sink->memory.step = 16384;
    connection->progress_total = 16384;
    connection->progress_callback = progress;
    error = NetReceive(L, connection, RECEIVE_ALL, 0, true, target, &got);
    sink->received += got;
  }
  connection->progress_callback = 0;
  return error;
}

// Returns the number of results pushed, or an ERR_ code. A download or HTTP upload gives a string
// and a byte count, an FTP upload gives nothing, and a failure with `silentfail` gives the message
// and -1.
int32_t NetTransferFile(VMState* L, bool upload) {
  Transfer transfer;
  transfer.L = L;
  transfer.upload = upload;
  int32_t error = transfer.Run();
  // A progress callback that stopped the transfer keeps what came so far.
  if (error == ERR_USERABORT && !AbortFlag) error = 0;
  // Only a complete body replaces the file; the destination's destructor
  // removes one that is not.
  if (transfer.sink.file && error == 0) error = transfer.destination.Complete();
  transfer.sink.file = nullptr;
  transfer.CloseConnections();
  if (error != 0) {
    // `silentfail` does not cover ERR_USERABORT, so a program being aborted is not held up by a
    // script that ignores transfer errors.
    if (!transfer.silent || error == ERR_USERABORT) return error;
    char message[kErrorTextSize];
    GetErrorText(error, message, sizeof message);
    VMPushString(L, message);
    VMPushNumber(L, -1);
    return 2;
  }
  if (transfer.ftp_upload) return 0;
  // A download to a file returns an empty string with the number of bytes written. An empty body
  // takes the same way, since the buffer's data pointer may still be null.
  if (transfer.WritesFile() || transfer.sink.memory.used == 0) {
    VMPushLiteral(L, "");
  } else {
    VMPushLString(L, reinterpret_cast<const char*>(transfer.sink.memory.data), transfer.sink.memory.used);
  }
  VMPushNumber(L, static_cast<double>(transfer.WritesFile() ? transfer.sink.received : transfer.sink.memory.used));
  return 2;
}

}  // namespace ov
