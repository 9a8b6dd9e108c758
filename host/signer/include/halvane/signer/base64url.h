#pragma once

#include <span>
#include <string>
#include <string_view>

namespace halvane::signer {

// Base64url without padding (RFC 4648 section 5), as JWS compact serialisation writes it.
std::string base64url(std::span<const unsigned char> bytes);
std::string base64url(std::string_view text);

}  // namespace halvane::signer
