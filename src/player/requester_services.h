// Connects the requester front ends and the X11 clipboard to their users:
// the system group's requester and clipboard commands, the error report of
// the start-up and shutdown, and the plugin interface's requester entries.
#pragma once

namespace ov {

// Installs them into the system group's services (the fields it leaves
// alone keep what is installed), the error requester and the plugin
// interface.
void InstallRequesterServices();

}  // namespace ov
