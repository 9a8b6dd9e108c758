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
    const std::string tooLong =
        "invalid args for command `bindings`: the arguments are longer than 65536 bytes";
    // A string argument whose whole text is `bytes` long.
    const auto textOf = [](std::size_t bytes) {
        return R"({"keys":")" + std::string(bytes - 11, 'k') + R"("})";
    };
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
        // The deepest texts within the length bound.
        {"32768 brackets", nested(32'768, '[', ']'), tooDeep},
        {"65536 brackets, never closed", std::string(65'536, '['), tooDeep},
        {"ten thousand objects inside an argument", R"({"mouse":true,"keys":)" +
                                                        nestedObjects(10'000) + "}",
         tooDeep},
        {"not JSON", "{not json", notJson},
        {"as long as allowed", textOf(65536), json{{"keys", std::string(65525, 'k')}}},
        {"one byte too long", textOf(65537), tooLong},
        {"fifty megabytes", textOf(50'000'000), tooLong},
        // Length is checked first: a long text is refused without being parsed.
        {"a million brackets is too long before it is too deep", nested(1'000'000, '[', ']'),
         tooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseArguments("bindings", c.text), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace halvane::commands
