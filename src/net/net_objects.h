// The objects behind the network commands: TCP endpoints with their receive
// buffer, datagram endpoints, and the script objects that own them
// (connections, servers, UDP objects), each kind in a list of its own; the
// outgoing connect and the look-ups. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/arg_helpers.h"
#include "net/socket_layer.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

inline constexpr size_t kNetBufferSize = 8192;

struct TcpObject;

// The operations a receive or send goes through.
struct NetIoTable {
  void* context;  // the object itself; its first field is the socket handle
  int32_t (*send)(SocketHandle* handle, const void* data, size_t length, size_t* sent, const NetTimeout* timeout);
  int32_t (*receive)(SocketHandle* handle, void* buffer, size_t length, size_t* received, const NetTimeout* timeout);
  const char* (*error_text)(void* context, int32_t code);
};

struct NetReceiveBuffer {
  double created;
  uint64_t sent;      // handed to the socket
  uint64_t received;  // consumed from the buffer
  NetIoTable* io;
  NetTimeout* timeout;
  size_t first;  // first unread byte
  size_t last;   // behind the last unread byte; first == last: empty (both 0)
  uint8_t data[kNetBufferSize];
};

struct TcpObject {
  SocketHandle socket;
  NetIoTable io;
  NetReceiveBuffer buffer;
  NetTimeout timeout;
};

struct UdpObject {
  SocketHandle socket;
  NetTimeout timeout;
  uint8_t buffer[kNetBufferSize];
};

struct ConnectionNode {
  ObjectHeader header;  // type OBJ_CLIENT
  TcpObject* tcp;
  int32_t data_pending;  // event latches: set by a poll, cleared by the read
  int32_t closed;
  // Progress of a file transfer running on the connection.
  int32_t progress_callback;
  uint64_t progress_count;
  uint64_t progress_total;
  int32_t progress_userdata;
  int32_t progress_action;
  // A receive or send that runs the event loop holds the connection; a close
  // meanwhile unlinks it and leaves the freeing to the last holder.
  int32_t holders;
  int32_t orphaned;
};

struct ServerNode {
  ObjectHeader header;  // type OBJ_SERVER
  TcpObject* tcp;
};

struct UdpNode {
  ObjectHeader header;  // type OBJ_UDPOBJECT
  UdpObject* udp;
  int32_t data_pending;
};

// The three lists.
ObjectHeader** ConnectionListHead();
ObjectHeader** ServerListHead();
ObjectHeader** UdpListHead();

// Network timeout in milliseconds (default 10000; 0: receives wait without limit).
int32_t GetNetworkTimeout();
void SetNetworkTimeoutValue(int32_t milliseconds);

// Runs IgnoreBrokenPipe on the first network use; 0 or ERR_OPENSOCKET.
int32_t InitSocketLayerOnce();
bool SocketLayerInitialised();

int32_t NewTcpObject(TcpObject** out);
// A TcpObject around a socket that is already open (accepted).
TcpObject* WrapTcpSocket(SocketHandle socket);
void FreeTcpObject(TcpObject* tcp);
void FreeUdpObject(UdpObject* udp);

// Appends a connection; an automatic identifier becomes the node's address.
int32_t AddConnectionNode(const NewObjectID& id, TcpObject* tcp, ConnectionNode** out);
int32_t AddServerNode(const NewObjectID& id, TcpObject* tcp, ServerNode** out);
int32_t AddUdpNode(const NewObjectID& id, UdpObject* udp, UdpNode** out);

int32_t FindConnection(ObjectID id, ConnectionNode** out);
int32_t FindServer(ObjectID id, ServerNode** out);
int32_t FindUdpObject(ObjectID id, UdpNode** out);

int32_t CloseConnectionByID(VMState* L, ObjectID id);
int32_t CloseServerByID(VMState* L, ObjectID id);
int32_t CloseUdpByID(VMState* L, ObjectID id);
// Unlinks and frees (or, while held, leaves to the last holder); the data
// items a script attached go with the record.
void CloseConnectionNode(VMState* L, ConnectionNode* node);
void CloseServerNode(VMState* L, ServerNode* node);
void CloseUdpNode(VMState* L, UdpNode* node);

// A hold keeps a connection's record alive while code that runs the event
// loop (and so script callbacks) uses it; the last release frees a record
// that was closed meanwhile.
void HoldConnection(ConnectionNode* node);
void ReleaseConnection(VMState* L, ConnectionNode* node);

// A hold for the length of a scope.
class ConnectionHold {
 public:
  ConnectionHold(VMState* L, ConnectionNode* node);
  ~ConnectionHold();
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;
  // True once the connection was closed meanwhile.
  bool Gone() const { return node_->orphaned != 0; }

 private:
  VMState* L_;
  ConnectionNode* node_;
};

// Binds to `port` on "*" (any address), a dotted address or a host name;
// a failed look-up sets *resolver_failed. A failed bind closes the socket.
int32_t BindToInterface(SocketHandle* handle, const char* interface_name, int32_t port, bool* resolver_failed);

// The elapsed time is above `milliseconds`; a limit of 0 never expires.
bool TimeoutExpired(double elapsed_seconds, int32_t milliseconds);

// Connects to host:port ("*" is any local address); 0 with the new node, or
// an ERR_ code with its text stored.
int32_t NetConnectTCP(VMState* L, const NewObjectID& id, const char* host, int32_t port, ConnectionNode** out);

// Frees every connection, server and UDP object.
void FreeAllNetworkObjects(VMState* L);

}  // namespace ov
