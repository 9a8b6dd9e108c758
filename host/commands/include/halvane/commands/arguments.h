#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace halvane::commands {

// The deepest nesting of arrays and objects a command's arguments may have. The page's own
// arguments nest two levels; the bound keeps any code that walks the parsed value (the wiping
// of the host's copies, for one) from running out of stack on a hostile text.
constexpr int kMaxArgumentDepth = 32;

// The longest argument text, in bytes. The page's own arguments stay far below it (a pasted code
// is at most a few kilobytes); a larger text would hold the window while it is parsed.
constexpr std::size_t kMaxArgumentBytes = 64 * 1024;

// The arguments of `command` parsed from JSON text, or the argument error when the text is longer
// than kMaxArgumentBytes, is not JSON or nests deeper than kMaxArgumentDepth.
std::variant<nlohmann::json, std::string> parseArguments(std::string_view command,
                                                         std::string_view text);

}  // namespace halvane::commands
