#include "halvane/bridge/fixed_commands.h"

namespace halvane::bridge {

void addLocalLab(CommandTable& table) {
    table.add("local_lab", {}, [](const nlohmann::json&) { return Answer::value(false); });
}

void addDiagnostic(CommandTable& table) {
    table.add("diagnostic", {{"message", ArgType::String}},
              [](const nlohmann::json&) { return Answer::value(false); });
}

}  // namespace halvane::bridge
