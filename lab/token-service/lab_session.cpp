#include "lab_session.h"

#include <utility>

#include "halvane/signer/credentials.h"
#include "halvane/signer/seats.h"

namespace halvane::lab {
namespace {

std::string checked_key(std::string_view key, std::string_view secret) {
    return std::string(signer::check_credentials(key, secret).key);
}

}  // namespace

LabSession::LabSession(std::string_view key, std::string_view secret,
                       const signer::RandomSource& random, signer::Clock clock)
    : key_(checked_key(key, secret)),
      hmac_(signer::trim_white_space(secret)),
      id_(signer::make_session_id(random)),
      clock_(std::move(clock)) {}

std::array<std::string, 3> LabSession::seat_tokens(int seat) const {
    const signer::Session session{id_, signer::validity_at(clock_())};
    const std::lock_guard lock(signing_);
    return signer::sign_seat(hmac_, key_, session, seat,
                             signer::kSeatNames.at(static_cast<std::size_t>(seat)));
}

}  // namespace halvane::lab
