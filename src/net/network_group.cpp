// The network command group: connections, servers, UDP objects, name
// look-ups, file transfers and the time-out every waiting command uses.
#include "net/network_group.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "net/net_receive.h"
#include "net/net_transfer.h"
#include "net/network_polls.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Scripts pass these values as the second argument of GetLocalIP and GetLocalPort, under the names
// NETWORKCONNECTION, NETWORKSERVER and NETWORKUDP in the constant table below. LocalCommand
// compares against them to choose the list it searches.
enum LocalKind : int32_t { KIND_CONNECTION = 99, KIND_SERVER = 115, KIND_UDP = 117 };

// Used when ORVELLA_ONLINE_HOST is unset or empty. It carries no colon, so OnlineProbeHost leaves
// the port at 80.
constexpr char kDefaultOnlineHost[] = "example.com";

// Stores the message for a socket code and answers ERR_SOCKET, so that a command can fail in one
// return statement. The code must be kept in a local before any cleanup, since errno itself may
// change.
int32_t SocketError(int32_t code) {
  SetErrorString(GetSocketErrorText(code));
  return ERR_SOCKET;
}

// The return value doubles as the command's result count. An automatic identifier hands the
// record's address to the script, which needs it to name the object later; with a number chosen by
// the script nothing is pushed and the count is 0.
int32_t PushNewObject(VMState* L, const NewObjectID& id, void* record) {
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, record);
  return 1;
}

ObjectID IdArg(VMState* L, int n) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return id;
}

int32_t ConnectionArg(VMState* L, int n, ConnectionNode** out) { return FindConnection(IdArg(L, n), out); }

int32_t PortArg(VMState* L, int n, int32_t fallback, int32_t lowest) {
  const double port = OptArgNumber(L, n, fallback);
  if (!(port >= lowest && port <= 65535)) return -1;
  return static_cast<int32_t>(port);
}

void PushDotted(VMState* L, const in_addr& address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof text);
  VMPushString(L, text);
}

// Arguments are checked before the socket layer is started, so a wrong call has no side effects.
// The port has no default here: CheckArgNumber comes before PortArg, which would otherwise accept
// a missing argument and use its fallback.
int32_t NetOpenConnection(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const char* host = CheckArgString(L, 2, nullptr);
  CheckArgNumber(L, 3);
  const int32_t port = PortArg(L, 3, 0, 1);
  if (port < 0) return ERR_WRONGUSAGE;
  if (int32_t e = InitSocketLayerOnce()) return e;
  // Reusing a number replaces the connection that held it. The result is ignored because the
  // number may well be free. This happens before connecting, so the old connection is gone even
  // when the new one fails.
  if (!id.automatic) CloseConnectionByID(L, ObjectID{id.number, nullptr});
  ConnectionNode* node = nullptr;
  if (int32_t e = NetConnectTCP(L, id, host, port, &node)) return e;
  return PushNewObject(L, id, node);
}

int32_t NetCloseConnection(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return CloseConnectionByID(L, IdArg(L, 1));
}

// Until AddServerNode succeeds this function owns the TCP object, so each failure path after
// NewTcpObject must free it; afterwards the node holds it.
int32_t NetCreateServer(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t port = PortArg(L, 2, 0, 0);
  const char* interface_name = OptArgString(L, 3, "*", nullptr);
  const int32_t backlog = OptArgInteger(L, 4, 32);
  if (port < 0) return ERR_WRONGUSAGE;
  if (int32_t e = InitSocketLayerOnce()) return e;
  if (!id.automatic) CloseServerByID(L, ObjectID{id.number, nullptr});
  TcpObject* tcp;
  if (int32_t e = NewTcpObject(&tcp)) return e;
  const int reuse = 1;
  // The option has to be set before the bind to have an effect. It lets a restarted server take
  // its port again while old connections on it are still in TIME_WAIT.
  if (setsockopt(tcp->socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    FreeTcpObject(tcp);
    return ERR_SOCKOPT;
  }
  bool resolver_failed = false;
  // The error may come from the name look-up of the interface or from the socket call. The two
  // number ranges overlap, so resolver_failed decides which text function reads the code.
  int32_t error = BindToInterface(&tcp->socket, interface_name, port, &resolver_failed);
  if (error == 0) error = ListenSocket(&tcp->socket, backlog);
  if (error != 0) {
    FreeTcpObject(tcp);
    SetErrorString(resolver_failed ? GetResolverErrorText(error) : GetSocketErrorText(error));
    return ERR_SOCKET;
  }
  ServerNode* node;
  if (int32_t e = AddServerNode(id, tcp, &node)) {
    FreeTcpObject(tcp);
    return e;
  }
  return PushNewObject(L, id, node);
}

int32_t NetCloseServer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return CloseServerByID(L, IdArg(L, 1));
}

