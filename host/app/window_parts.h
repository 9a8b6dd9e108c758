#pragma once

#include <functional>

#include "halvane/commands/command_table.h"
#include "halvane/input/mouse_monitor.h"
#include "halvane/input/shortcut_service.h"
#include "run.h"

namespace halvane::app {

// Registers `local_lab` and `diagnostic`: the product's fixed answers, or a test host's own.
using FixedAnswers = std::function<void(commands::CommandTable&)>;

// Every command of the Halvane window and its setup step: `invites`, `copy_secret`, `bindings`
// over the talk inputs `shortcuts` and `mouse` (both must outlive the window), and what `fixed`
// registers. The shell adds `invitation_server` itself.
HostParts windowParts(input::ShortcutService& shortcuts, const input::Mouse& mouse,
                      FixedAnswers fixed);

}  // namespace halvane::app
