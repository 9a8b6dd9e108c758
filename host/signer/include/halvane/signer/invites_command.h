#pragma once

#include "halvane/commands/command_table.h"

namespace halvane::signer {

// `invites` with `key` and `secret` (strings): the eight seat passes, or one of the three
// failure texts. The arguments are read in place; the body copies no part of the secret.
void addInvites(commands::CommandTable& table);

}  // namespace halvane::signer
