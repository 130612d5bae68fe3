// The polls of the event dispatcher's network sources: each reports once,
// through the registration the dispatcher reads, and the dispatcher's
// resume points move past records that are closed.
#include <arpa/inet.h>

#include "core/network_sources.h"
#include "net/network_polls.h"
#include "net_test_support.h"
#include "os/os_time.h"

namespace ov::test {
namespace {

// Opens servers, connections and UDP objects with the script commands, then runs the polls, either
// directly or through the function pointers in the record that GetNetworkEventSources returns.
// Traffic comes from a plain loopback socket or from the UDP object sending to itself.
// ReportsWithin repeats a poll until the traffic has arrived. A second poll right after a report
// then has to answer 0, which shows that the report was used up.
class PollTest : public NetTest {
 protected:
  // Waits until `poll` reports, at most a second.
  template <typename Poll>
  bool ReportsWithin(Poll poll) {
    const double end = OSGetTimeSeconds() + 1;
    while (OSGetTimeSeconds() < end) {
      if (poll()) return true;
      OSDelay(2);
    }
    return false;
  }
};

TEST_F(PollTest, RegisteredWithTheDispatcherWhileTheGroupIsOpen) {
  const NetworkEventSources* sources = GetNetworkEventSources();
  ASSERT_NE(sources, nullptr);
  EXPECT_EQ(sources->lists[NETSOURCE_CONNECTION], ConnectionListHead());
  EXPECT_EQ(sources->lists[NETSOURCE_SERVER], ServerListHead());
  EXPECT_EQ(sources->lists[NETSOURCE_UDP], UdpListHead());
  // Shutting the group down withdraws the registration. It is opened again, with the globals table
  // pushed first as in SetUp, so that TearDown finds it open.
  NetShutdown(L);
  EXPECT_EQ(GetNetworkEventSources(), nullptr);
  VMPushValue(L, PSEUDO_GLOBALS);
  ASSERT_EQ(OpenNetworkLib(L), 0);
}

TEST_F(PollTest, ServerAcceptDataAndClose) {
  ASSERT_EQ(Call("CreateServer", {Nil{}, 0.0, std::string("127.0.0.1")}), 0);
  // With Nil as identifier the object gets an automatic one, the node's own address, so pushing
  // this pointer back names the server in later commands.
  auto* server = static_cast<ServerNode*>(VMToUserdata(L, 1));
  ASSERT_EQ(Call("GetLocalPort", {Pusher([server](VMState* s) { VMPushLightUserdata(s, server); }), 115.0}), 0);
  const int port = static_cast<int>(Number(1));
  ASSERT_GT(port, 0);
  const NetworkEventSources* sources = GetNetworkEventSources();
  ObjectHeader* client = nullptr;
  // No peer has connected yet, so the poll must answer 0 without waiting.
  EXPECT_EQ(sources->poll_server_accept(&server->header, &client), 0);

  const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(ReportsWithin([&] { return sources->poll_server_accept(&server->header, &client); }));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->type, OBJ_CLIENT);
  EXPECT_EQ(client->id_pointer, client);  // an automatic identifier
  auto* connection = reinterpret_cast<ConnectionNode*>(client);

  EXPECT_EQ(PollConnectionData(connection), 0);
  SendText(peer, "ping\n");
  ASSERT_TRUE(ReportsWithin([&] { return sources->poll_connection_data(client); }));
  EXPECT_EQ(PollConnectionData(connection), 0);  // once, until the script reads
  // Mode 2 takes one line. It uses up "ping" and its newline, so the next poll finds nothing left
  // to report.
  ASSERT_EQ(Call("ReceiveData", {Pusher([client](VMState* s) { VMPushLightUserdata(s, client); }), 2.0}), 0);
  EXPECT_EQ(Text(1), "ping");
  EXPECT_EQ(PollConnectionData(connection), 0);  // nothing more waits

  EXPECT_EQ(PollConnectionClosed(connection), 0);
  close(peer);
  ASSERT_TRUE(ReportsWithin([&] { return sources->poll_connection_closed(client); }));
  EXPECT_EQ(PollConnectionClosed(connection), 0);  // never again
  // A closed peer also makes a socket readable, so this checks that the end of the stream is not
  // taken for data.
  EXPECT_EQ(PollConnectionData(connection), 0);
}

TEST_F(PollTest, UdpDataReportsOnceUntilRead) {
  ASSERT_EQ(Call("CreateUDPObject", {Nil{}, 0.0, std::string("127.0.0.1")}), 0);
  auto* udp = static_cast<UdpNode*>(VMToUserdata(L, 1));
  auto id = Pusher([udp](VMState* s) { VMPushLightUserdata(s, udp); });
  ASSERT_EQ(Call("GetLocalPort", {id, 117.0}), 0);
  // The object sends to its own port, so the sender's port in the third result must be this same
  // number.
  const double port = Number(1);
  EXPECT_EQ(PollUDPData(udp), 0);
  ASSERT_EQ(Call("SendUDPData", {id, std::string("dgram"), std::string("127.0.0.1"), port}), 0);
  ASSERT_TRUE(ReportsWithin([&] { return GetNetworkEventSources()->poll_udp_data(&udp->header); }));
  EXPECT_EQ(PollUDPData(udp), 0);
  ASSERT_EQ(Call("ReceiveUDPData", {id}), 0);
  EXPECT_EQ(Text(1), "dgram");
  EXPECT_EQ(Text(2), "127.0.0.1");
  EXPECT_EQ(Number(3), port);
  EXPECT_EQ(PollUDPData(udp), 0);
}

TEST_F(PollTest, ClosingMovesTheDispatchersCursorOn) {
  ASSERT_EQ(Call("CreateUDPObject", {1.0, 0.0, std::string("127.0.0.1")}), 0);
  ASSERT_EQ(Call("CreateUDPObject", {2.0, 0.0, std::string("127.0.0.1")}), 0);
  // The list keeps the order of creation here: the head is object 1, whose closing must move the
  // cursor to object 2.
  ObjectHeader* first = *UdpListHead();
  ObjectHeader* second = first->next;
  NetworkSourceCursor(NETSOURCE_UDP) = first;
  ASSERT_EQ(Call("CloseUDPObject", {1.0}), 0);
  EXPECT_EQ(NetworkSourceCursor(NETSOURCE_UDP), second);
  // No record follows the last one, so the cursor must become null and not keep pointing at a
  // closed record.
  ASSERT_EQ(Call("CloseUDPObject", {2.0}), 0);
  EXPECT_EQ(NetworkSourceCursor(NETSOURCE_UDP), nullptr);
}

}  // namespace
}  // namespace ov::test
