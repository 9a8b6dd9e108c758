#include "halvane/commands/fixed_answers.h"

namespace halvane::commands {

void addLocalLab(CommandTable& table) {
    table.add("local_lab", {}, [](const nlohmann::json&) { return Answer::value(false); });
}

void addDiagnostic(CommandTable& table) {
    table.add("diagnostic", {{"message", ArgType::String}},
              [](const nlohmann::json&) { return Answer::value(false); });
}

}  // namespace halvane::commands
