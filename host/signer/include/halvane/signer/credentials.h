#pragma once

#include <cstddef>
#include <string_view>

namespace halvane::signer {

// The text without Unicode White_Space characters at either end (UTF-8).
std::string_view trimWhiteSpace(std::string_view text);

// 4 to 96 bytes of A-Z, a-z, 0-9, "-" and "_".
bool validKey(std::string_view key);

// A checked API key and the HMAC key it signs with: views into the caller's text, no copies.
struct Credentials {
    std::string_view key;
    std::string_view hmacKey;
};

// The longest secret text, white space included. Real project secrets are tens of bytes; the
// bound keeps a pasted file from being trimmed and hashed.
inline constexpr std::size_t kMaxSecretBytes = 4096;

// Fails with kCheckCredentials; the key is checked first.
Credentials checkCredentials(std::string_view key, std::string_view secret);

}  // namespace halvane::signer