// The script receives the number of bytes sent, not an error code: what SendAll returns is not
// passed on. A count below the length of the data is how an incomplete send shows.
int32_t NetSendData(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  size_t length = 0;
  const char* data = CheckArgString(L, 2, &length);
  if (int32_t e = InitSocketLayerOnce()) return e;
  ConnectionNode* node;
  if (int32_t e = ConnectionArg(L, 1, &node)) return e;
  size_t sent = 0;
  int32_t callback_result = 0;
  SendAll(L, node, data, length, &sent, &callback_result);
  VMPushNumber(L, static_cast<double>(sent));
  return 1;
}

// The place of the callback depends on the mode. Argument 3 is the wait flag for RECEIVE_ALL and
// the byte count for RECEIVE_BYTES, so the callback moves to 4; RECEIVE_LINE has no such argument
// and takes it at 3. The userdata follows the callback.
int32_t NetReceiveData(VMState* L) {
  CheckArgs(L, 2, 5, 0, 0);
  const int32_t mode = CheckArgInteger(L, 2);
  // The range test relies on RECEIVE_ALL being the lowest mode and RECEIVE_LINE the highest; a new
  // mode has to keep to that.
  if (mode < RECEIVE_ALL || mode > RECEIVE_LINE) return ERR_WRONGUSAGE;
  bool wait = true;
  uint64_t count = 0;
  int callback = 3;
  if (mode == RECEIVE_ALL) {
    wait = OptArgNumber(L, 3, 1) != 0;
    callback = 4;
  } else if (mode == RECEIVE_BYTES) {
    const double wanted = CheckArgNumber(L, 3);
    if (!(wanted >= 1)) return ERR_WRONGUSAGE;
    // Converting a double of 2^64 (about 1.845e19) or more to uint64_t is undefined, so counts
    // from 1.8e19 on become UINT64_MAX before the cast. Smaller fractions are cut off: 2.7 asks
    // for 2 bytes.
    count = wanted >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(wanted);
    callback = 4;
  }
  ReceiveTarget target;
  // A nil callback counts as none. The target keeps stack positions, not values, so the arguments
  // must stay where they are while NetReceive runs.
  if (VMGetTop(L) >= callback && VMGetType(L, callback) != VT_NIL) {
    CheckArgFunction(L, callback);
    target.callback = callback;
    if (VMGetTop(L) > callback) target.userdata = callback + 1;
  }
  if (int32_t e = InitSocketLayerOnce()) return e;
  ConnectionNode* node;
  if (int32_t e = ConnectionArg(L, 1, &node)) return e;
  return NetReceive(L, node, mode, count, wait, target, nullptr);
}

// Shared by the commands for either end of a socket. The caller passes the code to answer on
// failure, so that the script can tell a failed peer query from a failed local one. An address
// that is not IPv4 fails in the same way.
int32_t PushEndpoint(VMState* L, int socket, bool peer, bool port_only, int32_t error) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int result = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                          : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0 || address.sin_family != AF_INET) return error;
  if (port_only) {
    VMPushNumber(L, ntohs(address.sin_port));
  } else {
    PushDotted(L, address.sin_addr);
  }
  return 1;
}

int32_t PeerCommand(VMState* L, bool port_only) {
  CheckArgs(L, 1, 1, 0, 0);
  if (int32_t e = InitSocketLayerOnce()) return e;
  ConnectionNode* node;
  if (int32_t e = ConnectionArg(L, 1, &node)) return e;
  return PushEndpoint(L, node->tcp->socket, true, port_only, ERR_PEERNAME);
}

int32_t NetGetConnectionIP(VMState* L) { return PeerCommand(L, false); }
int32_t NetGetConnectionPort(VMState* L) { return PeerCommand(L, true); }

// Without a second argument the identifier is taken as a connection. A kind that is neither
// KIND_UDP nor KIND_CONNECTION goes to the server list.
int32_t LocalCommand(VMState* L, bool port_only) {
  CheckArgs(L, 1, 2, 0, 0);
  const ObjectID id = IdArg(L, 1);
  const int32_t kind = OptArgInteger(L, 2, KIND_CONNECTION);
  if (int32_t e = InitSocketLayerOnce()) return e;
  int socket = kNoSocket;
  if (kind == KIND_UDP) {
    UdpNode* node;
    if (int32_t e = FindUdpObject(id, &node)) return e;
    socket = node->udp->socket;
  } else if (kind == KIND_CONNECTION) {
    ConnectionNode* node;
    if (int32_t e = FindConnection(id, &node)) return e;
    socket = node->tcp->socket;
  } else {
    ServerNode* node;
    if (int32_t e = FindServer(id, &node)) return e;
    socket = node->tcp->socket;
  }
  // After a bind to port 0 this is where a script learns the port the system chose, since
  // getsockname reports the real one.
  return PushEndpoint(L, socket, false, port_only, ERR_SOCKNAME);
}

