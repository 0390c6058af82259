#pragma once
// Wires the web API into the connection's launch: a connection marked as a web game
// (IsWebGame) switches the web API to pump mode when it has no pump yet.

namespace cloud {

// Call once while setting the SDK up, before the first launch (it replaces the launch
// hooks with a copy that keeps every other hook).
void installWebPumpLaunchHook();

}  // namespace cloud
