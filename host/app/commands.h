#pragma once

#include <memory>

#include "halvane/bridge/command_table.h"
#include "halvane/bridge/event_sink.h"

namespace halvane::app {

// Every command of the Halvane window.
void registerCommands(bridge::CommandTable& table, const std::shared_ptr<bridge::EventSink>& events);

}  // namespace halvane::app
