#pragma once

namespace halvane::app {

// Keeps other processes of the same user from reading the host's memory, where the page's
// secrets pass through (an API secret, invitation codes), for as long as the host runs. Ends the
// host when the system refuses.
void guardProcessMemory();

}  // namespace halvane::app
