/*
 * Checks how `CommandTable` picks a command and when it lets the body run. The fixture fills one
 * table with the fixed answers and two spy commands whose bodies count their runs and record what
 * they received. One test walks `kCases` through `dispatch` and compares the answer, the run
 * counts and the recorded state; a second covers a failure that comes from a body. The last builds
 * its own table to check which registrations are refused.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "halvane/commands/command_table.h"
#include "halvane/commands/fixed_answers.h"

namespace halvane::commands {
namespace {

using nlohmann::json;

// The real fixed answers beside spies with the argument specs of the signer and the bindings,
// so every case can show whether a body ran and whether anything changed.
class CommandTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        addLocalLab(table);
        addDiagnostic(table);
        // Both spies write to members through `this`, so a test sees a body's effects directly on
        // the fixture.
        table.add("invites", {{"key", ArgType::String}, {"secret", ArgType::String}},
                  [this](const json& args) {
                      // Counted first, so a body that started shows up even if a later line
                      // throws.
                      ++signerRuns;
                      signedWith = args.at("key").get<std::string>();
                      return Answer::value(json::array({"pass"}));
                  });
        table.add("bindings", {{"keys", ArgType::StringArray}, {"mouse", ArgType::Boolean}},
                  [this](const json& args) {
                      ++bindingRuns;
                      mouse = args.at("mouse").get<bool>();
                      // Only a single key is refused; none or two are accepted. By then the run is
                      // counted and `mouse` stored, so a failure from the body differs visibly
                      // from a refused argument, which leaves both alone.
                      if (args.at("keys").size() == 1) {
                          return Answer::failure("Choose two different shortcuts.");
                      }
                      return Answer::value(nullptr);
                  });
    }

    CommandTable table;
    int signerRuns = 0;
    int bindingRuns = 0;
    // A starting text no case passes as `key`, so a body that never ran can't be mistaken for one
    // that did.
    std::string signedWith = "untouched";
    bool mouse = false;
};

struct Case {
    const char* label;
    const char* command;
    json args;
    // Exactly one of the two: the JSON answer, or text the error must contain.
    json value;
    // Null selects the success branch, even when `value` is null too: "bindings accepted" expects
    // a successful answer holding JSON null.
    const char* error;
    int signerRuns;
    int bindingRuns;
};

// Rows that expect an error also expect zero runs of both spies, since the table has to refuse
// before a body starts. The text may be a fragment: "got null" is enough for `diagnostic` with
// null arguments.
const Case kCases[] = {
    {"local_lab without arguments", "local_lab", json::object(), false, nullptr, 0, 0},
    {"local_lab ignores extra arguments", "local_lab", {{"lab", true}}, false, nullptr, 0, 0},
    {"diagnostic start", "diagnostic", {{"message", "start"}}, false, nullptr, 0, 0},
    {"diagnostic without message", "diagnostic", json::object(), nullptr,
     "invalid args `message` for command `diagnostic`: missing required key", 0, 0},
    {"diagnostic with a number", "diagnostic", {{"message", 7}}, nullptr,
     "invalid args `message` for command `diagnostic`: expected a string, got a number", 0, 0},
    {"diagnostic with null", "diagnostic", {{"message", nullptr}}, nullptr,
     "expected a string, got null", 0, 0},
    {"capital letter", "Invites", {{"key", "k"}, {"secret", "s"}}, nullptr,
     "command `Invites` not found", 0, 0},
    {"hyphen for underscore", "local-lab", json::object(), nullptr,
     "command `local-lab` not found", 0, 0},
    {"trailing space", "invites ", {{"key", "k"}, {"secret", "s"}}, nullptr, "not found", 0, 0},
    {"prefix of a name", "bind", {{"keys", json::array()}, {"mouse", true}}, nullptr, "not found",
     0, 0},
    {"empty name", "", json::object(), nullptr, "command `` not found", 0, 0},
    {"invites without secret", "invites", {{"key", "k"}}, nullptr,
     "invalid args `secret` for command `invites`: missing required key `secret`", 0, 0},
    {"invites with a numeric key", "invites", {{"key", 1}, {"secret", "s"}}, nullptr,
     "invalid args `key` for command `invites`: expected a string, got a number", 0, 0},
    {"invites with extra arguments", "invites", {{"key", "k"}, {"secret", "s"}, {"ttl", 9}},
     json::array({"pass"}), nullptr, 1, 0},
    {"bindings with mouse as a string", "bindings", {{"keys", json::array()}, {"mouse", "true"}},
     nullptr, "invalid args `mouse` for command `bindings`: expected a boolean, got a string", 0,
     0},
    {"bindings with a number among the keys", "bindings",
     {{"keys", json::array({"F13", 5})}, {"mouse", true}}, nullptr,
     "expected an array of strings, got an array", 0, 0},
    {"bindings with keys as an object", "bindings", {{"keys", json::object()}, {"mouse", true}},
     nullptr, "expected an array of strings, got an object", 0, 0},
    {"bindings accepted", "bindings", {{"keys", json::array({"F13", "F14"})}, {"mouse", true}},
     nullptr, nullptr, 0, 1},
    {"arguments that are not an object", "local_lab", json::array(), nullptr,
     "invalid args for command `local_lab`: expected an object of named arguments, got an array", 0,
     0},
    {"null arguments", "diagnostic", nullptr, nullptr, "got null", 0, 0},
};

TEST_F(CommandTableTest, DispatchesByExactNameAfterCheckingArguments) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture, so the spies are reset for each. Otherwise the run counted
        // in "invites with extra arguments" would still be there in the next row, which expects 0.
        signerRuns = bindingRuns = 0;
        signedWith = "untouched";
        mouse = false;

        const Answer answer = table.dispatch(c.command, c.args);

        if (c.error) {
            // A mismatch here ends the whole test, so later rows don't run; the trace label tells
            // which row stopped it.
            ASSERT_FALSE(answer.ok()) << answer.json();
            EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(answer.json(), c.value);
        }
        EXPECT_EQ(signerRuns, c.signerRuns);
        EXPECT_EQ(bindingRuns, c.bindingRuns);
        // The recorded values are compared only for a spy that should not have run; a run is
        // expected to change them.
        if (c.signerRuns == 0) {
            EXPECT_EQ(signedWith, "untouched");
        }
        if (c.bindingRuns == 0) {
            EXPECT_FALSE(mouse);
        }
    }
}

// One string is a valid `keys` array, so the refusal comes from the body. The comparison is for
// equality, not a fragment: the table must not put its own "invalid args" wording around it.
TEST_F(CommandTableTest, BodyFailureIsExactlyTheBodysText) {
    const Answer answer = table.dispatch("bindings", {{"keys", json::array({"F13"})}, {"mouse", true}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Choose two different shortcuts.");
}

TEST(CommandTableRegistration, RefusesATakenNameOrATwiceDeclaredArgument) {
    CommandTable table;
    addLocalLab(table);
    EXPECT_THROW(addLocalLab(table), std::logic_error);
    // The two declarations of `a` have different types, so the name alone must be enough for the
    // refusal.
    EXPECT_THROW(table.add("pair", {{"a", ArgType::String}, {"a", ArgType::Number}},
                           [](const json&) { return Answer::value(nullptr); }),
                 std::logic_error);
    // Names differing only in case are different commands.
    table.add("Local_lab", {}, [](const json&) { return Answer::value(true); });
    // Different answers, true and false, prove that each spelling reaches its own body. The second
    // line also shows `local_lab` still answering after its repeated registration was refused.
    EXPECT_EQ(table.dispatch("Local_lab", json::object()).json(), true);
    EXPECT_EQ(table.dispatch("local_lab", json::object()).json(), false);
}

}  // namespace
}  // namespace halvane::commands
