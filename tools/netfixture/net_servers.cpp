/*
 * Writes the configuration and content files of three real servers into a private folder, runs
 * them as child processes and waits until their ports answer. Launch, in each server class,
 * rewrites its files, picks new ports and hands a command line to ServerProcess; Ready then polls
 * the ports and stops the process if they stay silent. Start joins the two with retries, while a
 * caller may call Launch on several servers first and Ready afterwards. ServerProcess owns one
 * process group at a time and must reap its leader before it forgets the pid.
 */
#include "netfixture/net_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ov::testnet {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 asks the kernel to pick a free port at bind, which FreePort relies on.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The mode given to mkdir is cut down by the umask, so chmod sets it exactly. A folder left by an
// earlier Launch makes mkdir fail, which is ignored so that a retry can reuse it.
void MakeDir(const std::string& path, mode_t mode) {
  mkdir(path.c_str(), mode);
  chmod(path.c_str(), mode);
}

// Tries a server on fresh ports a few times: another test may take a port
// between the choice and the server's bind.
template <typename Server>
bool StartWithRetries(Server& server) {
  // Each round calls Launch again, so the ports and the configuration that names them are both
  // new.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (server.Launch() && server.Ready()) return true;
  }
  return false;
}

}  // namespace

PrivateDir::PrivateDir(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset and gives /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvella-" + tag + "-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) path_ = buffer.data();
  // mkdtemp creates the folder with mode 0700. Servers that switch to another user could not enter
  // it without the wider mode.
  chmod(path_.c_str(), 0755);
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  // FTW_DEPTH visits a folder after its contents, so remove finds it empty. FTW_PHYS keeps the
  // walk from following symbolic links out of the folder.
  nftw(
      path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// Binds to port 0, reads back the kernel's choice and releases it. The port is not reserved after
// that, and 0 comes back if the bind fails.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool WaitForPort(int port, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // Each try uses a new socket, because one whose connect failed cannot be relied on for another
  // attempt. The server sees the successful probe as a client that connects and leaves at once.
  while (Clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing before the result is read flushes the buffer, so a write that fails only at that point
  // still gives false.
  out.close();
  chmod(path.c_str(), 0644);
  return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A linear congruential generator whose uint32_t state wraps modulo 2^32. Seed 0 starts at state
// 1, the first step gives 1015568748, and its top byte is 60. Equal seeds give equal bytes, and a
// shorter result is a prefix of a longer one, so a partial transfer can be checked too.
std::string PatternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string DataBytes() { return PatternBytes(kDataSize, 7); }

// Returns true once the fork succeeds. A program that cannot be executed ends the child with
// status 127, which Running notices later.
bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& log) {
  Stop();
  // Taken before the fork so that the child can tell whether its parent is still the same process.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first and a later kill of
    // -pid_ reaches it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come. The changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(127);
    // Appending keeps the output of earlier attempts when a server is started again.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  pid_ = pid;
  return true;
}

// waitpid with WNOHANG returns 0 while the leader lives. Once it has exited, this call reaps it,
// kills any workers left in the group and clears pid_, so a later Stop does nothing.
bool ServerProcess::Running() {
  if (pid_ < 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    kill(-pid_, SIGKILL);
    pid_ = -1;
    return false;
  }
  return true;
}

void ServerProcess::Stop() {
  if (pid_ < 0) return;
  kill(-pid_, SIGTERM);
  const auto end = Clock::now() + std::chrono::seconds(3);
  int status;
  bool reaped = false;
  while (Clock::now() < end) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Sent even when the leader has been reaped, since its workers may outlive it. If the three
  // seconds ran out, the blocking wait that follows ends because SIGKILL cannot be ignored.
  kill(-pid_, SIGKILL);
  if (!reaped) waitpid(pid_, &status, 0);
  pid_ = -1;
}

// The path is appended as it is, so it must begin with a slash.
std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::OriginLog() const { return ReadFile(folder_ + "/origin.log"); }
std::string NginxServer::ProxyLog() const { return ReadFile(folder_ + "/proxy.log"); }

bool NginxServer::Start() { return StartWithRetries(*this); }

bool NginxServer::Ready() {
  // Running is asked last: a port may answer because another process took it, and that does not
  // count once this server has exited.
  if (WaitForPort(port_, 5) && WaitForPort(proxy_port_, 5) && process_.Running()) return true;
  process_.Stop();
  return false;
}

bool NginxServer::Launch() {
  const std::string& d = folder_;
  MakeDir(d + "/www", 0755);
  MakeDir(d + "/www/private", 0755);
  MakeDir(d + "/nginx-temp", 0755);
  WriteFile(d + "/www/hello.txt", kHelloText);
  WriteFile(d + "/www/data.bin", DataBytes());
  WriteFile(d + "/www/a b.txt", "spaced name\n");
  WriteFile(d + "/www/private/secret.txt", "secret contents\n");
  WriteFile(d + "/htpasswd", "u:{PLAIN}p\n");
  {
    port_ = FreePort();
    proxy_port_ = FreePort();
    const std::string port = std::to_string(port_);
    std::ostringstream conf;
    // Started as root, nginx would run its workers as an unprivileged user by default. This keeps
    // them under the account that owns the folder.
    if (geteuid() == 0) conf << "user root;\n";
    // With the daemon mode off, the master stays the forked child, so pid_ and its process group
    // refer to the real server.
    conf << "worker_processes 1;\ndaemon off;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
         << "  client_body_temp_path " << d << "/nginx-temp/body;\n"
         << "  proxy_temp_path " << d << "/nginx-temp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/nginx-temp/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/nginx-temp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/nginx-temp/scgi;\n"
         << "  log_format credentials '$request|$http_host|$http_authorization|$http_proxy_authorization';\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n"
         << "    access_log " << d << "/origin.log credentials;\n"
         << "    location /private/ { auth_basic \"private\"; auth_basic_user_file " << d << "/htpasswd; }\n";
    // /r1 redirects to /r2 and so on up to /r6, which leads to /r7. A client starting at /r1
    // follows six redirects before the 200.
    for (int i = 1; i <= 6; ++i) {
      conf << "    location = /r" << i << " { return 302 http://127.0.0.1:" << port << "/r" << i + 1 << "; }\n";
    }
    // The proxy blanks Proxy-Authorization before forwarding, so those credentials appear in
    // proxy.log but not in origin.log. Host is passed on as received, including its port.
    conf << "    location = /r7 { return 200 \"end of the chain\\n\"; }\n"
         << "    location = /relative { absolute_redirect off; return 302 /hello.txt; }\n"
         << "    location = /nothing { return 204; }\n"
         << "  }\n"
         << "  server {\n    listen 127.0.0.1:" << proxy_port_ << ";\n"
         << "    access_log " << d << "/proxy.log credentials;\n"
         << "    location / {\n      proxy_pass http://$http_host$request_uri;\n"
         << "      proxy_set_header Proxy-Authorization \"\";\n      proxy_set_header Host $http_host;\n    }\n"
         << "  }\n}\n";
    WriteFile(d + "/nginx.conf", conf.str());
    return process_.Start({"/usr/sbin/nginx", "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf"},
                          d + "/nginx.out");
  }
}

bool VsftpdServer::Start() { return StartWithRetries(*this); }

bool VsftpdServer::Ready() {
  if (WaitForPort(port_, 5) && process_.Running()) return true;
  process_.Stop();
  return false;
}

bool VsftpdServer::Launch() {
  const std::string& d = folder_;
  MakeDir(root(), 0755);
  MakeDir(upload_dir(), 0755);
  // Anonymous uploads are written as the ftp user, who must own this folder. The root above it
  // keeps its owner, because vsftpd refuses a writable root for a confined login.
  if (const passwd* ftp = getpwnam("ftp")) chown(upload_dir().c_str(), ftp->pw_uid, ftp->pw_gid);
  WriteFile(root() + "/hello.txt", kHelloText);
  WriteFile(root() + "/data.bin", DataBytes());
  WriteFile(root() + "/a b.txt", "spaced name\n");
  WriteFile(root() + "/empty.txt", "");
  {
    port_ = FreePort();
    std::ostringstream conf;
    // background=NO keeps vsftpd in the foreground, as ServerProcess needs in order to track and
    // stop it.
    conf << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\nbackground=NO\n"
         << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
         << "anon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\nanon_root=" << root() << "\n"
         << "pasv_enable=YES\npasv_promiscuous=NO\nconnect_from_port_20=NO\nseccomp_sandbox=NO\nisolate=NO\n"
         << "isolate_network=NO\nxferlog_enable=YES\nvsftpd_log_file=" << d << "/vsftpd.log\n"
         << "dual_log_enable=NO\nhide_ids=YES\nuse_localtime=NO\n";
    WriteFile(d + "/vsftpd.conf", conf.str());
    return process_.Start({"/usr/sbin/vsftpd", d + "/vsftpd.conf"}, d + "/vsftpd.out");
  }
}

bool PyFtpServer::Start() { return StartWithRetries(*this); }

bool PyFtpServer::Ready() {
  // Allows ten seconds, as the Python interpreter must start and import its modules before the
  // port opens.
  if (WaitForPort(port_, 10) && process_.Running()) return true;
  process_.Stop();
  return false;
}

bool PyFtpServer::Launch() {
  const std::string& d = folder_;
  MakeDir(home(), 0755);
  WriteFile(home() + "/hello.txt", kHelloText);
  static constexpr const char* kScript =
      "import sys, logging\n"
      "from pyftpdlib.authorizers import DummyAuthorizer\n"
      "from pyftpdlib.handlers import FTPHandler\n"
      "from pyftpdlib.servers import FTPServer\n"
      "logging.basicConfig(level=logging.WARNING)\n"
      "authorizer = DummyAuthorizer()\n"
      "authorizer.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm='elradfmw')\n"
      "FTPHandler.authorizer = authorizer\n"
      "FTPHandler.banner = 'pyftpdlib ready'\n"
      "FTPHandler.auth_failed_timeout = 0\n"
      "FTPServer(('127.0.0.1', int(sys.argv[4])), FTPHandler).serve_forever()\n";
  port_ = FreePort();
  // With -c, sys.argv[0] is "-c" itself, so the user, password, home folder and port arrive as
  // arguments 1 to 4.
  return process_.Start({"/usr/bin/python3", "-c", kScript, kUser, kPassword, home(), std::to_string(port_)},
                        d + "/pyftp.out");
}

}  // namespace ov::testnet
