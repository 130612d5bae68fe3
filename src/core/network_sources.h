// The network sources of the event dispatcher. The network group sits above
// the dispatcher, so it registers its polls here when it opens; the
// dispatcher asks for them and walks the three object lists with its own
// resume points, which the network group moves past a record it removes.
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

enum NetworkSourceList : int32_t {
  NETSOURCE_UDP = 0,
  NETSOURCE_SERVER = 1,
  NETSOURCE_CONNECTION = 2,
  NETSOURCE_LIST_COUNT = 3,
};

struct NetworkEventSources {
  // The heads of the UDP object, server and connection lists; records chain
  // through ObjectHeader::next.
  ObjectHeader** lists[NETSOURCE_LIST_COUNT];
  // Each answers 1 when it reports an event (once: the record's latch is set
  // until the script reads the data), else 0. None of them blocks.
  int (*poll_udp_data)(ObjectHeader* udp_object);
  // An accepted client becomes a connection with an automatic identifier,
  // handed out in *client.
  int (*poll_server_accept)(ObjectHeader* server, ObjectHeader** client);
  int (*poll_connection_data)(ObjectHeader* connection);
  int (*poll_connection_closed)(ObjectHeader* connection);
};

// Null clears the registration. The record is copied.
void SetNetworkEventSources(const NetworkEventSources* sources);
// Null while no network group is open.
const NetworkEventSources* GetNetworkEventSources();

// The dispatcher's resume point in each list (null: the list's head).
ObjectHeader*& NetworkSourceCursor(NetworkSourceList list);
// Called before `record` leaves its list: a cursor on it moves to the next.
void SkipNetworkSourceCursor(NetworkSourceList list, ObjectHeader* record);

}  // namespace ov