int32_t NetGetLocalIP(VMState* L) { return LocalCommand(L, false); }
int32_t NetGetLocalPort(VMState* L) { return LocalCommand(L, true); }

int32_t NetGetHostName(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  if (int32_t e = InitSocketLayerOnce()) return e;
  // gethostname need not terminate a name it cuts short. The zeroed array and the size of 255 keep
  // the last byte as a terminator.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return ERR_HOSTNAME;
  VMPushString(L, name);
  return 1;
}

// Pushes the first address or the official name, then the host table.
int32_t HostCommand(VMState* L, bool want_address) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  if (int32_t e = InitSocketLayerOnce()) return e;
  in_addr dotted{};
  hostent* entry = nullptr;
  const int32_t error = inet_aton(name, &dotted) ? ResolveHostAddress(&dotted, sizeof dotted, &entry)
                                                 : ResolveHostName(name, &entry);
  if (error != 0) {
    SetErrorString(GetResolverErrorText(error));
    return ERR_SOCKET;
  }
  // address_at copies exactly four bytes, so it may be used only when this holds. For another
  // address family the address result is an empty string and the "ip" table stays empty.
  const bool ipv4 = entry->h_addrtype == AF_INET && entry->h_length == static_cast<int>(sizeof(in_addr));
  auto address_at = [&](int i) {
    in_addr a;
    // The list holds char pointers without a promise of in_addr alignment, hence a copy rather
    // than a cast.
    std::memcpy(&a, entry->h_addr_list[i], sizeof a);
    return a;
  };
  if (want_address) {
    if (ipv4 && entry->h_addr_list[0]) {
      PushDotted(L, address_at(0));
    } else {
      VMPushLiteral(L, "");
    }
  } else {
    VMPushString(L, entry->h_name ? entry->h_name : "");
  }
  // The entry lives in static storage of the resolver, which the next look-up overwrites, so
  // everything wanted from it is pushed to the VM here.
  VMNewTable(L);
  SetTableStringField(L, "name", entry->h_name ? entry->h_name : "");
  VMPushLiteral(L, "alias");
  VMNewTable(L);
  // Both lists end in a null pointer and script tables count from 1, so h_aliases[0] lands at
  // index 1. Each new value sits on top of the stack with its table just below, at -2.
  for (int i = 0; entry->h_aliases && entry->h_aliases[i]; ++i) {
    VMPushString(L, entry->h_aliases[i]);
    VMRawSetI(L, -2, i + 1);
  }
  // The stack holds the host table, the key and the filled list, in that order; the store takes
  // the upper two and leaves the host table on top for the "ip" part.
  VMRawSet(L, -3);
  VMPushLiteral(L, "ip");
  VMNewTable(L);
  for (int i = 0; ipv4 && entry->h_addr_list[i]; ++i) {
    PushDotted(L, address_at(i));
    VMRawSetI(L, -2, i + 1);
  }
  VMRawSet(L, -3);
  return 2;
}

int32_t NetToIP(VMState* L) { return HostCommand(L, true); }
int32_t NetToHostName(VMState* L) { return HostCommand(L, false); }

int32_t NetDownloadFile(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  return NetTransferFile(L, false);
}

// Unlike a download, which can do with the URL alone, an upload needs its option table, hence the
// minimum of two arguments.
int32_t NetUploadFile(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  return NetTransferFile(L, true);
}

int32_t NetSetNetworkTimeout(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t milliseconds = CheckArgInteger(L, 1);
  // Zero is accepted; only negative values are refused.
  if (milliseconds < 0) return ERR_WRONGUSAGE;
  SetNetworkTimeoutValue(milliseconds);
  return 0;
}

