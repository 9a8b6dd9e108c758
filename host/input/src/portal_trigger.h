#pragma once

#include <string>

#include "halvane/input/shortcut.h"

namespace halvane::input {

// A combination in the trigger form of the freedesktop shortcut format, which the
// global-shortcuts portal takes as a preferred trigger: modifiers CTRL, ALT, SHIFT and LOGO, then
// the key's xkb keysym name, joined by "+" ("CTRL+SHIFT+r", "F9", "LOGO+Page_Down").
std::string portalTrigger(const Combination& combination);

}  // namespace halvane::input
