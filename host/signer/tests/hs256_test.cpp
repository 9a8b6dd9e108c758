/*
 * Checks the signing layer from the bottom up: base64url text first, then the HMAC-SHA-256 of
 * Hs256, then whole tokens from jwsCompact and accessToken. The expected values are written out as
 * literals, so a fault in the encoder shows in its own cases as well as in the token cases. Tests
 * that need raw bytes back from encoded text use fromBase64url from the test helpers.
 */
#include "halvane/signer/hs256.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "decode.h"
#include "halvane/signer/base64url.h"

namespace halvane::signer {
namespace {

using testing_support::fromBase64url;

std::string hex(std::span<const unsigned char> bytes) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        // The high half goes first, so 0x5b becomes "5b"; b is unsigned, which keeps both indexes
        // within 0 to 15.
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

struct Base64Case {
    std::string bytes;
    std::string encoded;
};

class Base64url : public testing::TestWithParam<Base64Case> {};

// The bytes fb ff bf split into the six-bit groups 62, 63, 62, 63, hence "-_-_"; fb ff gives 62,
// 63 and a last group filled up with zero bits to 60, hence "-_8".
TEST_P(Base64url, EncodesWithTheUrlAlphabetAndNoPadding) {
    EXPECT_EQ(base64url(GetParam().bytes), GetParam().encoded);
}

// RFC 4648 section 10, and bytes that need "-" and "_" in place of "+" and "/".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64url,
                         testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg"},
                                         Base64Case{"fo", "Zm8"}, Base64Case{"foo", "Zm9v"},
                                         Base64Case{"foob", "Zm9vYg"},
                                         Base64Case{"fooba", "Zm9vYmE"},
                                         Base64Case{"foobar", "Zm9vYmFy"},
                                         Base64Case{"\xfb\xff\xbf", "-_-_"},
                                         Base64Case{"\xfb\xff", "-_8"}));

TEST(Hs256, MatchesRfc4231TestCase2) {
    const Hs256 hmac("Jefe");
    EXPECT_EQ(hex(hmac.mac("what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Hs256, OneKeySignsManyMessagesAlike) {
    const Hs256 hmac("Jefe");
    const auto first = hmac.mac("what do ya want for nothing?");
    EXPECT_NE(hmac.mac("something else"), first);
    // The first message again, after another one: state left over from either earlier call would
    // change this result.
    EXPECT_EQ(hmac.mac("what do ya want for nothing?"), first);
}

TEST(Hs256, RefusesAnEmptyKey) { EXPECT_THROW(Hs256(""), std::invalid_argument); }

// RFC 7515 Appendix A.1: the HS256 example, its header and payload with their CR LF bytes.
TEST(Jws, SignsTheRfc7515HmacExample) {
    const std::string key = fromBase64url(
        "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
    // 86 characters of base64url carry 64 bytes; a key of another length would only show up below
    // as a puzzling signature mismatch.
    ASSERT_EQ(key.size(), 64u);
    const Hs256 hmac(key);
    EXPECT_EQ(jwsCompact(hmac, "{\"typ\":\"JWT\",\r\n \"alg\":\"HS256\"}",
                          "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n "
                          "\"http://example.com/is_root\":true}"),
              "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9"
              ".eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19y"
              "b290Ijp0cnVlfQ"
              ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(Jws, AccessTokensCarryTheFixedJwtHeader) {
    const Hs256 hmac("Jefe");
    const std::string token = accessToken(hmac, "{}");
    EXPECT_EQ(fromBase64url(token.substr(0, token.find('.'))), R"({"typ":"JWT","alg":"HS256"})");
}

}  // namespace
}  // namespace halvane::signer