// Cleanup has two stages: before the socket exists only the record is freed, afterwards
// FreeUdpObject takes both. AddUdpNode's success hands the object to the node.
int32_t NetCreateUDPObject(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t port = PortArg(L, 2, 0, 0);
  const char* interface_name = OptArgString(L, 3, "*", nullptr);
  if (port < 0) return ERR_WRONGUSAGE;
  if (int32_t e = InitSocketLayerOnce()) return e;
  if (!id.automatic) CloseUdpByID(L, ObjectID{id.number, nullptr});
  auto* udp = static_cast<UdpObject*>(OSAlloc(sizeof(UdpObject), 1));
  if (!udp) return ERR_MEM;
  if (int32_t e = CreateSocket(&udp->socket, AF_INET, SOCK_DGRAM, 0)) {
    OSFree(udp);
    return SocketError(e);
  }
  // The receive and send functions wait through poll() only after a call answers EAGAIN. On a
  // blocking socket they would hang in the system call and the time-out would not apply.
  SetSocketNonBlocking(&udp->socket);
  bool resolver_failed = false;
  if (int32_t e = BindToInterface(&udp->socket, interface_name, port, &resolver_failed)) {
    FreeUdpObject(udp);
    SetErrorString(resolver_failed ? GetResolverErrorText(e) : GetSocketErrorText(e));
    return ERR_SOCKET;
  }
  UdpNode* node;
  if (int32_t e = AddUdpNode(id, udp, &node)) {
    FreeUdpObject(udp);
    return e;
  }
  return PushNewObject(L, id, node);
}

int32_t NetCloseUDPObject(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return CloseUdpByID(L, IdArg(L, 1));
}

// On a datagram socket the stream wording "closed" would mislead, so IO_CLOSED gets its own
// message; other codes go through SocketError.
int32_t UdpFailure(int32_t io) {
  if (io == IO_CLOSED) {
    SetErrorString("connection refused");
    return ERR_SOCKET;
  }
  return SocketError(io);
}

