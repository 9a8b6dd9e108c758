#pragma once

#include <array>
#include <string>
#include <string_view>

struct evp_mac_ctx_st;

namespace halvane::signer {

// HMAC-SHA256 with one key. OpenSSL keeps its copy of the key in secure memory and clears it
// when the object goes, so the key lives exactly as long as this object.
class Hs256 {
public:
    explicit Hs256(std::string_view key);
    ~Hs256();
    Hs256(const Hs256&) = delete;
    Hs256& operator=(const Hs256&) = delete;

    std::array<unsigned char, 32> mac(std::string_view message) const;

private:
    evp_mac_ctx_st* keyed_;
};

// JWS compact serialisation (RFC 7515) of a header and a payload, signed HS256.
std::string jwsCompact(const Hs256& hmac, std::string_view headerJson,
                        std::string_view payloadJson);

// A JSON Web Token with the header {"typ":"JWT","alg":"HS256"}.
std::string accessToken(const Hs256& hmac, std::string_view claimsJson);

}  // namespace halvane::signer
