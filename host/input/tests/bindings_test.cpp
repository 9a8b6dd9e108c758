/*
 * Checks how bindings() replaces the two talk shortcuts and the mouse flag, first called directly
 * and then as a command with JSON arguments. FakeService takes the desktop's place: it logs the
 * calls that change registrations, fails on request and keeps the callbacks, so a test can compare
 * the order of calls and play a key by invoking a held callback. The direct tests pass their own
 * flag and emit function, while the BindingsCommand fixture goes through addBindings() and reads
 * the events from a recording sink.
 */
#include "halvane/input/bindings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "halvane/commands/command_table.h"
#include "halvane/commands/event_sink.h"
#include "halvane/input/bindings_command.h"

namespace halvane::input {
namespace {

// Holds registrations in a list, parses with the real parser, and refuses or fails on cue; like a
// desktop that confirms the keys in a dialog, it may refuse them all at apply().
class FakeService : public ShortcutService {
public:
    // A registration that was accepted, with its callback kept for the test to invoke.
    struct Held {
        Combination combination;
        Callback callback;
    };

    Failure unregisterAll() override {
        // Logged before the outcome is decided, so a failed clearing shows in the log too, while
        // held stays untouched.
        log.push_back("unregister");
        if (unregisterFailure) return unregisterFailure;
        held.clear();
        return std::nullopt;
    }
    ParsedShortcut parse(std::string_view text) const override { return parseShortcut(text); }
    Failure registerShortcut(const Combination& combination, Callback callback) override {
        // The log has the key name without modifiers, so Ctrl+Shift+B reads "register B". A
        // refused attempt is logged as well.
        log.push_back("register " + std::string(keyName(combination.key)));
        if (refused && *refused == combination) return "held by another application";
        held.push_back({combination, std::move(callback)});
        return std::nullopt;
    }

    Failure apply() override {
        log.push_back("apply");
        // The fake itself drops everything here, so an empty held after a failed apply() does not
        // show that bindings() released anything; the log tells which calls it made.
        if (applyFailure) held.clear();
        return applyFailure;
    }
    std::vector<std::string> boundTriggers() const override { return triggers; }

    std::vector<std::string> heldTexts() const {
        std::vector<std::string> texts;
        for (const auto& h : held) texts.emplace_back(keyName(h.combination.key));
        return texts;
    }