int32_t NetSendUDPData(VMState* L) {
  CheckArgs(L, 4, 4, 0, 0);
  size_t length = 0;
  const char* data = CheckArgString(L, 2, &length);
  const char* address_text = CheckArgString(L, 3, nullptr);
  CheckArgNumber(L, 4);
  const int32_t port = PortArg(L, 4, 0, 1);
  // Empty data is refused up front: SocketSendTo treats a send of 0 bytes as IO_CLOSED, which
  // would surface as a refused connection.
  if (length == 0 || port < 0) return ERR_WRONGUSAGE;
  if (int32_t e = InitSocketLayerOnce()) return e;
  UdpNode* node;
  if (int32_t e = FindUdpObject(IdArg(L, 1), &node)) return e;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Only numeric addresses are taken, without a name look-up; a script with a host name calls ToIP
  // first.
  if (!inet_aton(address_text, &address.sin_addr)) return ERR_BADIP;
  size_t sent = 0;
  // Time limits count from this stamp, so it must be renewed right before each operation; a stale
  // one would make the wait end early.
  node->udp->timeout.start = OSGetTimeSeconds();
  const int32_t io = SocketSendTo(&node->udp->socket, data, length, &sent, &node->udp->timeout,
                                  reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (io != 0) return UdpFailure(io);
  VMPushNumber(L, static_cast<double>(sent));
  return 1;
}

int32_t NetReceiveUDPData(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const int32_t wanted = OptArgInteger(L, 2, static_cast<int32_t>(kNetBufferSize));
  if (wanted < 1) return ERR_WRONGUSAGE;
  // The datagram is read into the object's own buffer, so larger requests are cut to its size. A
  // datagram longer than the length read loses its remainder, as usual with UDP.
  const size_t length = wanted > static_cast<int32_t>(kNetBufferSize) ? kNetBufferSize : static_cast<size_t>(wanted);
  if (int32_t e = InitSocketLayerOnce()) return e;
  UdpNode* node;
  if (int32_t e = FindUdpObject(IdArg(L, 1), &node)) return e;
  // Opens the latch that PollUDPData closed, so that the next waiting datagram is reported again,
  // even if this receive fails.
  node->data_pending = 0;
  sockaddr_in sender{};
  socklen_t sender_length = sizeof sender;
  size_t received = 0;
  node->udp->timeout.start = OSGetTimeSeconds();
  const int32_t io = SocketReceiveFrom(&node->udp->socket, node->udp->buffer, length, &received, &node->udp->timeout,
                                       reinterpret_cast<sockaddr*>(&sender), &sender_length);
  // A time-out is no error to the script: it gets "", "" and 0. An empty datagram also gives empty
  // data, but with its sender's address, so the second result tells them apart.
  if (io == IO_TIMEOUT) {
    VMPushLiteral(L, "");
    VMPushLiteral(L, "");
    VMPushNumber(L, 0);
    return 3;
  }
  if (io != 0) return UdpFailure(io);
  VMPushLString(L, reinterpret_cast<const char*>(node->udp->buffer), received);
  PushDotted(L, sender.sin_addr);
  VMPushNumber(L, ntohs(sender.sin_port));
  return 3;
}

// The host IsOnline probes: ORVELLA_ONLINE_HOST as "host" or "host:port",
// else a public web host on port 80.
void OnlineProbeHost(std::string* host, int32_t* port) {
  const char* setting = std::getenv("ORVELLA_ONLINE_HOST");
  *host = setting && *setting ? setting : kDefaultOnlineHost;
  *port = 80;
  // The text after the last colon is the port: "myhost:8080" gives "myhost" and 8080. "myhost:"
  // gives port 0, which NetIsOnline refuses and reports as offline.
  const size_t colon = host->rfind(':');
  if (colon != std::string::npos) {
    *port = std::atoi(host->c_str() + colon + 1);
    // Cut only after atoi has read the port from the same string.
    host->resize(colon);
  }
}

// Failures are not raised as errors: a bad port, a failed start of the socket layer and a failed
// connect all answer 0. The tests run in that order and stop at the first failure.
int32_t NetIsOnline(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  std::string host;
  int32_t port = 80;
  OnlineProbeHost(&host, &port);
  ConnectionNode* node = nullptr;
  const bool online = port >= 1 && port <= 65535 && InitSocketLayerOnce() == 0 &&
                      NetConnectTCP(L, NewObjectID{0, true}, host.c_str(), port, &node) == 0;
  // The probe connection has an automatic identifier, so it cannot replace one numbered by the
  // script, and it is closed again before the command returns.
  if (node) CloseConnectionNode(L, node);
  VMPushNumber(L, online ? 1 : 0);
  return 1;
}

// The null entry ends the table for RegisterGroup and must stay last.
const CommandEntry kNetworkCommands[] = {
    {"OpenConnection", NetOpenConnection},
    {"CloseConnection", NetCloseConnection},
    {"CreateServer", NetCreateServer},
    {"CloseServer", NetCloseServer},
    {"SendData", NetSendData},
    {"ReceiveData", NetReceiveData},
    {"GetConnectionIP", NetGetConnectionIP},
    {"GetConnectionPort", NetGetConnectionPort},
    {"GetHostName", NetGetHostName},
    {"ToIP", NetToIP},
    {"ToHostName", NetToHostName},
    {"DownloadFile", NetDownloadFile},
    {"UploadFile", NetUploadFile},
    {"SetNetworkTimeout", NetSetNetworkTimeout},
    {"GetLocalIP", NetGetLocalIP},
    {"GetLocalPort", NetGetLocalPort},
    {"CreateUDPObject", NetCreateUDPObject},
    {"CloseUDPObject", NetCloseUDPObject},
    {"SendUDPData", NetSendUDPData},
    {"ReceiveUDPData", NetReceiveUDPData},
    {"IsOnline", NetIsOnline},
    {nullptr, nullptr},
};
// A new command needs this count raised too; the extra 1 is the null entry.
static_assert(std::size(kNetworkCommands) == 21 + 1);

constexpr ConstantEntry kNetworkConstants[] = {
    {"RECEIVEALL", nullptr, RECEIVE_ALL},
    {"RECEIVEBYTES", nullptr, RECEIVE_BYTES},
    {"RECEIVELINE", nullptr, RECEIVE_LINE},
    {"FTPASCII", nullptr, 97},
    {"FTPBINARY", nullptr, 105},
    {"DOWNLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_RESPONSE", nullptr, 1},
    {"NETWORKCONNECTION", nullptr, KIND_CONNECTION},
    {"NETWORKSERVER", nullptr, KIND_SERVER},
    {"NETWORKUDP", nullptr, KIND_UDP},
    {"RECEIVEDATA_PACKET", nullptr, 0},
    {nullptr, nullptr, 0},
};
static_assert(std::size(kNetworkConstants) == 12 + 1);

}  // namespace

// Registers names and object lists but opens no socket: the socket layer starts with the first
// command that calls InitSocketLayerOnce. The event polls come last, once all three lists are
// registered.
int32_t OpenNetworkLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "network", kNetworkCommands)) return e;
  RegisterConstants(L, kNetworkConstants, 0);
  for (ObjectHeader** list : {ConnectionListHead(), ServerListHead(), UdpListHead()}) {
    if (int32_t e = RegisterObjectList(list)) return e;
  }
  RegisterNetworkPolls(true);
  return 0;
}

void NetShutdown(VMState* L) {
  FreeAllNetworkObjects(L);
  // The layer starts on demand, so it may never have been opened. The objects are freed first
  // because their sockets belong to it.
  if (SocketLayerInitialised()) CloseSocketLayer();
  RegisterNetworkPolls(false);
}

}  // namespace ov
