#pragma once

#include "halvane/commands/command_table.h"

namespace halvane::commands {

// `local_lab`: this build never runs the local lab, so the window always works by invitation.
void addLocalLab(CommandTable& table);

// `diagnostic`: the native self-test does not run in this build. The message is discarded unread,
// never logged nor stored.
void addDiagnostic(CommandTable& table);

}  // namespace halvane::commands
