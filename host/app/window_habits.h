#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>

#include "halvane/commands/command_table.h"
#include "halvane/commands/event_sink.h"
#include "instance_channel.h"

namespace halvane::app {

// What the window does as a desktop citizen. A later launch on the profile raises and focuses
// the window; an invitation it brings, like the one this launch was given, waits for the page,
// which hears the "invitation" event and takes it with `take_invitation` (a text, or null when
// none waits). `keep_on_top` with `on` keeps the window above other windows or lets it go.
// `channel`, `window` and `table` must outlive the event loop.
void addWindowHabits(InstanceChannel& channel, QWidget& window, commands::CommandTable& table,
                     const std::shared_ptr<commands::EventSink>& events, const QString& invitation);

}  // namespace halvane::app
