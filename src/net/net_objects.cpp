/*
 * Creates, finds and frees the connections, servers and UDP objects of the network commands. Each
 * kind has its own linked list, whose nodes own an endpoint with its socket; a close unlinks the
 * node, frees the script's data items, closes the socket and frees the memory. Connections can
 * also be held: a close during a hold only unlinks and marks the node, and the last release frees
 * it. NetConnectTCP runs the whole path from a new socket through look-up and timed connect to a
 * listed node.
 */
#include "net/net_objects.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/network_sources.h"
#include "core/object_data.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

ObjectHeader* connection_list = nullptr;
ObjectHeader* server_list = nullptr;
ObjectHeader* udp_list = nullptr;
int32_t network_timeout_ms = 10000;
bool socket_layer_ready = false;

// The table and the buffer point into the object itself, so a TcpObject must stay at the address
// it was allocated at; the pointers in a copy would still lead to the old object.
void FillIoTable(TcpObject* tcp) {
  tcp->io.context = tcp;
  tcp->io.send = SocketSend;
  tcp->io.receive = SocketReceive;
  tcp->io.error_text = SocketIoErrorText;
  tcp->buffer.io = &tcp->io;
  tcp->buffer.timeout = &tcp->timeout;
  tcp->buffer.created = OSGetTimeSeconds();
  tcp->timeout.block = -1.0;
  tcp->timeout.total = -1.0;
}

void FillHeader(ObjectHeader* header, int32_t type, const NewObjectID& id) {
  header->type = type;
  header->id_number = id.automatic ? 0 : id.number;
  header->id_pointer = id.automatic ? header : nullptr;
}

// Walks the links rather than the nodes, so an empty list needs no special case. The new header's
// next must already be null, since nothing here sets it.
void Append(ObjectHeader** list, ObjectHeader* header) {
  while (*list) list = &(*list)->next;
  *list = header;
}

void Unlink(ObjectHeader** list, NetworkSourceList source, ObjectHeader* header) {
  SkipNetworkSourceCursor(source, header);
  for (; *list; list = &(*list)->next) {
    if (*list == header) {
      *list = header->next;
      return;
    }
  }
}

// The cast needs the ObjectHeader to be the first member of each node type. A miss leaves *out
// null; a numbered identifier also stores its number for the error text, an automatic one gives
// ERR_FINDARRAY.
template <typename Node>
int32_t FindNode(ObjectHeader* list, ObjectID id, Node** out, int32_t not_found) {
  *out = nullptr;
  for (ObjectHeader* h = list; h; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<Node*>(h);
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return not_found;
}

// The data items go first because they hang on the header inside the node, which the last step
// frees.
void FreeConnectionRecord(VMState* L, ConnectionNode* node) {
  FreeObjectData(L, &node->header);
  FreeTcpObject(node->tcp);
  OSFree(node);
}

}  // namespace

ObjectHeader** ConnectionListHead() { return &connection_list; }
ObjectHeader** ServerListHead() { return &server_list; }
ObjectHeader** UdpListHead() { return &udp_list; }

int32_t GetNetworkTimeout() { return network_timeout_ms; }
void SetNetworkTimeoutValue(int32_t milliseconds) { network_timeout_ms = milliseconds; }

int32_t InitSocketLayerOnce() {
  if (socket_layer_ready) return 0;
  if (!IgnoreBrokenPipe()) return ERR_OPENSOCKET;
  // Set only after success, so a failed first attempt is tried again on the next use.
  socket_layer_ready = true;
  return 0;
}

bool SocketLayerInitialised() { return socket_layer_ready; }

int32_t NewTcpObject(TcpObject** out) {
  *out = nullptr;
  auto* tcp = static_cast<TcpObject*>(OSAlloc(sizeof(TcpObject), 1));
  if (!tcp) return ERR_MEM;
  if (int32_t error = CreateSocket(&tcp->socket, AF_INET, SOCK_STREAM, 0)) {
    OSFree(tcp);
    SetErrorString(GetSocketErrorText(error));
    return ERR_SOCKET;
  }
  SetSocketNonBlocking(&tcp->socket);
  FillIoTable(tcp);
  *out = tcp;
  return 0;
}

