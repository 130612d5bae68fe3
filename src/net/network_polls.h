// The polls through which the event dispatcher turns socket activity into
// script events. Each answers 1 when it reports an event, else 0, and never
// blocks; the one-shot latches of the records keep an event from being
// reported again before the script has read the data.
#pragma once

#include "net/net_objects.h"

namespace ov {

// A datagram waits on the UDP object.
int PollUDPData(UdpNode* node);
// A client was accepted: it becomes a connection with an automatic
// identifier, handed out in *client.
int PollServerAccept(ServerNode* server, ConnectionNode** client);
// Bytes wait in the connection's buffer or socket.
int PollConnectionData(ConnectionNode* node);
// The peer closed the connection.
int PollConnectionClosed(ConnectionNode* node);

// Registers the polls and the three lists with the dispatcher, or takes
// them back.
void RegisterNetworkPolls(bool registered);

}  // namespace ov
