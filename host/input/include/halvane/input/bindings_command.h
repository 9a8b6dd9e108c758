#pragma once

#include <memory>

#include "halvane/commands/command_table.h"
#include "halvane/commands/event_sink.h"
#include "halvane/input/mouse_monitor.h"
#include "halvane/input/shortcut_service.h"

namespace halvane::input {

// Registers `bindings` (`keys`: array of strings, `mouse`: boolean). A `keys` array with any
// element that is not a string is refused by the table's argument check, like any mistyped
// argument, before shortcuts or the flag change. Presses and releases go out as "talk-key".
// Answers null, or where the desktop lets the user choose the triggers, the two it bound.
// The service must outlive the table.
void addBindings(commands::CommandTable& table, ShortcutService& service, const Mouse& mouse,
                 std::shared_ptr<commands::EventSink> events);

// Starts the monitor thread with the second reference to the flag; it sends "talk-mouse" through
// `events`, which it keeps for the rest of the process.
void startMouseMonitor(const Mouse& mouse, std::shared_ptr<commands::EventSink> events);

}  // namespace halvane::input
