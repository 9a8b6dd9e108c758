#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include "commands.h"
#include "halvane/input/commands.h"
#include "run.h"

int main(int argc, char** argv) {
    // The talk inputs: the global-shortcut service and the `Mouse` flag (off) live as long as
    // the process; the monitor thread keeps its own reference to the flag.
    const auto shortcuts = halvane::input::makeShortcutService();
    const halvane::input::Mouse mouse;
    return halvane::app::run(
        argc, argv,
        {.commands =
             [&](halvane::bridge::CommandTable& table,
                 const std::shared_ptr<halvane::bridge::EventSink>& events) {
                 halvane::app::registerCommands(table, events);
                 halvane::input::addBindings(table, *shortcuts, mouse, events);
             },
         .setUp =
             [&](const std::shared_ptr<halvane::bridge::EventSink>& events) {
                 // Shortcut callbacks run on the main thread, from the service's own connection.
                 if (shortcuts->eventFd() >= 0) {
                     auto* notifier = new QSocketNotifier(
                         shortcuts->eventFd(), QSocketNotifier::Read, QCoreApplication::instance());
                     QObject::connect(notifier, &QSocketNotifier::activated,
                                      [&] { shortcuts->dispatch(); });
                 }
                 halvane::input::startMouseMonitor(mouse, events);
             }});
}
