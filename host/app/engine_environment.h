#pragma once

namespace halvane::app {

// The line on standard error when the engine must run without its sandbox (as root on Linux).
inline constexpr char kSandboxOffNotice[] =
    "Halvane runs as root, so the page engine's sandbox is off: run Halvane as your own user to "
    "keep it on.";

// Sets and checks the page engine's process environment, ending the host if the engine cannot
// start. Must run before the engine starts, that is before the first profile or page exists.
void prepareEngineEnvironment();

// Says on standard error that the engine runs without its sandbox, when it does. Called once this
// launch is known to open a window, before the engine starts.
void noticeSandboxOff();

}  // namespace halvane::app
