/*
 * Checks the credentials once when the session is built, then signs fresh tokens for a seat on
 * each request with the same HMAC key and session id.
 */
#include "lab_session.h"

#include <array>
#include <span>
#include <utility>

#include "halvane/signer/base64url.h"
#include "halvane/signer/credentials.h"
#include "halvane/signer/seats.h"

namespace halvane::lab {
namespace {

std::string checkedKey(std::string_view key, std::string_view secret) {
    return std::string(signer::checkCredentials(key, secret).key);
}

std::string makeMediaKey(const signer::RandomSource& random) {
    std::array<unsigned char, 32> bytes{};
    // The source fills 16 bytes per call, so a 32-byte key takes two.
    random(std::span<unsigned char, 16>(bytes.data(), 16));
    random(std::span<unsigned char, 16>(bytes.data() + 16, 16));
    return signer::base64url(bytes);
}

}  // namespace

// Members are built in the order of the class: key_ comes first, so bad credentials throw before
// hmac_ takes the secret or any random bytes are drawn.
LabSession::LabSession(std::string_view key, std::string_view secret,
                       const signer::RandomSource& random, signer::Clock clock)
    : key_(checkedKey(key, secret)),
      hmac_(signer::trimWhiteSpace(secret)),
      id_(signer::makeSessionId(random)),
      mediaKey_(makeMediaKey(random)),
      clock_(std::move(clock)) {}

std::array<std::string, 3> LabSession::seatTokens(int seat) const {
    const signer::Session session{id_, signer::validityAt(clock_())};
    // Concurrent calls share hmac_, so one seat is signed at a time.
    const std::lock_guard lock(signing_);
    return signer::signSeat(hmac_, key_, session, seat,
                             signer::kSeatNames.at(static_cast<std::size_t>(seat)));
}

}  // namespace halvane::lab
