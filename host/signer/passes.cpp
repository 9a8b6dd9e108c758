/*
 * Builds what a seat's passes are made of: a random session id, a validity window, the JSON claims
 * and the signed tokens. signSeat asks seatGrants which rooms the seat joins, prefixes each room
 * with the session id and signs its claims with the caller's HMAC. Randomness and time come in as
 * parameters, so fixed sources give repeatable results.
 */
#include "halvane/signer/passes.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "halvane/signer/errors.h"
#include "halvane/signer/seats.h"

namespace halvane::signer {

void systemRandom(std::span<unsigned char, 16> bytes) {
    // After any result but 1 the buffer may not be random, so it must not become an id.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("OpenSSL has no random bytes");
    }
}

std::string makeSessionId(const RandomSource& random) {
    std::array<unsigned char, 16> bytes{};
    random(bytes);
    // Keeps the low four bits: 0xAB becomes 0x4B, so the thirteenth digit is 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Keeps the low six bits: 0xFF becomes 0xBF, so the seventeenth digit is 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
    constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (const unsigned char b : bytes) {
        id += kHex[b >> 4];
        id += kHex[b & 0x0F];
    }
    return id;
}

Validity validityAt(std::chrono::system_clock::time_point now) {
    // Tested before the cast, which truncates toward zero and would turn half a second before the
    // epoch into 0.
    if (now < std::chrono::system_clock::time_point{}) throw InviteError(kCheckClock);
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A clock at 1000 gives 990 and 8200.
    return {seconds - kLeadSeconds, seconds + kLifetimeSeconds};
}

std::string tokenClaims(std::string_view issuer, std::string_view identity, std::string_view room,
                         bool publish, const Validity& validity) {
    // nlohmann::json keeps object members in a std::map, so they come out in byte order.
    const nlohmann::json claims = {
        {"exp", validity.expiry},
        {"iss", std::string(issuer)},
        {"nbf", validity.notBefore},
        {"sub", std::string(identity)},
        {"video",
         {
             {"canPublish", publish},
             {"canPublishData", false},
             {"canSubscribe", true},
             {"canUpdateOwnMetadata", true},
             {"room", std::string(room)},
             {"roomJoin", true},
         }},
    };
    return claims.dump();
}

std::array<std::string, 3> signSeat(const Hs256& hmac, std::string_view issuer,
                                     const Session& session, int seat, std::string_view identity) {
    const GrantSlots grants = seatGrants(seat);
    std::array<std::string, 3> passes;
    for (std::size_t slot = 0; slot < grants.size(); ++slot) {
        // The strings start empty, so a skipped slot stays empty and the later ones keep their
        // index.
        if (!grants[slot]) continue;
        const std::string room = session.id + "-" + std::string(grants[slot]->room);
        passes[slot] = accessToken(
            hmac, tokenClaims(issuer, identity, room, grants[slot]->publish, session.validity));
    }
    return passes;
}

}  // namespace halvane::signer
