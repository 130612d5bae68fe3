/*
 * Checks sockets for data, new clients and closed peers on behalf of the event dispatcher.
 * RegisterNetworkPolls hands over the list heads with one function per event, and the dispatcher
 * calls these with the records. Data and close reports set a flag in the record, which silences
 * the poll until it is cleared; an accepted client needs none, as accepting takes it off the
 * queue.
 */
#include "net/network_polls.h"

#include "core/network_sources.h"
#include "os/os_time.h"

namespace ov {

int PollUDPData(UdpNode* node) {
  if (node->data_pending) return 0;
  if (PeekSocketData(&node->udp->socket, &node->udp->timeout, true) != 0) return 0;
  node->data_pending = 1;
  return 1;
}

int PollServerAccept(ServerNode* server, ConnectionNode** client) {
  *client = nullptr;
  TcpObject* listening = server->tcp;
  listening->timeout.start = OSGetTimeSeconds();
  SocketHandle accepted = kNoSocket;
  if (SocketAccept(&listening->socket, &accepted, nullptr, nullptr, &listening->timeout) != 0) return 0;
  TcpObject* tcp = WrapTcpSocket(accepted);
  // Ownership moves in steps: without a wrapper the bare handle is closed here, and after wrapping
  // FreeTcpObject takes both.
  if (!tcp) {
    CloseSocket(&accepted);
    return 0;
  }
  if (AddConnectionNode(NewObjectID{0, true}, tcp, client) != 0) {
    FreeTcpObject(tcp);
    return 0;
  }
  return 1;
}

int PollConnectionData(ConnectionNode* node) {
  if (node->data_pending || node->closed) return 0;
  const NetReceiveBuffer& in = node->tcp->buffer;
  // Bytes already read into the buffer no longer show in a peek at the socket, so the buffer is
  // checked first; first equal to last means it is empty.
  if (in.first == in.last && PeekSocketData(&node->tcp->socket, &node->tcp->timeout, false) != 0) return 0;
  node->data_pending = 1;
  return 1;
}

int PollConnectionClosed(ConnectionNode* node) {
  if (node->closed) return 0;
  // Only an orderly end counts; waiting data, a time-out or another error reports nothing.
  if (PeekSocketData(&node->tcp->socket, &node->tcp->timeout, false) != IO_CLOSED) return 0;
  node->closed = 1;
  return 1;
}

void RegisterNetworkPolls(bool registered) {
  if (!registered) {
    SetNetworkEventSources(nullptr);
    return;
  }
  NetworkEventSources sources{};
  sources.lists[NETSOURCE_UDP] = UdpListHead();
  sources.lists[NETSOURCE_SERVER] = ServerListHead();
  sources.lists[NETSOURCE_CONNECTION] = ConnectionListHead();
  // The casts from header to record rely on the header being the first member of each node type.
  sources.poll_udp_data = [](ObjectHeader* h) { return PollUDPData(reinterpret_cast<UdpNode*>(h)); };
  sources.poll_server_accept = [](ObjectHeader* h, ObjectHeader** client) {
    ConnectionNode* node = nullptr;
    const int reported = PollServerAccept(reinterpret_cast<ServerNode*>(h), &node);
    *client = node ? &node->header : nullptr;
    return reported;
  };
  sources.poll_connection_data = [](ObjectHeader* h) {
    return PollConnectionData(reinterpret_cast<ConnectionNode*>(h));
  };
  sources.poll_connection_closed = [](ObjectHeader* h) {
    return PollConnectionClosed(reinterpret_cast<ConnectionNode*>(h));
  };
  SetNetworkEventSources(&sources);
}

}  // namespace ov