    std::vector<Held> held;
    std::vector<std::string> log;
    Failure unregisterFailure;
    std::optional<Combination> refused;
    Failure applyFailure;
    std::vector<std::string> triggers;
};

// The text must parse, because the result is dereferenced unchecked.
Combination combo(const char* text) { return *parseShortcut(text).combination; }

struct Row {
    const char* name;
    std::vector<std::string> keys;
    bool mouse;
    const char* refuse;        // the combination the service refuses, if any
    bool unregisterFails;      // the clearing step fails
    Failure failure;           // what the call answers
    std::vector<std::string> held;  // key names held afterwards, in position order
    // What the mouse flag reads afterwards, as opposed to mouse, which is the argument of the
    // call.
    bool flag;
};

// Every row starts Bound with F6 and F7 and the mouse on, so each shows what it leaves behind.
TEST(Bindings, FollowsTheStateTable) {
    // The rows show how far a call gets before it fails. A wrong number of texts or two equal ones
    // leave nothing bound and the mouse off. A second text that does not parse leaves the first
    // key registered, while a refused second combination releases it. Only a failed clearing keeps
    // the former keys and the flag.
    const Row rows[] = {
        {"empty list clears, whatever mouse says", {}, true, nullptr, false, {}, {}, false},
        {"two texts bind, mouse on",
         {"Ctrl+Shift+R", "Ctrl+Shift+B"}, true, nullptr, false, {}, {"R", "B"}, true},
        {"two texts bind, mouse off", {"F9", "F10"}, false, nullptr, false, {}, {"F9", "F10"},
         false},
        {"one text", {"F6"}, true, nullptr, false, "Choose two different shortcuts.", {}, false},
        {"three texts", {"F6", "F7", "F8"}, true, nullptr, false,
         "Choose two different shortcuts.", {}, false},
        {"equal texts", {"F6", "F6"}, true, nullptr, false, "Choose two different shortcuts.",
         {}, false},
        {"texts equal but for case pass to the service", {"F6", "f6"}, true, nullptr, false, {},
         {"F6", "F6"}, true},
        {"first text does not parse", {"Foo", "F7"}, true, nullptr, false,
         "Unknown key name: Foo", {}, false},
        {"second text does not parse: half bound", {"F7", "Ctrl+Nope"}, true, nullptr, false,
         "Unknown key name: Nope", {"F7"}, false},
        {"first combination refused", {"F9", "F10"}, true, "F9", false,
         "Cannot register F9: held by another application", {}, false},
        {"second combination refused: first released", {"F9", "Ctrl+Shift+B"}, true,
         "ctrl+shift+b", false, "Cannot register Ctrl+Shift+B: held by another application", {},
         false},
        {"clearing fails: unchanged", {}, false, nullptr, true, "X connection lost",
         {"F6", "F7"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeService service;
        std::atomic<bool> mouse = false;
        const TalkKeyEmit ignore = [](int, bool) {};
        // The starting state is reached through bindings() itself. The refusal and the failure are
        // set only afterwards, so they cannot affect this call.
        ASSERT_EQ(bindings(service, mouse, {"F6", "F7"}, true, ignore), std::nullopt);
        if (row.refuse) service.refused = combo(row.refuse);
        if (row.unregisterFails) service.unregisterFailure = "X connection lost";

        EXPECT_EQ(bindings(service, mouse, row.keys, row.mouse, ignore), row.failure);
        EXPECT_EQ(service.heldTexts(), row.held);
        EXPECT_EQ(mouse.load(), row.flag);
    }
}

// The table shows only that nothing stays held. The log adds that this comes from a second
// unregisterAll(), and that apply() is not reached after a refusal.
TEST(Bindings, RefusalOfTheSecondReleasesTheFirstAgain) {
    FakeService service;
    service.refused = combo("F10");
    std::atomic<bool> mouse = false;
    bindings(service, mouse, {"F9", "F10"}, true, [](int, bool) {});
    EXPECT_EQ(service.log, (std::vector<std::string>{"unregister", "register F9", "register F10",
                                                     "unregister"}));
}

TEST(Bindings, AppliesOnceBothAreRegisteredAndNamesBothWhenTheDesktopRefuses) {
    FakeService service;
    std::atomic<bool> mouse = false;
    const TalkKeyEmit ignore = [](int, bool) {};
    // F7 is registered before the second text is parsed, and the failed parse ends the call with
    // neither apply() nor another clearing.
    ASSERT_EQ(bindings(service, mouse, {"F7", "Nope"}, true, ignore), "Unknown key name: Nope");
    EXPECT_EQ(service.log, (std::vector<std::string>{"unregister", "register F7"}));

    service.log.clear();
    service.applyFailure = "the dialog was cancelled";
    // The pair is refused as a whole, so the message has to name both texts as they were given,
    // modifiers included.
    EXPECT_EQ(bindings(service, mouse, {"F9", "Ctrl+Shift+B"}, true, ignore),
              "Cannot register F9 and Ctrl+Shift+B: the dialog was cancelled");
    // After the failed apply() there is no second unregister, unlike after a refused registration.
    EXPECT_EQ(service.log, (std::vector<std::string>{"unregister", "register F9", "register B",
                                                     "apply"}));
    EXPECT_TRUE(service.held.empty());
    EXPECT_FALSE(mouse.load());
}

TEST(Bindings, CallbacksReportPositionPlusOneAndRestartOnEachCall) {
    FakeService service;
    std::atomic<bool> mouse = false;
    std::vector<std::pair<int, bool>> events;
    const TalkKeyEmit record = [&](int n, bool pressed) { events.emplace_back(n, pressed); };

    ASSERT_EQ(bindings(service, mouse, {"Ctrl+Shift+R", "Ctrl+Shift+B"}, true, record),
              std::nullopt);
    // The second position reports as 2, once for the press and once for the release.
    service.held[1].callback(KeyState::Pressed);
    service.held[1].callback(KeyState::Released);
    ASSERT_EQ(bindings(service, mouse, {"F9", "F10"}, true, record), std::nullopt);
    // The second call has cleared held, so index 0 is now F9. It reports 1 and not 3, which shows
    // that the numbering does not carry on from the first call.
    service.held[0].callback(KeyState::Pressed);
    EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}, {1, true}}));
}

