// A VM with the network group open, calls of its commands as a script makes
// them, and loopback sockets for the lower layers.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "net/net_objects.h"
#include "net/network_group.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov::test {

struct Nil {};
using Pusher = std::function<void(VMState*)>;
using Arg = std::variant<double, std::string, Nil, Pusher>;

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenNetworkLib(L), 0);
    VMSetTop(L, 0);
    SetNetworkTimeoutValue(2000);
  }
  void TearDown() override {
    NetShutdown(L);
    VMClose(L);
    SetNetworkTimeoutValue(10000);
  }

  // Calls the command; answers its error code and leaves its results on the
  // stack from index 1.
  int32_t Call(const char* name, const std::vector<Arg>& args) {
    VMSetTop(L, 0);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(ToLowerChar(static_cast<uint8_t>(c)));
    VMPushString(L, lower.c_str());
    VMRawGet(L, PSEUDO_GLOBALS);
    for (const Arg& a : args) {
      if (auto* d = std::get_if<double>(&a)) VMPushNumber(L, *d);
      else if (auto* s = std::get_if<std::string>(&a)) VMPushLString(L, s->data(), s->size());
      else if (auto* p = std::get_if<Pusher>(&a)) (*p)(L);
      else VMPushNil(L);
    }
    return VMPCall(L, static_cast<int>(args.size()), ALL_RESULTS, 0);
  }

  std::string Text(int index) {
    const char* s = VMToString(L, index);
    return s ? std::string(s, VMStrLen(L, index)) : std::string("<none>");
  }
  double Number(int index) { return VMToNumber(L, index); }
  std::string Message(int32_t code) {
    char text[kErrorTextSize];
    return GetErrorText(code, text, sizeof text);
  }

  VMState* L = nullptr;
};

// An option table built from string and number fields.
inline Pusher Options(std::vector<std::pair<std::string, std::variant<double, std::string>>> fields) {
  return [fields](VMState* L) {
    VMNewTable(L);
    for (const auto& [key, value] : fields) {
      VMPushString(L, key.c_str());
      if (auto* d = std::get_if<double>(&value)) VMPushNumber(L, *d);
      else VMPushLString(L, std::get<std::string>(value).data(), std::get<std::string>(value).size());
      VMRawSet(L, -3);
    }
  };
}

// A connected pair of loopback TCP sockets: {ours (non-blocking), theirs}.
inline std::pair<int, int> LoopbackPair() {
  const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listening, 1);
  socklen_t length = sizeof address;
  getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  const int ours = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect(ours, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int theirs = accept(listening, nullptr, nullptr);
  close(listening);
  return {ours, theirs};
}

// A connection node around `ours`, as the network group keeps them.
inline ConnectionNode* AdoptConnection(int ours) {
  ConnectionNode* node = nullptr;
  AddConnectionNode(NewObjectID{0, true}, WrapTcpSocket(ours), &node);
  return node;
}

inline void SendText(int fd, const std::string& text) {
  ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

}  // namespace ov::test
