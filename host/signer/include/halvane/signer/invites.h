#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvane/signer/passes.h"

namespace halvane::signer {

struct Sources {
    Clock now;
    RandomSource random;
};

// The system clock and OpenSSL's random bytes.
Sources systemSources();

// The eight seat passes of a fresh session, seat 0 first: each the seat's three room passes
// joined by "~". Fails with an InviteError carrying kCheckCredentials, kCheckClock or
// kCouldNotSign. The secret is read in place: no copy of it outlives the call.
std::vector<std::string> invites(std::string_view key, std::string_view secret,
                                 const Sources& sources = systemSources());

}  // namespace halvane::signer
