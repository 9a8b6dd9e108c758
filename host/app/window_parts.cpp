#include "window_parts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <utility>

#include "halvane/input/bindings_command.h"
#include "halvane/signer/invites_command.h"
#include "secret_clipboard.h"

namespace halvane::app {

HostParts windowParts(input::ShortcutService& shortcuts, const input::Mouse& mouse,
                      FixedAnswers fixed) {
    return {
        .commands =
            [&shortcuts, &mouse, fixed = std::move(fixed)](
                commands::CommandTable& table, const std::shared_ptr<commands::EventSink>& events) {
                signer::addInvites(table);
                addCopySecret(table);
                fixed(table);
                input::addBindings(table, shortcuts, mouse, events);
            },
        .setUp =
            [&shortcuts, &mouse](const std::shared_ptr<commands::EventSink>& events) {
                // Shortcut callbacks run on the main thread, from the service's own connection.
                if (shortcuts.eventFd() >= 0) {
                    auto* notifier = new QSocketNotifier(
                        shortcuts.eventFd(), QSocketNotifier::Read, QCoreApplication::instance());
                    QObject::connect(notifier, &QSocketNotifier::activated,
                                     [&shortcuts] { shortcuts.dispatch(); });
                }
                keepOutOfPrimarySelection();
                input::startMouseMonitor(mouse, events);
            },
        .labOrigins = {},
    };
}

}  // namespace halvane::app