// Null means no memory; the accepted socket is then still open and the caller's to close.
TcpObject* WrapTcpSocket(SocketHandle socket) {
  auto* tcp = static_cast<TcpObject*>(OSAlloc(sizeof(TcpObject), 1));
  if (!tcp) return nullptr;
  tcp->socket = socket;
  SetSocketNonBlocking(&tcp->socket);
  FillIoTable(tcp);
  return tcp;
}

void FreeTcpObject(TcpObject* tcp) {
  if (!tcp) return;
  CloseSocket(&tcp->socket);
  OSFree(tcp);
}

void FreeUdpObject(UdpObject* udp) {
  if (!udp) return;
  CloseSocket(&udp->socket);
  OSFree(udp);
}

// The node takes over tcp only on success: with ERR_MEM the caller still has to free it, as
// NetConnectTCP does. Both timeouts go from the -1 of FillIoTable to 0, and appending keeps the
// list in order of creation.
int32_t AddConnectionNode(const NewObjectID& id, TcpObject* tcp, ConnectionNode** out) {
  auto* node = static_cast<ConnectionNode*>(OSAlloc(sizeof(ConnectionNode), 1));
  if (out) *out = node;
  if (!node) return ERR_MEM;
  FillHeader(&node->header, OBJ_CLIENT, id);
  node->tcp = tcp;
  tcp->timeout.block = 0.0;
  tcp->timeout.total = 0.0;
  Append(&connection_list, &node->header);
  return 0;
}

int32_t AddServerNode(const NewObjectID& id, TcpObject* tcp, ServerNode** out) {
  auto* node = static_cast<ServerNode*>(OSAlloc(sizeof(ServerNode), 1));
  if (out) *out = node;
  if (!node) return ERR_MEM;
  FillHeader(&node->header, OBJ_SERVER, id);
  node->tcp = tcp;
  tcp->timeout.block = 0.0;
  tcp->timeout.total = 0.0;
  Append(&server_list, &node->header);
  return 0;
}

int32_t AddUdpNode(const NewObjectID& id, UdpObject* udp, UdpNode** out) {
  auto* node = static_cast<UdpNode*>(OSAlloc(sizeof(UdpNode), 1));
  if (out) *out = node;
  if (!node) return ERR_MEM;
  FillHeader(&node->header, OBJ_UDPOBJECT, id);
  node->udp = udp;
  udp->timeout.block = 0.0;
  udp->timeout.total = 0.0;
  Append(&udp_list, &node->header);
  return 0;
}

int32_t FindConnection(ObjectID id, ConnectionNode** out) { return FindNode(connection_list, id, out, ERR_FINDCLIENT); }
int32_t FindServer(ObjectID id, ServerNode** out) { return FindNode(server_list, id, out, ERR_FINDSERVER); }
int32_t FindUdpObject(ObjectID id, UdpNode** out) { return FindNode(udp_list, id, out, ERR_FINDUDPOBJECT); }

void CloseConnectionNode(VMState* L, ConnectionNode* node) {
  if (node->orphaned) return;
  Unlink(&connection_list, NETSOURCE_CONNECTION, &node->header);
  // Example: a receive holds the node (holders 1) and its callback closes it. The node leaves the
  // list, so FindConnection no longer finds it, and becomes orphaned, so a second close does
  // nothing. The receive's release then brings holders to 0 and frees the record.
  if (node->holders > 0) {
    node->orphaned = 1;
    return;
  }
  FreeConnectionRecord(L, node);
}

void CloseServerNode(VMState* L, ServerNode* node) {
  Unlink(&server_list, NETSOURCE_SERVER, &node->header);
  FreeObjectData(L, &node->header);
  FreeTcpObject(node->tcp);
  OSFree(node);
}

void CloseUdpNode(VMState* L, UdpNode* node) {
  Unlink(&udp_list, NETSOURCE_UDP, &node->header);
  FreeObjectData(L, &node->header);
  FreeUdpObject(node->udp);
  OSFree(node);
}

int32_t CloseConnectionByID(VMState* L, ObjectID id) {
  ConnectionNode* node;
  if (int32_t error = FindConnection(id, &node)) return error;
  CloseConnectionNode(L, node);
  return 0;
}