TEST(Bindings, AFailingEmitIsIgnored) {
    FakeService service;
    std::atomic<bool> mouse = false;
    ASSERT_EQ(bindings(service, mouse, {"F9", "F10"}, true,
                       [](int, bool) { throw std::runtime_error("page gone"); }),
              std::nullopt);
    // The callback has to swallow what emit throws; otherwise the exception would surface in
    // whatever code of the service delivers the key.
    EXPECT_NO_THROW(service.held[0].callback(KeyState::Pressed));
}

// Keeps the events in the order sent, each name copied into a string because a view need not
// outlive the call.
class RecordingSink : public commands::EventSink {
public:
    void emit(std::string_view event, nlohmann::json payload) override {
        events.emplace_back(event, std::move(payload));
    }
    std::vector<std::pair<std::string, nlohmann::json>> events;
};

// The command as the page reaches it: the table checks the arguments before the body runs.
class BindingsCommand : public ::testing::Test {
protected:
    // The body runs once all members are constructed, wherever they are declared, so the sink is
    // already set when the command is added.
    BindingsCommand() { addBindings(table, service, mouse, sink); }

    // Arguments are given as JSON text so that a test can pass wrong types. The text itself must
    // be well formed, or parse() throws before the table is reached.
    commands::Answer call(const char* args) {
        return table.dispatch("bindings", nlohmann::json::parse(args));
    }

    commands::CommandTable table;
    FakeService service;
    Mouse mouse;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(BindingsCommand, AnswersNullAndSendsTalkKeyEvents) {
    const commands::Answer answer =
        call(R"({"keys": ["Ctrl+Shift+R", "Ctrl+Shift+B"], "mouse": true})");
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The fake has no triggers set here, and success then answers null; the next test sets two and
    // gets them back as an array.
    EXPECT_TRUE(answer.json().is_null());
    EXPECT_TRUE(mouse.enabled->load());
    service.held[1].callback(KeyState::Pressed);
    service.held[1].callback(KeyState::Released);
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[0].first, "talk-key");
    // The payload is an array of the key's number, counted from 1, and whether it was pressed.
    EXPECT_EQ(sink->events[0].second, nlohmann::json::parse("[2, true]"));
    EXPECT_EQ(sink->events[1].second, nlohmann::json::parse("[2, false]"));
}

TEST_F(BindingsCommand, AnswersTheTriggersTheDesktopBound) {
    // These differ from the keys requested below, so an answer that merely echoed the request
    // would fail.
    service.triggers = {"Ctrl+Alt+R", "F8"};
    const commands::Answer answer = call(R"({"keys": ["F6", "F7"], "mouse": false})");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.json(), nlohmann::json::parse(R"(["Ctrl+Alt+R", "F8"])"));
}

TEST_F(BindingsCommand, FailureTextReachesThePageUnchanged) {
    const commands::Answer answer = call(R"({"keys": ["F6", "F6"], "mouse": true})");
    ASSERT_FALSE(answer.ok());
    // Compared as a whole, so any prefix added on the way through the table would show.
    EXPECT_EQ(answer.error(), "Choose two different shortcuts.");
}

TEST_F(BindingsCommand, MistypedArgumentsChangeNothing) {
    ASSERT_TRUE(call(R"({"keys": ["F6", "F7"], "mouse": true})").ok());
    // Cleared after the valid call, so any later entry can only come from a mistyped one.
    service.log.clear();
    // In turn: a number among the keys, the mouse flag as a string, the keys as one string, and no
    // keys at all.
    for (const char* args : {R"({"keys": ["F8", 9], "mouse": true})",
                             R"({"keys": ["F8", "F9"], "mouse": "true"})",
                             R"({"keys": "F8", "mouse": true})", R"({"mouse": false})"}) {
        SCOPED_TRACE(args);
        const commands::Answer answer = call(args);
        EXPECT_FALSE(answer.ok());
        EXPECT_NE(answer.error().find("invalid args"), std::string::npos) << answer.error();
    }
    // An empty log means that not even the clearing step ran, so the bindings of the valid call
    // are still in force.
    EXPECT_TRUE(service.log.empty());
    EXPECT_EQ(service.heldTexts(), (std::vector<std::string>{"F6", "F7"}));
    EXPECT_TRUE(mouse.enabled->load());
}

}  // namespace
}  // namespace halvane::input
