#include "window_habits.h"

#include "keep_above.h"

namespace halvane::app {
namespace {

void raise(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

void addWindowHabits(InstanceChannel& channel, QWidget& window, commands::CommandTable& table,
                     const std::shared_ptr<commands::EventSink>& events, const QString& invitation) {
    // Only the latest invitation waits: a later one replaces it, as a later paste would.
    auto waiting = std::make_shared<QString>(invitation);
    table.add("take_invitation", {}, [waiting](const nlohmann::json&) {
        if (waiting->isEmpty()) {
            return commands::Answer::value(nullptr);
        }
        const std::string text = waiting->toStdString();
        waiting->clear();
        return commands::Answer::value(text);
    });
    table.add("keep_on_top", {{"on", commands::ArgType::Boolean}},
              [&window](const nlohmann::json& args) {
                  keepAbove(window, args.at("on").get<bool>());
                  return commands::Answer::value(nullptr);
              });
    QObject::connect(&channel, &InstanceChannel::handedOver, &window,
                     [&window, waiting, events](const QString& handed) {
                         raise(window);
                         if (!handed.isEmpty()) {
                             *waiting = handed;
                             events->emit("invitation", nullptr);
                         }
                     });
}

}  // namespace halvane::app
