// DownloadFile and UploadFile against real servers on 127.0.0.1: nginx
// (files, 404, basic authentication, redirects, a forward proxy), vsftpd
// (anonymous passive download and upload) and pyftpdlib (a password login).
#include "net_test_support.h"
#include "netfixture/net_servers.h"
#include "runtime/error_arguments.h"

namespace ov::test {
namespace {

using testnet::DataBytes;
using testnet::ReadFile;

class ServersTest : public NetTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testnet::PrivateDir("net-tests");
    nginx_ = new testnet::NginxServer(dir_->path());
    vsftpd_ = new testnet::VsftpdServer(dir_->path());
    pyftp_ = new testnet::PyFtpServer(dir_->path());
    pyftp_->Launch();
    nginx_->Launch();
    vsftpd_->Launch();
    nginx_up_ = nginx_->Ready() || nginx_->Start();
    vsftpd_up_ = vsftpd_->Ready() || vsftpd_->Start();
    pyftp_up_ = pyftp_->Ready() || pyftp_->Start();
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete vsftpd_;
    delete pyftp_;
    delete dir_;
  }
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(nginx_up_) << "nginx did not start";
    ASSERT_TRUE(vsftpd_up_) << "vsftpd did not start";
    ASSERT_TRUE(pyftp_up_) << "pyftpdlib did not start";
  }
  std::string Ftp(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(vsftpd_->port()) + path; }

  static testnet::PrivateDir* dir_;
  static testnet::NginxServer* nginx_;
  static testnet::VsftpdServer* vsftpd_;
  static testnet::PyFtpServer* pyftp_;
  static bool nginx_up_, vsftpd_up_, pyftp_up_;
};
testnet::PrivateDir* ServersTest::dir_;
testnet::NginxServer* ServersTest::nginx_;
testnet::VsftpdServer* ServersTest::vsftpd_;
testnet::PyFtpServer* ServersTest::pyftp_;
bool ServersTest::nginx_up_, ServersTest::vsftpd_up_, ServersTest::pyftp_up_;

// Progress reports of the callback at stack position 3: {action, count, total}.
std::vector<std::array<double, 3>> reports;
int RecordProgress(VMState* L) {
  std::array<double, 3> r{};
  const char* keys[] = {"action", "count", "total"};
  for (int i = 0; i < 3; ++i) {
    VMPushString(L, keys[i]);
    VMGetTable(L, 1);
    r[static_cast<size_t>(i)] = VMToNumber(L, -1);
    VMPop(L, 1);
  }
  reports.push_back(r);
  VMPushNumber(L, 0);
  return 1;
}
// nginx writes a request's log line after its reply: waits for the line.
bool LogHas(const std::function<std::string()>& log, const std::string& line) {
  for (int i = 0; i < 200; ++i) {
    if (log().find(line) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

int StopAtOnce(VMState* L) {
  VMPushNumber(L, 1);
  return 1;
}

TEST_F(ServersTest, HttpFilesAreByteEqualInMemoryAndInFiles) {
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/hello.txt")}), 0);
  EXPECT_EQ(Text(1), testnet::kHelloText);
  reports.clear();
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/data.bin"), Options({}), Pusher([](VMState* s) {
                                    VMPushCFunction(s, RecordProgress);
                                  })}),
            0);
  EXPECT_EQ(Text(1), DataBytes());
  EXPECT_EQ(Number(2), testnet::kDataSize);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back()[1], testnet::kDataSize);
  EXPECT_EQ(reports.back()[2], testnet::kDataSize);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i][1], reports[i - 1][1]);

  const std::string file = *dir_ / "downloaded.bin";
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/data.bin"), Options({{"file", file}})}), 0);
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Number(2), testnet::kDataSize);
  EXPECT_EQ(ReadFile(file), DataBytes());

  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/a b.txt")}), 0);
  EXPECT_EQ(Text(1), "spaced name\n");
}

TEST_F(ServersTest, NotFoundAndAuthentication) {
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/missing.txt")}), 0);
  EXPECT_NE(Text(1).find("404 Not Found"), std::string::npos);
  EXPECT_EQ(Call("DownloadFile", {nginx_->url("/missing.txt"), Options({{"fail404", 1.0}})}), ERR_FILENOTFOUND);
  EXPECT_EQ(Message(ERR_FILENOTFOUND), "File /missing.txt not found on this server!");
  EXPECT_EQ(Call("DownloadFile", {nginx_->url("/private/secret.txt")}), ERR_REQAUTH);
  const std::string with_user = "http://u:p@127.0.0.1:" + std::to_string(nginx_->port()) + "/private/secret.txt";
  ASSERT_EQ(Call("DownloadFile", {with_user}), 0);
  EXPECT_EQ(Text(1), "secret contents\n");
}

