#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvane/commands/command_table.h"
#include "halvane/commands/event_sink.h"

namespace halvane::app {

// What an executable plugs into the desktop shell.
struct HostParts {
    // Registers every command the page may call. Runs once, before the window exists.
    std::function<void(commands::CommandTable&, const std::shared_ptr<commands::EventSink>&)>
        commands;
    // The setup step: runs once on the main thread after the window is created and before the
    // event loop starts. Threads that emit events for the life of the process start here; they
    // keep their own reference to the event sink.
    std::function<void(const std::shared_ptr<commands::EventSink>&)> setUp;
    // Origins the page may reach beside its own and its invitation's server ("http://host:port"):
    // the local lab's, where the window runs against the lab.
    std::vector<std::string> labOrigins;
};

// Starts the desktop shell and runs it until the window is closed; answers the exit status.
// A start-up failure ends the process with one "Halvane desktop ..." line on standard error.
int run(int argc, char** argv, const HostParts& parts);

}  // namespace halvane::app
