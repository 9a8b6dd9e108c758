#pragma once

#include <functional>
#include <ostream>

#include "halvane/commands/command_table.h"
#include "key_presser.h"
#include "recording_shortcuts.h"

namespace halvane::testhost {

struct SelfTestHost {
    // Where `bindings` holds the talk shortcuts; the keys pressed for the page are read here.
    const RecordingShortcuts& shortcuts;
    KeyPresser& keys;
    // Every message of the page, one line each.
    std::ostream& messages;
    // The wall-clock time of each key press and release, for benchmarks.
    std::ostream& timings;
    // Ends the run with an exit status, once the current answer has gone back.
    std::function<void(int status)> finish;
    // Answer "start" with false: the page stays idle in desktop lab mode for a driver of its own.
    bool idle = false;
};

// `local_lab` answering true (the desktop lab mode) and a `diagnostic` that runs the self-test:
// it answers "start" with true, works the talk keys on "key1down", "key1up", "key2down" and
// "key2up", finishes with status 0 after "done" and 1 after "failed ...".
void addSelfTestCommands(commands::CommandTable& table, const SelfTestHost& host);

}  // namespace halvane::testhost
