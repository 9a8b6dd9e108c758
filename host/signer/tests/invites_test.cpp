/*
 * Runs invites with a fixed clock and fixed random bytes, then takes the passes apart to check
 * them. A pass is three slots joined by "~", for the squad, radio and all rooms, and a filled slot
 * is a signed token of three parts joined by "."; split cuts both, decode reads the claims and
 * signedWith recomputes the signature. The fixture counts reads of its sources, which lets the
 * failure tests show how far a call got. The last test uses the real sources, so it compares
 * tokens with each other instead of with fixed values.
 */
#include "halvane/signer/invites.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decode.h"
#include "halvane/signer/base64url.h"
#include "halvane/signer/errors.h"

namespace halvane::signer {
namespace {

using nlohmann::json;
using std::chrono::system_clock;
using testing_support::fromBase64url;

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kKey = "APIh4lvane_test-key";
const std::string kSecret = "0123456789abcdef0123456789abcdef";

// Keeps empty parts, so "a~~c" gives "a", "" and "c", and an empty text gives one empty part. The
// radio check depends on this, since it looks for an empty middle slot.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

struct Token {
    std::string header;
    std::string payload;
    json claims;
};

Token decode(const std::string& token) {
    const auto parts = split(token, '.');
    EXPECT_EQ(parts.size(), 3u) << token;
    Token t{fromBase64url(parts.at(0)), fromBase64url(parts.at(1)), {}};
    t.claims = json::parse(t.payload);
    return t;
}

// Checks the signature with OpenSSL's one-shot HMAC, apart from the signer's own code path.
bool signedWith(const std::string& token, const std::string& secret) {
    const std::size_t dot = token.rfind('.');
    unsigned char mac[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(token.data()), dot, mac, &length);
    return token.substr(dot + 1) == base64url(std::span<const unsigned char>(mac, length));
}

class Invites : public testing::Test {
protected:
    // The sources hold this fixture, so a test may change now_ before it calls invites, and the
    // counts add up over all the calls in one test.
    Sources fixed() {
        return {[this] {
                    ++clockReads_;
                    return now_;
                },
                [this](std::span<unsigned char, 16> bytes) {
                    ++randomReads_;
                    std::fill(bytes.begin(), bytes.end(), 0xFF);
                }};
    }

