#pragma once

#include <optional>
#include <string>

namespace halvane::app {

// Why the window could not be shown on this machine's display, or nothing when it can be; one
// file per platform. Checked before the application object exists, which would otherwise abort
// without a word, and before anything else connects to the display: an X display that accepts
// the connection and never answers is given up after a few seconds instead of blocking start-up.
std::optional<std::string> displayProblem();

// Ends start-up with the one-line failure when displayProblem() names one. Checks only once per
// process, so the executable may check before it builds its parts and run() again after.
void requireDisplay();

// Whether the window's OpenGL can be drawn by a graphics processor. Where it cannot (a virtual
// machine, a virtual or remote X server), the processor draws it, and compiling the shaders of
// Qt's scene graph and of the engine's compositor holds up the window's first frames.
bool displayHasGraphicsProcessor();

}  // namespace halvane::app
