#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <string>

#include "load_policy.h"

namespace halvane::app {
namespace {

const QUrl kPage("halvane://app/index.html");
const QUrl kElsewhere("https://elsewhere.example");

LoadPolicy labPolicy() {
    return LoadPolicy({QUrl("http://127.0.0.1:17883"), QUrl("ws://127.0.0.1:17880")});
}

struct LoadCase {
    const char* url;
    QUrl initiator;
    bool allowed;
};

// The current invitation names wss://lab.localhost:17881; the window runs against the lab.
TEST(LoadPolicy, AllowsOnlyTheOwnOriginItsBlobsAndDataTheInvitationsServerAndTheLab) {
    LoadPolicy policy = labPolicy();
    ASSERT_EQ(policy.setServer("wss://lab.localhost:17881"), std::nullopt);
    const LoadCase cases[] = {
        {"halvane://app/index.html", QUrl(), true},
        {"halvane://app/anything", kPage, true},
        {"halvane://other/index.html", kPage, false},
        {"halvane://app:1/index.html", kPage, false},
        {"blob:halvane://app/5b0e6a8c-0c1e-4a53-9c5e-6f7bb1a0b7a1", kPage, true},
        {"blob:https://elsewhere.example/5b0e6a8c", kPage, false},
        {"blob:halvane://app/5b0e6a8c", kElsewhere, false},
        {"data:text/plain,hi", kPage, true},
        {"data:text/plain,hi", kElsewhere, false},
        {"wss://lab.localhost:17881/rtc?access_token=t", kPage, true},
        {"https://lab.localhost:17881/rtc/validate", kPage, true},
        {"WSS://LAB.LOCALHOST:17881/rtc", kPage, true},
        {"ws://lab.localhost:17881/rtc", kPage, false},
        {"http://lab.localhost:17881/rtc/validate", kPage, false},
        {"wss://lab.localhost:17882/rtc", kPage, false},
        {"wss://lab.localhost/rtc", kPage, false},
        {"wss://other.localhost:17881/rtc", kPage, false},
        {"wss://127.0.0.1:17881/rtc", kPage, false},
        {"http://127.0.0.1:17883/seat/0", kPage, true},
        {"ws://127.0.0.1:17880/rtc", kPage, true},
        {"wss://127.0.0.1:17880/rtc", kPage, false},
        {"http://127.0.0.1:17880/rtc/validate", kPage, false},
        {"http://127.0.0.1:17884/", kPage, false},
        {"http://localhost:17883/seat/0", kPage, false},
        {"https://example.com/", kPage, false},
        {"file:///etc/passwd", kPage, false},
        {"ftp://lab.localhost:17881/", kPage, false},
        {"about:blank", kPage, false},
    };
    for (const LoadCase& c : cases) {
        EXPECT_EQ(policy.allows(QUrl(c.url), c.initiator), c.allowed) << c.url;
    }
}

TEST(LoadPolicy, OutsideTheLabOnlyTheOwnOriginUntilAnInvitationNamesItsServer) {
    LoadPolicy policy;
    EXPECT_TRUE(policy.allows(kPage, QUrl()));
    EXPECT_FALSE(policy.allows(QUrl("http://127.0.0.1:17883/seat/0"), kPage));
    EXPECT_FALSE(policy.allows(QUrl("wss://a.example/rtc"), kPage));

    ASSERT_EQ(policy.setServer("wss://a.example"), std::nullopt);
    EXPECT_TRUE(policy.allows(QUrl("wss://a.example/rtc"), kPage));
    EXPECT_TRUE(policy.allows(QUrl("https://a.example:443/rtc/validate"), kPage));

    // A new invitation replaces the server; none leaves only the own origin.
    ASSERT_EQ(policy.setServer("https://b.example:7880/"), std::nullopt);
    EXPECT_FALSE(policy.allows(QUrl("wss://a.example/rtc"), kPage));
    EXPECT_TRUE(policy.allows(QUrl("wss://b.example:7880/rtc"), kPage));
    ASSERT_EQ(policy.setServer(""), std::nullopt);
    EXPECT_FALSE(policy.allows(QUrl("wss://b.example:7880/rtc"), kPage));
    EXPECT_TRUE(policy.allows(kPage, QUrl()));
}

TEST(LoadPolicy, RefusesAServerThatIsNoSecureOriginAndKeepsTheOneItHad) {
    LoadPolicy policy;
    ASSERT_EQ(policy.setServer("wss://a.example"), std::nullopt);
    for (const char* text : {"ws://b.example", "http://b.example", "b.example", "wss://",
                             "wss://user:pass@b.example", "wss://b.example/path",
                             "wss://b.example/?q=1", "wss://b.example/#f", "halvane://app",
                             "wss://b.example:99999", "wss://b .example", " wss://b.example"}) {
        EXPECT_EQ(policy.setServer(text), "expected a wss: or https: origin, or nothing") << text;
    }
    EXPECT_TRUE(policy.allows(QUrl("wss://a.example/rtc"), kPage));
    EXPECT_FALSE(policy.allows(QUrl("wss://b.example/rtc"), kPage));
}

}  // namespace
}  // namespace halvane::app
