#pragma once

namespace halvane::app {

// Keeps the page engine's start-up reports (no Vulkan, an unknown GPU vendor, no system bus)
// off standard error, which stays for failures. Call before the application object exists.
void quietEngineChatter();

}  // namespace halvane::app
