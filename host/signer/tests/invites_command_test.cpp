/*
 * Runs the invites command through a fresh CommandTable for each test and checks what dispatch
 * answers: a JSON array of passes on success, an error text on failure.
 */
#include "halvane/signer/invites_command.h"

#include <gtest/gtest.h>

#include "halvane/signer/errors.h"

namespace halvane::signer {
namespace {

class InvitesCommand : public testing::Test {
protected:
    void SetUp() override { addInvites(table_); }
    commands::CommandTable table_;
};

TEST_F(InvitesCommand, AnswersEightSeatPasses) {
    // The padding around the 32-character secret must not make the command fail.
    const auto answer = table_.dispatch(
        "invites", {{"key", "APIkey"}, {"secret", "  0123456789abcdef0123456789abcdef\n"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(answer.json().is_array());
    ASSERT_EQ(answer.json().size(), 8u);
    for (const auto& pass : answer.json()) EXPECT_TRUE(pass.is_string());
}

TEST_F(InvitesCommand, FailsWithTheSignersText) {
    const auto answer = table_.dispatch("invites", {{"key", "API key"}, {"secret", "x"}});
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kCheckCredentials);
}

TEST_F(InvitesCommand, NeedsBothArgumentsAsStrings) {
    // One secret is absent and the other is a number; in both cases the error must name the
    // argument, so a caller can tell it from bad credentials.
    for (const auto& args : {nlohmann::json{{"key", "APIkey"}},
                             nlohmann::json{{"key", "APIkey"}, {"secret", 32}}}) {
        const auto answer = table_.dispatch("invites", args);
        EXPECT_FALSE(answer.ok());
        EXPECT_NE(answer.error().find("secret"), std::string::npos) << answer.error();
    }
}

}  // namespace
}  // namespace halvane::signer
