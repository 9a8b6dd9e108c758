#include "halvane/commands/arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace halvane::commands {
namespace {

using nlohmann::json;

std::string nested(int depth, char open, char close) {
    std::string text(static_cast<std::size_t>(depth), open);
    return text + std::string(static_cast<std::size_t>(depth), close);
}

std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    return text + std::string(static_cast<std::size_t>(depth), '}');
}

TEST(Arguments, ParsesTheValueOrAnswersTheArgumentError) {
    const std::string tooDeep =
        "invalid args for command `bindings`: the arguments nest deeper than 32 levels";
    const std::string notJson = "invalid args for command `bindings`: the arguments are not JSON";
    struct Case {
        const char* name;
        std::string text;
        std::variant<json, std::string> answer;
    };
    const Case cases[] = {
        {"the page's own arguments", R"({"keys":["F6","F7"],"mouse":true})",
         json{{"keys", {"F6", "F7"}}, {"mouse", true}}},
        {"as deep as allowed", nested(32, '[', ']'), json::parse(nested(32, '[', ']'))},
        {"brackets inside a string do not nest", R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})",
         json{{"a", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["}}},
        {"one level too deep", nested(33, '[', ']'), tooDeep},
        {"a million brackets", nested(1'000'000, '[', ']'), tooDeep},
        {"a million brackets, never closed", std::string(1'000'000, '['), tooDeep},
        {"a million objects inside an argument", R"({"mouse":true,"keys":)" +
                                                     nestedObjects(1'000'000) + "}",
         tooDeep},
        {"not JSON", "{not json", notJson},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseArguments("bindings", c.text), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace halvane::commands
