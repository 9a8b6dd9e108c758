#include "halvane/signer/invites_command.h"

#include "halvane/signer/errors.h"
#include "halvane/signer/invites.h"

namespace halvane::signer {

void addInvites(bridge::CommandTable& table) {
    table.add("invites", {{"key", bridge::ArgType::String}, {"secret", bridge::ArgType::String}},
              [](const nlohmann::json& args) {
                  try {
                      return bridge::Answer::value(
                          invites(args.at("key").get_ref<const std::string&>(),
                                  args.at("secret").get_ref<const std::string&>()));
                  } catch (const InviteError& e) {
                      return bridge::Answer::failure(e.what());
                  }
              });
}

}  // namespace halvane::signer
