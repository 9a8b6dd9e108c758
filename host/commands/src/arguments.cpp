#include "halvane/commands/arguments.h"

namespace halvane::commands {

std::variant<nlohmann::json, std::string> parseArguments(std::string_view command,
                                                         std::string_view text) {
    const std::string prefix = "invalid args for command `" + std::string(command) + "`: ";
    if (text.size() > kMaxArgumentBytes) {
        return prefix + "the arguments are longer than " + std::to_string(kMaxArgumentBytes) +
               " bytes";
    }
    bool tooDeep = false;
    // The parser itself keeps its stack on the heap; a value past the bound is dropped as soon
    // as it opens, so nothing deeper is ever built.
    const auto bound = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                  const nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxArgumentDepth) tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json parsed = nlohmann::json::parse(text, bound, false);
    if (tooDeep) {
        return prefix + "the arguments nest deeper than " + std::to_string(kMaxArgumentDepth) +
               " levels";
    }
    if (parsed.is_discarded()) return prefix + "the arguments are not JSON";
    return parsed;
}

}  // namespace halvane::commands
