/*
 * Tests the rules for API keys and secrets, and the trimming beneath them. Tables of named cases
 * try the length limits from both sides, the key alphabet and white space in and around the
 * secret. Accepted input is compared with the views checkCredentials returns; refused input must
 * throw InviteError. Separate tests trim short texts directly, free of the length rules.
 */
#include "halvane/signer/credentials.h"

#include <gtest/gtest.h>

#include <string>

#include "halvane/signer/errors.h"

namespace halvane::signer {
namespace {

// Exactly the minimum length, so a key case cannot fail because of its secret.
const std::string kSecret32(32, 's');

struct KeyCase {
    std::string name;
    std::string key;
    bool valid;
};

class ApiKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ApiKey, IsCheckedByLengthAndAlphabet) {
    EXPECT_EQ(validKey(GetParam().key), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(checkCredentials(GetParam().key, kSecret32).key, GetParam().key);
    } else {
        // A try block instead of EXPECT_THROW lets the text be compared; ADD_FAILURE reports a
        // missing throw.
        try {
            checkCredentials(GetParam().key, kSecret32);
            ADD_FAILURE() << "accepted " << GetParam().key;
        } catch (const InviteError& e) {
            EXPECT_STREQ(e.what(), kCheckCredentials);
        }
    }
}

// Lengths 4 and 96 are the accepted limits, 3 and 97 the first refused. The last argument makes
// each row's name part of the test name, so names must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, ApiKey,
    testing::Values(KeyCase{"three_bytes", "abc", false}, KeyCase{"four_bytes", "abcd", true},
                    KeyCase{"ninety_six_bytes", std::string(96, 'K'), true},
                    KeyCase{"ninety_seven_bytes", std::string(97, 'K'), false},
                    KeyCase{"every_allowed_byte", "AZaz09-_", true},
                    KeyCase{"dot", "API.key1", false}, KeyCase{"inner_space", "API key1", false},
                    KeyCase{"trailing_space", "APIkey1 ", false},
                    KeyCase{"non_ascii_letter", "APIk\xC3\xA9y1", false},
                    KeyCase{"empty", "", false}),
    [](const auto& info) { return info.param.name; });

struct SecretCase {
    std::string name;
    std::string secret;
    bool valid;
};

class ApiSecret : public testing::TestWithParam<SecretCase> {};

TEST_P(ApiSecret, NeedsThirtyTwoBytesBetweenItsWhiteSpaceAndAtMostFourKilobytesInAll) {
    if (GetParam().valid) {
        // The HMAC key must be the trimmed text: "bytes_32_padded" is 38 bytes as typed and signs
        // with 32.
        EXPECT_EQ(checkCredentials("APIkey", GetParam().secret).hmacKey,
                  trimWhiteSpace(GetParam().secret));
    } else {
        EXPECT_THROW(checkCredentials("APIkey", GetParam().secret), InviteError);
    }
}

// The padded 31-byte row holds 37 bytes but trims to 31, so it fails. Inner spaces are kept, so 16
// + 2 + 14 reaches 32. The padded 4096 row is 1 + 4095 + 1 = 4097 bytes and is refused, although
// trimming would leave 4095.
INSTANTIATE_TEST_SUITE_P(
    Secrets, ApiSecret,
    testing::Values(SecretCase{"bytes_31", std::string(31, 's'), false},
                    SecretCase{"bytes_32", kSecret32, true},
                    SecretCase{"bytes_31_padded", " \t\r\n" + std::string(31, 's') + "\n ", false},
                    SecretCase{"bytes_32_padded", "\n  " + kSecret32 + "\r\n\t", true},
                    SecretCase{"inner_white_space_counts", std::string(16, 's') + "  " +
                                                               std::string(14, 's'),
                               true},
                    SecretCase{"only_white_space", std::string(40, ' '), false},
                    SecretCase{"bytes_4096", std::string(4096, 's'), true},
                    SecretCase{"bytes_4097", std::string(4097, 's'), false},
                    // The bound is on the text as typed, white space included.
                    SecretCase{"bytes_4096_padded", " " + std::string(4095, 's') + " ", false},
                    SecretCase{"fifty_megabytes", std::string(50'000'000, 's'), false},
                    // Two-byte letters count as two bytes: 16 of them are 32 bytes.
                    SecretCase{"multi_byte_letters", [] {
                                   std::string s;
                                   for (int i = 0; i < 16; ++i) s += "\xC3\xA9";
                                   return s;
                               }(),
                               true}),
    [](const auto& info) { return info.param.name; });

// Both arguments are bad; "no" has 2 bytes, so the throw comes before the secret is trimmed.
TEST(ApiCredentials, KeyAndSecretFailWithOneText) {
    try {
        checkCredentials("no", "short");
        FAIL();
    } catch (const InviteError& e) {
        EXPECT_STREQ(e.what(), kCheckCredentials);
    }
}

// Every Unicode White_Space character, as UTF-8.
const char* const kWhiteSpace[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    std::string around;
    for (const char* space : kWhiteSpace) around += space;
    for (const char* space : kWhiteSpace) {
        // Puts the character into the failure output, since the passes of the loop share one
        // assertion.
        SCOPED_TRACE(testing::PrintToString(std::string(space)));
        EXPECT_EQ(trimWhiteSpace(std::string(space) + "core" + space), "core");
    }
    // A run of different spaces needs trimWhiteSpace to loop at both ends; the inner space stays.
    EXPECT_EQ(trimWhiteSpace(around + "co re" + around), "co re");
    // The prefix loop eats the whole text, and the suffix loop must then cope with an empty view.
    EXPECT_EQ(trimWhiteSpace(around), "");
}

// Spaces must match as whole sequences: U+200B is E2 80 8B and differs from the space U+200A only
// in its last byte. In the last check the literals are split because the "c" of "core" would
// otherwise be read as part of the hexadecimal escape.
TEST(TrimWhiteSpace, KeepsCharactersThatAreNotWhiteSpace) {
    // Zero width space, word joiner and the byte order mark are not White_Space.
    for (const char* other : {"\u200B", "\u2060", "\uFEFF", "\u180E"}) {
        const std::string text = std::string(other) + "core" + other;
        EXPECT_EQ(trimWhiteSpace(text), text);
    }
    // A lone lead or continuation byte is kept, not mistaken for half a space.
    EXPECT_EQ(trimWhiteSpace("\xC2" "core" "\x85"), "\xC2" "core" "\x85");
}

}  // namespace
}  // namespace halvane::signer
