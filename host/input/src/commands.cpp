/*
 * Registers the `bindings` command on a `bridge` table and forwards talk-key and talk-mouse
 * changes to the `bridge` event sink. Success answers null whatever triggers were bound.
 */
#include "halvane/input/commands.h"

#include <string>
#include <vector>

#include "halvane/input/bindings.h"

namespace halvane::input {

void addBindings(bridge::CommandTable& table, ShortcutService& service, const Mouse& mouse,
                 std::shared_ptr<bridge::EventSink> events) {
    const TalkKeyEmit emit = [events = std::move(events)](int n, bool pressed) {
        events->emit("talk-key", nlohmann::json::array({n, pressed}));
    };
    table.add("bindings",
              {{"keys", bridge::ArgType::StringArray}, {"mouse", bridge::ArgType::Boolean}},
              [&service, flag = mouse.enabled, emit](const nlohmann::json& args) {
                  // The declared argument types are what lets these conversions go unguarded: `at`
                  // and `get` throw on a missing or mistyped value.
                  const auto keys = args.at("keys").get<std::vector<std::string>>();
                  const Failure failure =
                      bindings(service, *flag, keys, args.at("mouse").get<bool>(), emit);
                  return failure ? bridge::Answer::failure(*failure)
                                 : bridge::Answer::value(nullptr);
              });
}

// Passing the flag instead of the `Mouse` selects the overload that starts the thread.
void startMouseMonitor(const Mouse& mouse, std::shared_ptr<bridge::EventSink> events) {
    startMouseMonitor(mouse.enabled, [events = std::move(events)](int mask) {
        events->emit("talk-mouse", mask);
    });
}

}  // namespace halvane::input
