// DownloadFile and UploadFile against crafted server replies: body framings,
// status lines, hostile sizes and PASV replies, the exact requests, and
// downloads into files that break off.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "net/net_transfer.h"
#include "net/transfer_forms.h"
#include "os/file_replacement.h"
#include "net_test_support.h"
#include "netfixture/net_servers.h"
#include "netfixture/scripted_server.h"
#include "runtime/error_arguments.h"
#include "stdlib/checksums.h"

namespace ov::test {
namespace {

using testnet::PeerConnection;
using testnet::ScriptedServer;

// Reads a request's head; answers its lines (the request line first).
std::vector<std::string> ReadHead(PeerConnection& peer) {
  std::vector<std::string> lines;
  std::string line;
  while (peer.ReadLine(&line) && !line.empty()) lines.push_back(line);
  return lines;
}

std::string Header(const std::vector<std::string>& head, const std::string& name) {
  for (const std::string& line : head) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return "<none>";
}

ScriptedServer::Script Reply(std::string reply) {
  return [reply](PeerConnection& peer) {
    ReadHead(peer);
    peer.Send(reply);
  };
}

std::string Url(const ScriptedServer& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

class TransferTest : public NetTest {};

TEST_F(TransferTest, BodyFramings) {
  struct Case {
    const char* name;
    std::string reply;
    std::string body;
  } cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunked with a length too",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n",
       "helloabc"},
      {"chunks with extensions", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde"},
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbodyEXTRA", "body"},
      {"close-delimited", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end"},
      {"empty with a length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      {"after 100 Continue", "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "ok"},
      {"404 page without fail404", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", "missing"},
      {"500 page", "HTTP/1.1 500 Oops\r\n\r\nbroken", "broken"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(Reply(c.reply));
    ASSERT_EQ(Call("DownloadFile", {Url(server, "/x")}), 0) << c.name;
    EXPECT_EQ(Text(1), c.body) << c.name;
    EXPECT_EQ(Number(2), static_cast<double>(c.body.size())) << c.name;
  }
}

TEST_F(TransferTest, BadRepliesAreErrors) {
  struct Case {
    const char* name;
    std::string reply;
    int32_t error;
    int32_t number;  // the error number of the message, -1 not checked
  } cases[] = {
      {"not HTTP", "ICY 200 OK\r\n\r\n", ERR_HTTPERROR, 1001},
      {"no version", "HTTP/ 200 OK\r\n\r\n", ERR_HTTPERROR, 1002},
      {"no status", "HTTP/1.1\r\n\r\n", ERR_HTTPERROR, 1003},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", ERR_HTTPERROR, 204},
      {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", ERR_HTTPERROR, 304},
      {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", ERR_HTTPTE, -1},
      {"chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ERR_HTTPERROR,
       3000},
      {"chunk not ended by CR LF",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXY3\r\nabc\r\n0\r\n\r\n", ERR_HTTPERROR,
       3000},
      {"chunk size beyond 64 bits",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1FFFFFFFFFFFFFFFF\r\n", ERR_HTTPERROR, 3000},
      {"chunk size beyond memory", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF0\r\nab",
       ERR_MEM, -1},
      {"length beyond memory", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nab", ERR_MEM, -1},
      {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", ERR_HTTPERROR,
       3000},
      {"closed before the body", "HTTP/1.0 200 OK\r\n\r\n", ERR_RECVCLOSED, -1},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-", ERR_RECVCLOSED, -1},
      {"short sized body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", ERR_RECVCLOSED, -1},
      {"header line beyond its buffer", "HTTP/1.1 200 OK\r\nX: " + std::string(40000, 'a') + "\r\n\r\n", ERR_MEM, -1},
  };
  for (const Case& c : cases) {
    ScriptedServer server(Reply(c.reply));
    EXPECT_EQ(Call("DownloadFile", {Url(server, "/x")}), c.error) << c.name;
    if (c.number >= 0) {
      EXPECT_EQ(GetErrorArgumentNumber(), c.number) << c.name;
    }
  }
}

TEST_F(TransferTest, RequestLineHostAndCredentials) {
  ScriptedServer server([&server](PeerConnection& peer) {
    for (const std::string& line : ReadHead(peer)) server.Note(line);
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string url = "http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/a b";
  ASSERT_EQ(Call("DownloadFile", {url, Options({{"customheaders", std::string("X-One: 1\r\n")}})}), 0);
  ASSERT_TRUE(server.WaitForScripts(1));
  const std::vector<std::string> head = server.notes();
  ASSERT_GE(head.size(), 6u);
  EXPECT_EQ(head[0], "GET /a%20b HTTP/1.1");
  EXPECT_EQ(Header(head, "X-One"), "1");
  EXPECT_EQ(Header(head, "TE"), "trailers");
  EXPECT_EQ(Header(head, "Connection"), "close, TE");
  EXPECT_EQ(Header(head, "Host"), "127.0.0.1");
  EXPECT_EQ(Header(head, "User-Agent"), "Orvella 6.0");
  EXPECT_EQ(Header(head, "Authorization"), "Basic dTpw");
  EXPECT_EQ(Header(head, "Proxy-Authorization"), "<none>");
}

TEST_F(TransferTest, ProxyGetsItsOwnCredentialsAndNoOriginUserInfo) {
  ScriptedServer proxy([&proxy](PeerConnection& peer) {
    for (const std::string& line : ReadHead(peer)) proxy.Note(line);
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string via = "http://pu:pp@127.0.0.1:" + std::to_string(proxy.port());
  ASSERT_EQ(Call("DownloadFile", {std::string("http://u:p@origin.invalid:8080/x y"), Options({{"proxy", via}})}), 0);
  ASSERT_TRUE(proxy.WaitForScripts(1));
  const std::vector<std::string> head = proxy.notes();
  ASSERT_FALSE(head.empty());
  EXPECT_EQ(head[0], "GET http://origin.invalid:8080/x%20y HTTP/1.1");
  EXPECT_EQ(Header(head, "Host"), "origin.invalid:8080");
  EXPECT_EQ(Header(head, "Authorization"), "Basic dTpw");
  EXPECT_EQ(Header(head, "Proxy-Authorization"), "Basic cHU6cHA=");

  EXPECT_EQ(Call("DownloadFile", {std::string("ftp://h/x"), Options({{"proxy", via}})}), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("DownloadFile", {std::string("http://h/x"), Options({{"proxy", std::string("ftp://p")}})}),
            ERR_WRONGUSAGE);
}

TEST_F(TransferTest, PostSendsExactlyItsLength) {
  ScriptedServer server([&server](PeerConnection& peer) {
    const std::vector<std::string> head = ReadHead(peer);
    server.Note(head[0]);
    server.Note(Header(head, "Content-Type"));
    std::string body;
    peer.ReadBytes(std::stoul(Header(head, "Content-Length")), &body);
    server.Note(body);
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    shutdown(peer.fd(), SHUT_WR);
    server.Note("after:" + peer.ReadToEnd());
  });
  ASSERT_EQ(Call("DownloadFile", {Url(server, "/form"), Options({{"post", std::string("a=1&b=2")}})}), 0);
  EXPECT_EQ(Text(1), "done");
  ASSERT_TRUE(server.WaitForScripts(1));
  const std::vector<std::string> notes = server.notes();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0], "POST /form HTTP/1.1");
  EXPECT_EQ(notes[1], "application/x-www-form-urlencoded");
  EXPECT_EQ(notes[2], "a=1&b=2");
  EXPECT_EQ(notes[3], "after:");  // nothing behind the body
  EXPECT_EQ(Call("DownloadFile", {Url(server, "/form"), Options({{"post", std::string("")}})}), ERR_WRONGUSAGE);
}

TEST_F(TransferTest, MultipartUploadMatchesItsLength) {
  testnet::PrivateDir dir("upload");
  const std::string file = dir / "part.bin";
  testnet::WriteFile(file, std::string("\0\1\2file", 7));
  ScriptedServer server([&server](PeerConnection& peer) {
    const std::vector<std::string> head = ReadHead(peer);
    server.Note(Header(head, "Content-Type"));
    std::string body;
    peer.ReadBytes(std::stoul(Header(head, "Content-Length")), &body);
    server.Note(body);
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nuploaded");
    shutdown(peer.fd(), SHUT_WR);
    server.Note("after:" + peer.ReadToEnd());
  });
  auto form = Pusher([file](VMState* s) {
    VMNewTable(s);
    VMPushString(s, "formdata");
    VMNewTable(s);
    VMNewTable(s);
    SetTableStringField(s, "name", "field");
    SetTableStringField(s, "data", "value");
    VMRawSetI(s, -2, 0);
    VMNewTable(s);
    SetTableStringField(s, "name", "upload");
    SetTableStringField(s, "file", file.c_str());
    VMRawSetI(s, -2, 1);
    VMRawSet(s, -3);
  });
  ASSERT_EQ(Call("UploadFile", {Url(server, "/up"), form}), 0);
  EXPECT_EQ(Text(1), "uploaded");
  ASSERT_TRUE(server.WaitForScripts(1));
  const std::vector<std::string> notes = server.notes();
  ASSERT_EQ(notes.size(), 3u);
  const std::string type = notes[0];
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=---------Orvella", 0), 0u) << type;
  const std::string boundary = "--" + type.substr(type.find('=') + 1);
  EXPECT_EQ(boundary.size(), 11u + 7 + 16);
  const std::string expected = boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n" +
                               boundary + "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"part.bin\"" +
                               "\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string("\0\1\2file", 7) +
                               "\r\n" + boundary + "--\r\n";
  EXPECT_EQ(notes[1], expected);
  EXPECT_EQ(notes[2], "after:");
}

TEST_F(TransferTest, FormEntryRules) {
  struct Case {
    const char* name;
    std::function<void(VMState*)> fill;  // fills the element table on top
    int32_t error;
  } cases[] = {
      {"no name", [](VMState* s) { SetTableStringField(s, "data", "x"); }, ERR_MISSINGFIELD},
      {"empty name", [](VMState* s) { SetTableStringField(s, "name", ""); SetTableStringField(s, "data", "x"); },
       ERR_WRONGUSAGE},
      {"no data", [](VMState* s) { SetTableStringField(s, "name", "n"); }, ERR_MISSINGFIELD},
      {"empty data", [](VMState* s) { SetTableStringField(s, "name", "n"); SetTableStringField(s, "data", ""); },
       ERR_WRONGUSAGE},
      {"data not a string", [](VMState* s) { SetTableStringField(s, "name", "n"); SetTableNumberField(s, "data", 3); },
       ERR_STRINGEXPECTED},
      {"alias without type",
       [](VMState* s) {
         SetTableStringField(s, "name", "n");
         SetTableStringField(s, "data", "x");
         SetTableStringField(s, "filealias", "f.txt");
       },
       ERR_MISSINGFIELD},
      {"type without file name",
       [](VMState* s) {
         SetTableStringField(s, "name", "n");
         SetTableStringField(s, "data", "x");
         SetTableStringField(s, "mimetype", "text/plain");
       },
       ERR_MISSINGFIELD},
      {"missing file",
       [](VMState* s) {
         SetTableStringField(s, "name", "n");
         SetTableStringField(s, "file", "/nonexistent/file");
       },
       ERR_READFILE},
  };
  for (const Case& c : cases) {
    VMSetTop(L, 0);
    VMNewTable(L);
    VMPushString(L, "formdata");
    VMNewTable(L);
    VMNewTable(L);
    c.fill(L);
    VMRawSetI(L, -2, 0);
    VMRawSet(L, -3);
    FormEntries entries;
    EXPECT_EQ(entries.Read(L, 1), c.error) << c.name;
  }
  VMSetTop(L, 0);
  VMNewTable(L);
  FormEntries none;
  EXPECT_EQ(none.Read(L, 1), ERR_WRONGUSAGE);
}

TEST_F(TransferTest, RelativeRedirectStaysOnTheServer) {
  ScriptedServer server(std::vector<ScriptedServer::Script>{
      Reply("HTTP/1.1 302 Found\r\nLocation: /next%20page\r\nContent-Length: 0\r\n\r\n"),
      [&server](PeerConnection& peer) {
        server.Note(ReadHead(peer)[0]);
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhere");
      }});
  ASSERT_EQ(Call("DownloadFile", {Url(server, "/start")}), 0);
  EXPECT_EQ(Text(1), "here");
  ASSERT_TRUE(server.WaitForScripts(2));
  ASSERT_EQ(server.notes().size(), 1u);
  EXPECT_EQ(server.notes()[0], "GET /next%20page HTTP/1.1");
}

TEST_F(TransferTest, SilentFailReturnsTheMessage) {
  const int port = testnet::FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  ASSERT_EQ(Call("DownloadFile", {url, Options({{"silentfail", 1.0}})}), 0);
  EXPECT_EQ(Text(1), "The following network error occurred:\nConnection refused");
  EXPECT_EQ(Number(2), -1);
  EXPECT_EQ(Call("DownloadFile", {url}), ERR_SOCKET);
  EXPECT_EQ(Call("DownloadFile", {std::string("gopher://x/")}), ERR_UNKPROTOCOL);
  EXPECT_EQ(Call("DownloadFile", {std::string("http://user@x/")}), ERR_BADURL);
  EXPECT_EQ(Call("DownloadFile", {url, Options({{"transfermode", 3.0}})}), ERR_WRONGUSAGE);
}

// A folder that takes no new files: the destination is held open from the
// start and written in place (its inode kept) only with a complete body; a
// file that was not there is not left behind.
TEST_F(TransferTest, WithoutAFileBesideItTheDestinationChangesOnlyWhenComplete) {
  testnet::PrivateDir dir("download");
  const std::string file = dir / "data.txt";
  const std::string fresh = dir / "fresh.txt";
  testnet::WriteFile(file, "the data of the last start");
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  struct Restore {
    ~Restore() { SetTemporaryFileCreator(nullptr); }
  } restore;
  SetTemporaryFileCreator([](const char*, int) {
    errno = EACCES;
    return -1;
  });
  ScriptedServer cut(Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(10, 'x')));
  EXPECT_EQ(Call("DownloadFile", {Url(cut, "/x"), Options({{"file", file}})}), ERR_RECVCLOSED);
  EXPECT_EQ(testnet::ReadFile(file), "the data of the last start");
  EXPECT_EQ(Call("DownloadFile", {Url(cut, "/x"), Options({{"file", fresh}})}), ERR_RECVCLOSED);
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);
  ScriptedServer whole(Reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnew!"));
  ASSERT_EQ(Call("DownloadFile", {Url(whole, "/x"), Options({{"file", file}})}), 0);
  EXPECT_EQ(Number(2), 4);
  EXPECT_EQ(testnet::ReadFile(file), "new!");
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// An FTP server whose PASV reply names another address: the data connection
// must go to the control connection's peer all the same.
struct FtpScript {
  std::string greeting = "220-Welcome\r\n this server talks in\r\n220 several lines\r\n";
  std::string user_reply = "331 Password please\r\n";
  std::string pass_reply = "230-Logged in\r\n230 Go ahead\r\n";
  std::string pasv_address = "127,0,0,2";
  std::string data = "hello";
  std::string retr_reply = "150 Opening BINARY mode data connection (5 bytes).\r\n";
};

void ServeFtp(PeerConnection& peer, ScriptedServer& server, const FtpScript& script) {
  int data_port = 0;
  const int data_listener = testnet::ListenLoopback("127.0.0.1", 0, &data_port);
  // Connections to the named address land here and are counted as wrong.
  const int decoy = testnet::ListenLoopback("127.0.0.2", data_port, nullptr);
  peer.Send(script.greeting);
  std::string line;
  while (peer.ReadLine(&line)) {
    server.Note(line);
    if (line.rfind("user ", 0) == 0) {
      peer.Send(script.user_reply);
    } else if (line.rfind("pass ", 0) == 0) {
      peer.Send(script.pass_reply);
    } else if (line == "pasv") {
      peer.Send("227 Entering Passive Mode (" + script.pasv_address + "," + std::to_string(data_port / 256) + "," +
                std::to_string(data_port % 256) + ")\r\n");
    } else if (line.rfind("type ", 0) == 0) {
      peer.Send("200 Type set\r\n");
    } else if (line.rfind("retr ", 0) == 0 || line.rfind("stor ", 0) == 0) {
      peer.Send(script.retr_reply);
      if (script.retr_reply[0] == '5') continue;
      const int data_fd = testnet::AcceptWithin(data_listener, 5);
      if (decoy >= 0 && testnet::AcceptWithin(decoy, 0) >= 0) server.Note("data went to the PASV address");
      if (data_fd < 0) {
        server.Note("no data connection");
        peer.Send("425 No data connection\r\n");
        continue;
      }
      PeerConnection data(data_fd);
      if (line[0] == 'r') {
        data.Send(script.data);
      } else {
        server.Note("stored:" + data.ReadToEnd());
      }
      data.Close();
      peer.Send("226 Transfer complete\r\n");
    } else if (line == "quit") {
      break;
    }
  }
  close(data_listener);
  if (decoy >= 0) close(decoy);
}

TEST_F(TransferTest, FtpDataGoesToTheControlPeerAndPathsAreUnescaped) {
  FtpScript script;
  ScriptedServer server([&](PeerConnection& peer) { ServeFtp(peer, server, script); });
  const std::string url = "ftp://me:secret@127.0.0.1:" + std::to_string(server.port()) + "/dir/a b%.txt;type=a";
  ASSERT_EQ(Call("DownloadFile", {url}), 0);
  EXPECT_EQ(Text(1), "hello");
  EXPECT_EQ(Number(2), 5);
  ASSERT_TRUE(server.WaitForScripts(1));
  const std::vector<std::string> notes = server.notes();
  const std::vector<std::string> expected = {"user me", "pass secret", "pasv", "type a", "retr /dir/a b%.txt", "quit"};
  EXPECT_EQ(notes, expected);
}

TEST_F(TransferTest, FtpUploadOfData) {
  FtpScript script;
  ScriptedServer server([&](PeerConnection& peer) { ServeFtp(peer, server, script); });
  const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/in.txt";
  ASSERT_EQ(Call("UploadFile", {url, Options({{"data", std::string("payload")}})}), 0);
  EXPECT_EQ(VMGetTop(L), 0);  // no results
  ASSERT_TRUE(server.WaitForScripts(1));
  const std::vector<std::string> notes = server.notes();
  ASSERT_GE(notes.size(), 6u);
  EXPECT_EQ(notes[0], "user anonymous");
  EXPECT_EQ(notes[1].rfind("pass ", 0), 0u);
  EXPECT_EQ(notes[3], "type i");
  EXPECT_EQ(notes[4], "stor /in.txt");
  EXPECT_EQ(notes[5], "stored:payload");
}

TEST_F(TransferTest, BodiesInMemoryHaveTheSameLimitOverFtpAsOverHttp) {
  struct Restore {
    ~Restore() { SetBodyMemoryLimitForTesting(0); }
  } restore;
  SetBodyMemoryLimitForTesting(4096);
  for (const size_t size : {size_t{4096}, size_t{5000}}) {
    const int32_t expected = size > 4096 ? ERR_MEM : 0;
    FtpScript script;
    script.data = std::string(size, 'f');
    script.retr_reply = "150 Opening BINARY mode data connection.\r\n";
    ScriptedServer ftp([&](PeerConnection& peer) { ServeFtp(peer, ftp, script); });
    EXPECT_EQ(Call("DownloadFile", {"ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f"}), expected) << size;
    ScriptedServer http(Reply("HTTP/1.0 200 OK\r\n\r\n" + std::string(size, 'h')));
    EXPECT_EQ(Call("DownloadFile", {Url(http, "/h")}), expected) << size;
    if (expected == 0) {
      EXPECT_EQ(Number(2), static_cast<double>(size));
    }
  }
  // A file takes any size.
  FtpScript script;
  script.data = std::string(5000, 'f');
  ScriptedServer ftp([&](PeerConnection& peer) { ServeFtp(peer, ftp, script); });
  const std::string file = testing::TempDir() + "ftp_body_limit.bin";
  ASSERT_EQ(Call("DownloadFile", {"ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f", Options({{"file", file}})}),
            0);
  EXPECT_EQ(Number(2), 5000);
  std::remove(file.c_str());
}

TEST_F(TransferTest, FtpReplyErrors) {
  struct Case {
    const char* name;
    void (*change)(FtpScript*);
    int32_t error;
    int32_t number;
  } cases[] = {
      {"continuation with another code", [](FtpScript* s) { s->greeting = "220-Hi\r\n530 no\r\n"; }, ERR_FTPERROR, 1},
      {"greeting not 2xx", [](FtpScript* s) { s->greeting = "421 Busy\r\n"; }, ERR_FTPERROR, 0},
      {"wrong password", [](FtpScript* s) { s->pass_reply = "530 Login incorrect\r\n"; }, ERR_FTPAUTH, -1},
      {"PASV with five numbers", [](FtpScript* s) { s->pasv_address = "127,0,0"; }, ERR_FTPERROR, 2},
      {"PASV with a number above 255", [](FtpScript* s) { s->pasv_address = "127,0,0,999"; }, ERR_FTPERROR, 2},
      {"missing file", [](FtpScript* s) { s->retr_reply = "550 No such file\r\n"; }, ERR_FILENOTFOUND, -1},
      {"data shorter than announced",
       [](FtpScript* s) {
         s->retr_reply = "150 Opening BINARY mode data connection (100000 bytes)\r\n";
         s->data = std::string(50000, 'd');
       },
       ERR_RECVCLOSED, -1},
  };
  for (const Case& c : cases) {
    FtpScript script;
    c.change(&script);
    ScriptedServer server([&](PeerConnection& peer) { ServeFtp(peer, server, script); });
    const std::string url = "ftp://u:p@127.0.0.1:" + std::to_string(server.port()) + "/f";
    EXPECT_EQ(Call("DownloadFile", {url}), c.error) << c.name;
    if (c.number >= 0) {
      EXPECT_EQ(GetErrorArgumentNumber(), c.number) << c.name;
    }
  }
  EXPECT_EQ(Call("DownloadFile", {std::string("ftp://u:p@127.0.0.1:1/a\r\nDELE x")}), ERR_BADURL);
}

}  // namespace
}  // namespace ov::test