int32_t CloseServerByID(VMState* L, ObjectID id) {
  ServerNode* node;
  if (int32_t error = FindServer(id, &node)) return error;
  CloseServerNode(L, node);
  return 0;
}

int32_t CloseUdpByID(VMState* L, ObjectID id) {
  UdpNode* node;
  if (int32_t error = FindUdpObject(id, &node)) return error;
  CloseUdpNode(L, node);
  return 0;
}

void HoldConnection(ConnectionNode* node) { ++node->holders; }

void ReleaseConnection(VMState* L, ConnectionNode* node) {
  if (--node->holders == 0 && node->orphaned) FreeConnectionRecord(L, node);
}

ConnectionHold::ConnectionHold(VMState* L, ConnectionNode* node) : L_(L), node_(node) { HoldConnection(node); }

ConnectionHold::~ConnectionHold() { ReleaseConnection(L_, node_); }

// A failed look-up closes the socket just as a failed bind does. *resolver_failed tells the caller
// which kind of code came back, since the resolver's codes have their own texts.
int32_t BindToInterface(SocketHandle* handle, const char* interface_name, int32_t port, bool* resolver_failed) {
  *resolver_failed = false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (std::strcmp(interface_name, "*") == 0) {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (!inet_aton(interface_name, &address.sin_addr)) {
    hostent* entry = nullptr;
    if (int32_t error = ResolveHostName(interface_name, &entry)) {
      *resolver_failed = true;
      CloseSocket(handle);
      return error;
    }
    std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
  }
  int32_t error = BindSocket(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (error) CloseSocket(handle);
  return error;
}

bool TimeoutExpired(double elapsed_seconds, int32_t milliseconds) {
  if (milliseconds == 0) return false;
  return elapsed_seconds * 1000.0 > milliseconds;
}

int32_t NetConnectTCP(VMState* L, const NewObjectID& id, const char* host, int32_t port, ConnectionNode** out) {
  if (out) *out = nullptr;
  TcpObject* tcp;
  if (int32_t error = NewTcpObject(&tcp)) return error;
  tcp->timeout.start = OSGetTimeSeconds();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  int32_t failure = 0;
  bool lookup_failed = false;
  if (std::strcmp(host, "*") == 0) {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (!inet_aton(host, &address.sin_addr)) {
    hostent* entry = nullptr;
    failure = ResolveHostName(host, &entry);
    // A name that resolves to something other than an IPv4 address cannot be copied into sin_addr,
    // so it counts as a failed look-up.
    if (failure == 0 && (entry->h_addrtype != AF_INET || !entry->h_addr_list[0])) failure = IO_UNKNOWN;
    if (failure == 0) std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
    lookup_failed = failure != 0;
  }
  int32_t pump_error = 0;
  if (failure == 0) {
    failure = ConnectSocketTimed(L, &tcp->socket, reinterpret_cast<sockaddr*>(&address), sizeof address,
                                 network_timeout_ms, &pump_error);
  }
  if (failure == 0) {
    ConnectionNode* node;
    if (int32_t error = AddConnectionNode(id, tcp, &node)) {
      FreeTcpObject(tcp);
      return error;
    }
    if (out) *out = node;
    return 0;
  }
  FreeTcpObject(tcp);
  // An error from the event loop is returned as it is, without storing a socket text over it.
  // Otherwise the text comes from the resolver or the socket, and a stop by the user takes
  // precedence over ERR_SOCKET.
  if (pump_error == 0) SetErrorString(lookup_failed ? GetResolverErrorText(failure) : GetSocketErrorText(failure));
  if (AbortFlag && pump_error == 0) return ERR_USERABORT;
  if (pump_error) return pump_error;
  return ERR_SOCKET;
}

// Each close takes the head off its list, so the loops end even with a held connection, which its
// last holder frees later.
void FreeAllNetworkObjects(VMState* L) {
  while (connection_list) CloseConnectionNode(L, reinterpret_cast<ConnectionNode*>(connection_list));
  while (server_list) CloseServerNode(L, reinterpret_cast<ServerNode*>(server_list));
  while (udp_list) CloseUdpNode(L, reinterpret_cast<UdpNode*>(udp_list));
}

}  // namespace ov
