#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "halvane/signer/hs256.h"

namespace halvane::signer {

// Fills 16 bytes for a version 4 UUID; fails by throwing.
using RandomSource = std::function<void(std::span<unsigned char, 16>)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

// OpenSSL's RAND_bytes.
void systemRandom(std::span<unsigned char, 16> bytes);

// 32 lowercase hexadecimal digits: a version 4 UUID (RFC 9562) without hyphens.
std::string makeSessionId(const RandomSource& random);

// Whole seconds since the Unix epoch.
struct Validity {
    std::int64_t notBefore;
    std::int64_t expiry;
};

inline constexpr std::int64_t kLeadSeconds = 10;
inline constexpr std::int64_t kLifetimeSeconds = 7200;

// Not before now - 10 s, expiry now + 2 h; a clock before the epoch fails with kCheckClock.
Validity validityAt(std::chrono::system_clock::time_point now);

struct Session {
    std::string id;
    Validity validity;
};

// The claims of one room pass, compact, members in byte order.
std::string tokenClaims(std::string_view issuer, std::string_view identity, std::string_view room,
                         bool publish, const Validity& validity);

// The seat's room passes by channel index, the empty text where it has no grant. Rooms are
// named "<session id>-<room key>"; the identity goes into every pass.
std::array<std::string, 3> signSeat(const Hs256& hmac, std::string_view issuer,
                                     const Session& session, int seat, std::string_view identity);

}  // namespace halvane::signer
