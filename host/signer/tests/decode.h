/*
 * Reverses base64url for tests by restoring the standard alphabet and the padding before OpenSSL
 * decodes the text.
 */
#pragma once

#include <openssl/evp.h>

#include <string>

namespace halvane::signer::testing_support {

// Base64url without padding back to bytes, for reading what the signer wrote.
inline std::string fromBase64url(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    // Six characters get two "=", eight get none.
    const std::size_t fill = (4 - text.size() % 4) % 4;
    text.append(fill, '=');
    std::string bytes(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as decoded bytes, so 8 characters with a fill of 2 give 6, of
    // which 4 are real.
    bytes.resize(static_cast<std::size_t>(n) - fill);
    return bytes;
}

}  // namespace halvane::signer::testing_support
