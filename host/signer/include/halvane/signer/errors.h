#pragma once

#include <stdexcept>

namespace halvane::signer {

// The texts a failed `invites` call answers; the interface shows them unchanged.
inline constexpr const char* kCheckCredentials = "Check the project API key and secret.";
inline constexpr const char* kCheckClock = "Check system clock";
inline constexpr const char* kCouldNotSign = "Could not sign invitation";

class InviteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace halvane::signer
