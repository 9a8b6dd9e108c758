/*
 * Registers two commands that let a page drive a self-test of the host. Each `diagnostic` message
 * is first echoed as one line, then matched: key messages look up the combination held at that
 * moment and press or release it, while closing messages hand an exit status to the host.
 * Unrecognised text is simply answered with true.
 */
#include "self_test_commands.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace halvane::testhost {
namespace {

struct KeyMessage {
    std::size_t position;
    bool down;
};

// The digit counts from one and the position from zero: "key2down" gives position 1 with down
// true.
std::optional<KeyMessage> keyMessage(const std::string& message) {
    if (message == "key1down") return KeyMessage{0, true};
    if (message == "key1up") return KeyMessage{0, false};
    if (message == "key2down") return KeyMessage{1, true};
    if (message == "key2up") return KeyMessage{1, false};
    return std::nullopt;
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Milliseconds since the epoch, to the microsecond, comparable with the page's
// performance.timeOrigin + performance.now().
std::string wallClockMs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    char text[32];
    // The remainder is padded to three digits, so 1700000000123045 microseconds become
    // "1700000000123.045" and not "1700000000123.45".
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    return text;
}

}  // namespace

void addSelfTestCommands(commands::CommandTable& table, const SelfTestHost& host) {
    table.add("local_lab", {}, [](const nlohmann::json&) { return commands::Answer::value(true); });
    // The lambda copies `host`, but its references still point at the caller's objects, so
    // shortcuts, keys and both streams must outlive the table.
    table.add(
        "diagnostic", {{"message", commands::ArgType::String}}, [host](const nlohmann::json& args) {
            const auto message = args.at("message").get<std::string>();
            host.messages << oneLine(message) << std::endl;
            if (message == "start") return commands::Answer::value(!host.idle);
            if (const auto key = keyMessage(message)) {
                const auto combination = host.shortcuts.bound(key->position);
                if (!combination) {
                    return commands::Answer::failure("talk key " +
                                                     std::to_string(key->position + 1) +
                                                     " is not bound: join from seat 0 or 1");
                }
                // Taken before the key call, which returns once the system has the events, so that
                // wait is not counted in.
                const std::string at = wallClockMs();
                const input::Failure failure = key->down ? host.keys.press(*combination)
                                                         : host.keys.release(*combination);
                if (failure) return commands::Answer::failure(*failure);
                host.timings << message << " at " << at << std::endl;
                return commands::Answer::value(true);
            }
            if (message == "done") host.finish(0);
            if (message.starts_with("failed ")) host.finish(1);
            return commands::Answer::value(true);
        });
}

}  // namespace halvane::testhost
