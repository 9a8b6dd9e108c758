/*
 * Registers the `invites` command, which hands its two string arguments to invites and wraps the
 * passes or the failure text in an answer.
 */
#include "halvane/signer/invites_command.h"

#include "halvane/signer/errors.h"
#include "halvane/signer/invites.h"

namespace halvane::signer {

void addInvites(commands::CommandTable& table) {
    table.add("invites",
              {{"key", commands::ArgType::String}, {"secret", commands::ArgType::String}},
              [](const nlohmann::json& args) {
                  try {
                      return commands::Answer::value(
                          invites(args.at("key").get_ref<const std::string&>(),
                                  args.at("secret").get_ref<const std::string&>()));
                  } catch (const InviteError& e) {
                      // Only InviteError becomes a failure answer; other exceptions leave the
                      // lambda.
                      return commands::Answer::failure(e.what());
                  }
              });
}

}  // namespace halvane::signer
