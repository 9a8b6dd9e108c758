/*
 * Connects the `bindings` logic and the mouse monitor to the command table and the event sink. A
 * dispatched command unpacks its JSON, calls `bindings` and turns the result into an answer, while
 * key and mouse changes travel the other way as events.
 */
#include "halvane/input/bindings_command.h"

#include <string>
#include <vector>

#include "halvane/input/bindings.h"

namespace halvane::input {

void addBindings(commands::CommandTable& table, ShortcutService& service, const Mouse& mouse,
                 std::shared_ptr<commands::EventSink> events) {
    const TalkKeyEmit emit = [events = std::move(events)](int n, bool pressed) {
        events->emit("talk-key", nlohmann::json::array({n, pressed}));
    };
    // The body holds `service` by reference but shares ownership of the flag, so the `Mouse`
    // object itself need not outlive this call.
    table.add("bindings",
              {{"keys", commands::ArgType::StringArray}, {"mouse", commands::ArgType::Boolean}},
              [&service, flag = mouse.enabled, emit](const nlohmann::json& args) {
                  const auto keys = args.at("keys").get<std::vector<std::string>>();
                  const Failure failure =
                      bindings(service, *flag, keys, args.at("mouse").get<bool>(), emit);
                  if (failure) return commands::Answer::failure(*failure);
                  // What the desktop bound, where the user may have chosen other triggers.
                  const auto bound = service.boundTriggers();
                  // An empty list becomes null, not an empty array, so the page can tell "bound as
                  // asked" from a list of triggers.
                  return commands::Answer::value(bound.empty() ? nlohmann::json(nullptr)
                                                               : nlohmann::json(bound));
              });
}

void startMouseMonitor(const Mouse& mouse, std::shared_ptr<commands::EventSink> events) {
    startMouseMonitor(mouse.enabled, [events = std::move(events)](int mask) {
        events->emit("talk-mouse", mask);
    });
}

}  // namespace halvane::input
