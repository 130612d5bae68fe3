// net_fixture_run COMMAND [ARGS...]: runs a command (a script test's player)
// beside the network test servers and passes their ports on in the
// environment: ORVELLA_TEST_HTTP_PORT, ORVELLA_TEST_PROXY_PORT,
// ORVELLA_TEST_FTP_PORT, ORVELLA_TEST_PYFTP_PORT, ORVELLA_TEST_TCP_PORT (the
// line server, which also answers crafted HTTP replies),
// ORVELLA_TEST_SCRIPTED_FTP_PORT, ORVELLA_TEST_UDP_PORT, ORVELLA_TEST_NET_DIR
// (the servers' private folder) and ORVELLA_ONLINE_HOST. Exits with the
// command's status; the servers stop in every case.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "netfixture/net_servers.h"
#include "netfixture/scripted_server.h"

using namespace ov::testnet;

namespace {

void Export(const char* name, int value) { setenv(name, std::to_string(value).c_str(), 1); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: net_fixture_run COMMAND [ARGS...]\n");
    return 2;
  }
  PrivateDir dir("net-fixture");
  NginxServer nginx(dir.path());
  VsftpdServer vsftpd(dir.path());
  PyFtpServer pyftp(dir.path());
  // Launched side by side; one that is not ready is started again alone.
  pyftp.Launch();
  nginx.Launch();
  vsftpd.Launch();
  const bool nginx_ready = nginx.Ready() || nginx.Start();
  const bool vsftpd_ready = vsftpd.Ready() || vsftpd.Start();
  const bool pyftp_ready = pyftp.Ready() || pyftp.Start();
  if (!nginx_ready || !vsftpd_ready || !pyftp_ready) {
    std::fprintf(stderr, "net_fixture_run: the test servers did not start (see %s)\n", dir.path().c_str());
    return 2;
  }
  LineServer lines;
  ScriptedFtpServer scripted_ftp;
  UdpEcho echo;
  Export("ORVELLA_TEST_HTTP_PORT", nginx.port());
  Export("ORVELLA_TEST_PROXY_PORT", nginx.proxy_port());
  Export("ORVELLA_TEST_FTP_PORT", vsftpd.port());
  Export("ORVELLA_TEST_PYFTP_PORT", pyftp.port());
  Export("ORVELLA_TEST_TCP_PORT", lines.port());
  Export("ORVELLA_TEST_SCRIPTED_FTP_PORT", scripted_ftp.port());
  Export("ORVELLA_TEST_UDP_PORT", echo.port());
  setenv("ORVELLA_TEST_NET_DIR", dir.path().c_str(), 1);
  setenv("ORVELLA_ONLINE_HOST", ("127.0.0.1:" + std::to_string(nginx.port())).c_str(), 1);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    std::perror("net_fixture_run");
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