    // Just short of the next second: nbf 1799999990 and exp 1800007200 come out only if the
    // fraction is dropped, since rounding up would make both one larger.
    system_clock::time_point now_ =
        system_clock::time_point(std::chrono::seconds(kNow) + std::chrono::milliseconds(999));
    int clockReads_ = 0;
    int randomReads_ = 0;
};

TEST_F(Invites, GivesEightSeatPassesWithTheRoomsOfEachSeat) {
    const auto passes = invites(kKey, kSecret, fixed());
    ASSERT_EQ(passes.size(), 8u);
    // All bits of the random source set, then the version and variant bits of a v4 UUID.
    const std::string session = "ffffffffffff4fffbfffffffffffffff";
    const char* const squad[] = {"a", "b", "a", "a", "a", "b", "b", "b"};
    for (int seat = 0; seat < 8; ++seat) {
        SCOPED_TRACE("seat " + std::to_string(seat));
        const auto slots = split(passes[static_cast<std::size_t>(seat)], '~');
        ASSERT_EQ(slots.size(), 3u);
        EXPECT_EQ(slots[1].empty(), seat >= 2);
        const std::string rooms[] = {squad[seat], "radio", "all"};
        for (std::size_t slot = 0; slot < 3; ++slot) {
            if (slots[slot].empty()) continue;
            const Token token = decode(slots[slot]);
            EXPECT_EQ(token.header, R"({"typ":"JWT","alg":"HS256"})");
            EXPECT_TRUE(signedWith(slots[slot], kSecret));
            // Seats 0 and 1 may speak in all three rooms; the others publish in their squad room
            // only and listen in "all".
            const bool publish = slot == 0 || seat < 2;
            const json expected = {
                {"exp", kNow + 7200},
                {"iss", kKey},
                {"nbf", kNow - 10},
                {"sub", "seat" + std::to_string(seat)},
                {"video",
                 {{"canPublish", publish},
                  {"canPublishData", false},
                  {"canSubscribe", true},
                  {"canUpdateOwnMetadata", true},
                  {"room", session + "-" + rooms[slot]},
                  {"roomJoin", true}}}};
            EXPECT_EQ(token.claims, expected);
        }
    }
}

TEST_F(Invites, WritesClaimsCompactInByteOrder) {
    const auto passes = invites(kKey, kSecret, fixed());
    const auto slots = split(passes[5], '~');
    EXPECT_EQ(decode(slots[2]).payload,
              R"({"exp":1800007200,"iss":"APIh4lvane_test-key","nbf":1799999990,"sub":"seat5",)"
              R"("video":{"canPublish":false,"canPublishData":false,"canSubscribe":true,)"
              R"("canUpdateOwnMetadata":true,"room":"ffffffffffff4fffbfffffffffffffff-all",)"
              R"("roomJoin":true}})");
}

TEST_F(Invites, PlayersPassesHaveAnEmptyRadioSlot) {
    const auto passes = invites(kKey, kSecret, fixed());
    for (std::size_t seat = 0; seat < 8; ++seat) {
        const auto& pass = passes[seat];
        // With no "~" at either end and two in all, "~~" can only mean an empty middle slot.
        EXPECT_EQ(pass.find("~~") != std::string::npos, seat >= 2) << pass;
        EXPECT_EQ(std::count(pass.begin(), pass.end(), '~'), 2);
        EXPECT_NE(pass.front(), '~');
        EXPECT_NE(pass.back(), '~');
    }
}

TEST_F(Invites, PaddedSecretSignsAsTheBareOne) {
    // U+3000 and U+00A0 take three and two bytes in UTF-8, so trimming ASCII white space alone
    // would leave them in the HMAC key.
    const std::string padded = "\r\n \t" + kSecret + "\u3000\u00A0\n";
    EXPECT_EQ(invites(kKey, padded, fixed()), invites(kKey, kSecret, fixed()));
}

TEST_F(Invites, SecretBytesAreTheHmacKey) {
    const std::string secret = "\u00e9\u00e9" + kSecret;
    const auto slots = split(invites(kKey, secret, fixed())[0], '~');
    EXPECT_TRUE(signedWith(slots[0], secret));
    EXPECT_FALSE(signedWith(slots[0], kSecret));
}

TEST_F(Invites, BadCredentialsSignNothing) {
    // The last secret is 34 bytes long but 31 once trimmed, so the length has to be checked after
    // the trim.
    for (const auto& [key, secret] : {std::pair<std::string, std::string>{"abc", kSecret},
                                      {kKey, std::string(31, 's')},
                                      {kKey, "  " + std::string(31, 's') + "\n"}}) {
        try {
            invites(key, secret, fixed());
            ADD_FAILURE() << "signed for key " << key;
        } catch (const InviteError& e) {
            EXPECT_STREQ(e.what(), kCheckCredentials);
        }
    }
    // Credentials are checked before either source is touched.
    EXPECT_EQ(randomReads_, 0);
    EXPECT_EQ(clockReads_, 0);
}

TEST_F(Invites, ClockBeforeTheEpochFails) {
    // A duration_cast to seconds would turn -1 ms into 0, which passes as the epoch, so the sign
    // must be caught before the fraction is lost.
    now_ = system_clock::time_point(-std::chrono::milliseconds(1));
    try {
        invites(kKey, kSecret, fixed());
        FAIL();
    } catch (const InviteError& e) {
        EXPECT_STREQ(e.what(), kCheckClock);
    }
    // The session id is drawn before the clock is read, so one random read has happened by now.
    EXPECT_EQ(randomReads_, 1);
}

TEST_F(Invites, ClockAtTheEpochSigns) {
    now_ = system_clock::time_point{};
    const auto slots = split(invites(kKey, kSecret, fixed())[0], '~');
    EXPECT_EQ(decode(slots[0]).claims["nbf"], -10);
    EXPECT_EQ(decode(slots[0]).claims["exp"], 7200);
}

TEST_F(Invites, FailingRandomSourceCannotSign) {
    Sources sources = fixed();
    sources.random = [](std::span<unsigned char, 16>) { throw std::runtime_error("no entropy"); };
    try {
        invites(kKey, kSecret, sources);
        FAIL();
    } catch (const InviteError& e) {
        EXPECT_STREQ(e.what(), kCouldNotSign);
    }
}

std::string sessionOf(const std::vector<std::string>& passes) {
    const std::string room = decode(split(passes[0], '~')[0]).claims["video"]["room"];
    // The session is 32 hex digits with no dash, so the first dash marks its end.
    return room.substr(0, room.find('-'));
}

TEST(InvitesOnTheSystemSources, EveryCallMakesANewSessionOfOneTime) {
    const auto first = invites(kKey, kSecret);
    const auto second = invites(kKey, kSecret);
    EXPECT_NE(sessionOf(first), sessionOf(second));

    const std::string session = sessionOf(first);
    ASSERT_EQ(session.size(), 32u);
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Digit 12 is the high half of byte 6, the UUID version; digit 16 is the high half of byte 8,
    // whose top bits 10 leave 8, 9, a or b.
    EXPECT_EQ(session[12], '4');
    EXPECT_NE(std::string("89ab").find(session[16]), std::string::npos);

    const json reference = decode(split(first[0], '~')[0]).claims;
    // 7200 seconds ahead plus 10 seconds back.
    EXPECT_EQ(reference["exp"].get<std::int64_t>() - reference["nbf"].get<std::int64_t>(), 7210);
    int tokens = 0;
    for (const auto& pass : first) {
        for (const auto& slot : split(pass, '~')) {
            if (slot.empty()) continue;
            ++tokens;
            const json claims = decode(slot).claims;
            EXPECT_EQ(claims["iss"], reference["iss"]);
            // One clock reading serves the whole call; a reading per token could cross a second
            // and break this.
            EXPECT_EQ(claims["nbf"], reference["nbf"]);
            EXPECT_EQ(claims["exp"], reference["exp"]);
            EXPECT_EQ(claims["video"]["room"].get<std::string>().substr(0, 33), session + "-");
        }
    }
    // Two tokens for each of eight seats, plus a radio token for seats 0 and 1.
    EXPECT_EQ(tokens, 18);
}

}  // namespace
}  // namespace halvane::signer
