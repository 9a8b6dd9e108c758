#pragma once

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "halvane/signer/hs256.h"
#include "halvane/signer/passes.h"

namespace halvane::lab {

// One lab session: a fresh session id and media key for the life of the service, and the lab's API
// key. Tokens are signed at request time, valid from then for two hours.
class LabSession {
public:
    // Fails with signer::InviteError when the key or secret would not pass the signer's checks.
    LabSession(std::string_view key, std::string_view secret, const signer::RandomSource& random,
               signer::Clock clock);

    const std::string& id() const { return id_; }

    // The 32-byte key that encrypts the session's voice end to end, in base64url.
    const std::string& mediaKey() const { return mediaKey_; }

    // The seat's tokens by room index, identity its seat name; empty where it has no room.
    std::array<std::string, 3> seatTokens(int seat) const;

private:
    std::string key_;
    signer::Hs256 hmac_;
    std::string id_;
    std::string mediaKey_;
    signer::Clock clock_;
    mutable std::mutex signing_;
};

}  // namespace halvane::lab
