/*
 * Assembles the two callbacks that a window is built from: one fills the command table, the other
 * starts the input events. Both receive the event sink from their caller and work on the same
 * shortcut service and mouse. These two are captured by reference, so they must outlive the
 * callbacks and the notifier made in setUp.
 */
#include "commands.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <utility>

#include "halvane/input/commands.h"
#include "halvane/signer/invites_command.h"

namespace halvane::app {

HostParts windowParts(input::ShortcutService& shortcuts, const input::Mouse& mouse,
                      FixedCommands fixed) {
    return {
        .commands =
            [&shortcuts, &mouse, fixed = std::move(fixed)](
                bridge::CommandTable& table, const std::shared_ptr<bridge::EventSink>& events) {
                signer::addInvites(table);
                fixed(table);
                input::addBindings(table, shortcuts, mouse, events);
            },
        .setUp =
            [&shortcuts, &mouse](const std::shared_ptr<bridge::EventSink>& events) {
                // Shortcut callbacks run on the main thread, from the service's own connection.
                if (shortcuts.eventFd() >= 0) {
                    // The application object owns the notifier, so it must exist before setUp
                    // runs. A negative descriptor means there is nothing to watch.
                    auto* notifier = new QSocketNotifier(
                        shortcuts.eventFd(), QSocketNotifier::Read, QCoreApplication::instance());
                    QObject::connect(notifier, &QSocketNotifier::activated,
                                     [&shortcuts] { shortcuts.dispatch(); });
                }
                input::startMouseMonitor(mouse, events);
            },
    };
}

}  // namespace halvane::app