TEST_F(ServersTest, RedirectChainStopsAfterFive) {
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/r2")}), 0);
  EXPECT_EQ(Text(1), "end of the chain\n");  // five redirects: r2 to r7
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/r1")}), 0);
  EXPECT_NE(Text(1).find("302 Found"), std::string::npos);  // the sixth reply itself
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/r6"), Options({{"redirect", 0.0}})}), 0);
  EXPECT_NE(Text(1).find("302 Found"), std::string::npos);
  ASSERT_EQ(Call("DownloadFile", {nginx_->url("/relative")}), 0);
  EXPECT_EQ(Text(1), testnet::kHelloText);
}

TEST_F(ServersTest, ProxyHopsGetTheirOwnCredentials) {
  const std::string origin = "127.0.0.1:" + std::to_string(nginx_->port());
  const std::string proxy = "http://pu:pp@127.0.0.1:" + std::to_string(nginx_->proxy_port());
  ASSERT_EQ(Call("DownloadFile", {"http://u:p@" + origin + "/private/secret.txt", Options({{"proxy", proxy}})}), 0);
  EXPECT_EQ(Text(1), "secret contents\n");
  // request line|Host|Authorization|Proxy-Authorization
  auto proxy_log = [] { return nginx_->ProxyLog(); };
  auto origin_log = [] { return nginx_->OriginLog(); };
  EXPECT_TRUE(LogHas(proxy_log, "GET http://" + origin + "/private/secret.txt HTTP/1.1|" + origin +
                                    "|Basic dTpw|Basic cHU6cHA="))
      << proxy_log();
  // The proxy passed the origin's credentials on and kept its own.
  EXPECT_TRUE(LogHas(origin_log, "GET /private/secret.txt HTTP/1.0|" + origin + "|Basic dTpw|-")) << origin_log();
  EXPECT_EQ(nginx_->ProxyLog().find("u:p@"), std::string::npos);
}

TEST_F(ServersTest, FtpAnonymousDownloadAndUpload) {
  ASSERT_EQ(Call("DownloadFile", {Ftp("/data.bin")}), 0);
  EXPECT_EQ(Text(1), DataBytes());
  ASSERT_EQ(Call("DownloadFile", {Ftp("/a b.txt")}), 0);
  EXPECT_EQ(Text(1), "spaced name\n");
  ASSERT_EQ(Call("DownloadFile", {Ftp("/empty.txt")}), 0);
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Call("DownloadFile", {Ftp("/missing.bin")}), ERR_FILENOTFOUND);

  reports.clear();
  const std::string source = *dir_ / "source.bin";
  testnet::WriteFile(source, DataBytes());
  ASSERT_EQ(Call("UploadFile", {Ftp("/upload/copy.bin"), Options({{"file", source}}),
                                Pusher([](VMState* s) { VMPushCFunction(s, RecordProgress); })}),
            0);
  EXPECT_EQ(ReadFile(vsftpd_->upload_dir() + "/copy.bin"), DataBytes());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back()[1], testnet::kDataSize);
  EXPECT_EQ(reports.back()[2], testnet::kDataSize);

  ASSERT_EQ(Call("UploadFile", {Ftp("/upload/text.txt"), Options({{"data", std::string("typed\n")}})}), 0);
  EXPECT_EQ(ReadFile(vsftpd_->upload_dir() + "/text.txt"), "typed\n");
  // vsftpd refuses with 553, which is not the 550 of a forbidden upload.
  EXPECT_EQ(Call("UploadFile", {Ftp("/not-writable.txt"), Options({{"data", std::string("x")}})}), ERR_FTPERROR);
}

TEST_F(ServersTest, FtpProgressCallbackCanStopTheDownload) {
  ASSERT_EQ(Call("DownloadFile", {Ftp("/data.bin"), Options({}), Pusher([](VMState* s) {
                                    VMPushCFunction(s, StopAtOnce);
                                  })}),
            0);
  EXPECT_LT(Number(2), testnet::kDataSize);  // what came so far counts as success
}

TEST_F(ServersTest, FtpLoginWithPassword) {
  const std::string base = "127.0.0.1:" + std::to_string(pyftp_->port());
  ASSERT_EQ(Call("DownloadFile", {"ftp://pyuser:pypass@" + base + "/hello.txt"}), 0);
  EXPECT_EQ(Text(1), testnet::kHelloText);
  EXPECT_EQ(Call("DownloadFile", {"ftp://pyuser:wrong@" + base + "/hello.txt"}), ERR_FTPAUTH);
}

TEST_F(ServersTest, IsOnlineProbesTheConfiguredHost) {
  setenv("ORVELLA_ONLINE_HOST", ("127.0.0.1:" + std::to_string(nginx_->port())).c_str(), 1);
  ASSERT_EQ(Call("IsOnline", {}), 0);
  EXPECT_EQ(Number(1), 1);
  setenv("ORVELLA_ONLINE_HOST", ("127.0.0.1:" + std::to_string(testnet::FreePort())).c_str(), 1);
  ASSERT_EQ(Call("IsOnline", {}), 0);
  EXPECT_EQ(Number(1), 0);
  unsetenv("ORVELLA_ONLINE_HOST");
  EXPECT_EQ(*ConnectionListHead(), nullptr);
}

}  // namespace
}  // namespace ov::test
