#pragma once

namespace vw::platform {

// SIGTERM (the session ending, a service manager, kill) as a descriptor that turns readable: the
// handler only writes a byte to a pipe, and the message loop that watches the read end does the
// rest. Returns the read end, or -1 with errno set when the handler could not be installed.
// Called again it gives the same descriptor.
int WatchTerminateSignal();

// Reads away what the handler wrote, so that the descriptor waits for the next signal.
void DrainTerminateSignal(int fd);

} // namespace vw::platform
