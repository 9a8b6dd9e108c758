/*
 * Checks the self-test commands without a display: a fake platform service and a fake key presser
 * stand at the two ends, with the real RecordingShortcuts, command table and input::bindings()
 * between them. Fixture wires these together; a test binds shortcuts, sends page messages through
 * the table, then looks at the answers, the recorded key events, the two text streams or the exit
 * statuses.
 */
#include "self_test_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "halvane/input/bindings.h"

namespace halvane::testhost {
namespace {

// Holds registrations like the platform service; refuses one combination on cue.
class FakeService : public input::ShortcutService {
public:
    input::Failure unregisterAll() override { return std::nullopt; }
    input::ParsedShortcut parse(std::string_view text) const override {
        return input::parseShortcut(text);
    }
    input::Failure registerShortcut(const input::Combination& combination, Callback) override {
        // An empty optional equals no combination, so nothing is refused until a test sets
        // `refused`.
        if (refused == combination) return "held by another application";
        return std::nullopt;
    }
    std::optional<input::Combination> refused;
};

// Records what would have been pressed, as "down Ctrl+Shift+R" or "up F7".
class FakeKeys : public KeyPresser {
public:
    input::Failure press(const input::Combination& c) override { return log("down", c); }
    input::Failure release(const input::Combination& c) override { return log("up", c); }
    std::vector<std::string> events;
    // While set, press() and release() answer with it and record no event.
    input::Failure failure;

private:
    input::Failure log(const char* what, const input::Combination& c) {
        if (failure) return failure;
        std::string text = what;
        text += ' ';
        if (c.modifiers & input::kControl) text += "Ctrl+";
        if (c.modifiers & input::kShift) text += "Shift+";
        text += input::keyName(c.key);
        events.push_back(text);
        return std::nullopt;
    }
};

struct Fixture {
    explicit Fixture(bool idle = false) {
        auto inner = std::make_unique<FakeService>();
        // Ownership moves to RecordingShortcuts on the next line, so this raw pointer is kept for
        // setting `refused` and is valid while `shortcuts` is.
        service = inner.get();
        shortcuts = std::make_unique<RecordingShortcuts>(std::move(inner));
        addSelfTestCommands(table, {.shortcuts = *shortcuts,
                                    .keys = keys,
                                    .messages = messages,
                                    .timings = timings,
                                    .finish = [this](int status) { finished.push_back(status); },
                                    .idle = idle});
    }

    input::Failure bind(std::vector<std::string> texts) {
        return input::bindings(*shortcuts, mouse, texts, false, [](int, bool) {});
    }
    commands::Answer send(const std::string& message) {
        return table.dispatch("diagnostic", {{"message", message}});
    }

    FakeService* service;
    std::unique_ptr<RecordingShortcuts> shortcuts;
    FakeKeys keys;
    std::ostringstream messages;
    std::ostringstream timings;
    std::vector<int> finished;
    std::atomic<bool> mouse = false;
    // Declared last and so destroyed first, while the objects its commands refer to still exist.
    commands::CommandTable table;
};

TEST(SelfTestHost, IsALabWindowThatRunsTheTest) {
    Fixture host;
    EXPECT_EQ(host.table.dispatch("local_lab", nlohmann::json::object()).json(), true);
    EXPECT_EQ(host.send("start").json(), true);

    Fixture idle(true);
    EXPECT_EQ(idle.send("start").json(), false);
}

TEST(SelfTestHost, PrintsEveryMessageOnALineOfItsOwn) {
    Fixture host;
    for (const char* message : {"start", "secure=true mic=true rtc=true", "sample TX · Squad A",
                                "failed Room\ndisconnected"}) {
        EXPECT_TRUE(host.send(message).ok());
    }
    // The line feed inside the fourth message has become a space, so four messages give four
    // lines.
    EXPECT_EQ(host.messages.str(),
              "start\nsecure=true mic=true rtc=true\nsample TX · Squad A\nfailed Room "
              "disconnected\n");
}

TEST(SelfTestHost, WorksTheShortcutBoundAtEachPosition) {
    Fixture host;
    ASSERT_FALSE(host.bind({"Ctrl+Shift+R", "F7"}));
    for (const char* message : {"key1down", "key1up", "key2down", "key2up"}) {
        EXPECT_TRUE(host.send(message).ok()) << message;
    }
    EXPECT_EQ(host.keys.events, (std::vector<std::string>{"down Ctrl+Shift+R", "up Ctrl+Shift+R",
                                                          "down F7", "up F7"}));
    std::istringstream timings(host.timings.str());
    std::string message, at;
    double ms = 0;
    // The first line reads like "key1down at 1700000000123.456": two words, then a number.
    ASSERT_TRUE(timings >> message >> at >> ms);
    EXPECT_EQ(message, "key1down");
    EXPECT_GT(ms, 1.6e12);  // wall-clock milliseconds since the epoch

    // A later `bindings` call restarts the positions.
    ASSERT_FALSE(host.bind({"F9", "F10"}));
    // Drops the four events from above, so that the next check sees the new press alone.
    host.keys.events.clear();
    EXPECT_TRUE(host.send("key1down").ok());
    EXPECT_EQ(host.keys.events, (std::vector<std::string>{"down F9"}));
}

TEST(SelfTestHost, RefusesKeysThatAreNotBound) {
    Fixture cleared;
    ASSERT_FALSE(cleared.bind({"F6", "F7"}));
    // Binding an empty list must release F6 and F7, leaving position 0 without a combination.
    ASSERT_FALSE(cleared.bind({}));
    EXPECT_EQ(cleared.send("key1down").error(), "talk key 1 is not bound: join from seat 0 or 1");

    // A refused second shortcut leaves nothing bound.
    Fixture refused;
    refused.service->refused = input::parseShortcut("F7").combination;
    // The fake accepts F6 and refuses F7; key 1 stands for F6, so the checks below show that the
    // acceptable one is not held either.
    ASSERT_TRUE(refused.bind({"F6", "F7"}));
    EXPECT_FALSE(refused.send("key1down").ok());
    EXPECT_TRUE(refused.keys.events.empty());

    Fixture broken;
    ASSERT_FALSE(broken.bind({"F6", "F7"}));
    broken.keys.failure = "no display";
    // The presser's own error text must come back as the command's answer. "key2up" takes the
    // release() path.
    EXPECT_EQ(broken.send("key2up").error(), "no display");
}

TEST(SelfTestHost, FinishesAfterDoneOrFailed) {
    Fixture done;
    done.send("sample Voice · Squad A");
    EXPECT_TRUE(done.finished.empty());
    done.send("done");
    EXPECT_EQ(done.finished, std::vector<int>{0});

    Fixture failed;
    failed.send("failed Seat unavailable");
    EXPECT_EQ(failed.finished, std::vector<int>{1});
}

}  // namespace
}  // namespace halvane::testhost
