/*
 * Exercises HostObject in both directions. Commands go in through invoke() as a name and JSON text
 * and come back as a JSON object with "ok" and a value or an error; they run only while the page
 * URL is the app's own. Events go out through the sink from events(), are queued from whichever
 * thread emits them and reach the signal when the main thread runs its event loop.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <memory>
#include <thread>
#include <vector>

#include "bridge/host_object.h"

namespace halvane::app {
namespace {

using nlohmann::json;

// The web channel needs only an event loop on the main thread, not a window or a page.
class HostObjectTest : public ::testing::Test {
protected:
    // QCoreApplication keeps referring to argc and argv, so they are static like the application
    // itself.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "halvane_app_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override {
        // `runs` grows by the argument, so a test can tell from it whether a command really ran.
        commands.add("count", {{"by", commands::ArgType::Number}}, [this](const json& args) {
            runs += args.at("by").get<int>();
            return commands::Answer::value(runs);
        });
    }

    static QJsonObject answer(const QString& text) {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    commands::CommandTable commands;
    int runs = 0;
    QUrl pageUrl{"halvane://app/index.html"};
};

TEST_F(HostObjectTest, AnswersCommandsOnlyForTheAppsOwnPage) {
    const HostObject host(commands, [this] { return pageUrl; });

    EXPECT_EQ(answer(host.invoke("count", R"({"by":2})")),
              (QJsonObject{{"ok", true}, {"value", 2}}));
    // A string where a number is declared and text that is not JSON are both refused before the
    // command runs, so `runs` stays at 2.
    EXPECT_EQ(answer(host.invoke("count", R"({"by":"2"})"))["ok"], false);
    EXPECT_EQ(answer(host.invoke("count", "{not json"))["ok"], false);
    EXPECT_EQ(runs, 2);

    for (const char* other : {"https://app/index.html", "halvane://app.evil/index.html",
                              "halvane://app:8080/index.html", "http://127.0.0.1:17883/",
                              "about:blank"}) {
        SCOPED_TRACE(other);
        pageUrl = QUrl(other);
        const QJsonObject refused = answer(host.invoke("count", R"({"by":5})"));
        EXPECT_EQ(refused["ok"], false);
        EXPECT_TRUE(refused["error"].toString().contains("refused"));
    }
    EXPECT_EQ(runs, 2);
}

TEST_F(HostObjectTest, DeeplyNestedArgumentsAreAnArgumentError) {
    const HostObject host(commands, [this] { return pageUrl; });
    // The brackets balance, so this is well-formed JSON nested a million levels deep. It must end
    // in an error answer, not in an exhausted stack.
    const std::string depth(1'000'000, '[');
    const QString text = QString::fromStdString(R"({"by":1,"deep":)" + depth +
                                                std::string(depth.size(), ']') + "}");
    const QJsonObject refused = answer(host.invoke("count", text));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].toString().startsWith("invalid args for command `count`"));
    EXPECT_EQ(runs, 0);
}

TEST_F(HostObjectTest, EventsFromAnyThreadArriveInOrderOnTheMainThread) {
    HostObject host(commands, [this] { return pageUrl; });
    std::vector<std::pair<QString, QString>> received;
    std::vector<QThread*> threads;
    // With no receiver given, the lambda runs in the thread that emits the signal, which is what
    // `threads` records.
    QObject::connect(&host, &HostObject::event, [&](const QString& name, const QString& payload) {
        received.emplace_back(name, payload);
        threads.push_back(QThread::currentThread());
    });

    std::thread monitor([events = host.events()] {
        for (int mask = 0; mask < 4; ++mask) {
            events->emit("talk-mouse", mask);
        }
    });
    // Joining first fixes the order: the four mouse events are queued before the key event.
    monitor.join();
    host.events()->emit("talk-key", json::array({1, true}));
    EXPECT_TRUE(received.empty()) << "events must be queued, never delivered inside emit";

    QCoreApplication::processEvents();
    const std::vector<std::pair<QString, QString>> expected = {
        {"talk-mouse", "0"}, {"talk-mouse", "1"}, {"talk-mouse", "2"},
        {"talk-mouse", "3"}, {"talk-key", "[1,true]"}};
    EXPECT_EQ(received, expected);
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
}

TEST_F(HostObjectTest, EventsAfterTheHostIsGoneAreDropped) {
    std::shared_ptr<commands::EventSink> events;
    int delivered = 0;
    {
        HostObject host(commands, [this] { return pageUrl; });
        QObject::connect(&host, &HostObject::event, [&] { ++delivered; });
        events = host.events();
        // Queued while the host exists, but no event loop runs before it is destroyed, so this one
        // must be dropped too.
        events->emit("talk-key", json::array({2, false}));
    }
    // The shared pointer keeps the sink alive after its host, so a late emit from another thread
    // is still a valid call.
    std::thread late([events] { events->emit("talk-mouse", 1); });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace halvane::app
