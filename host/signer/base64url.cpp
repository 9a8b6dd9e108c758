/*
 * Runs OpenSSL's standard Base64 encoder, then drops the padding and swaps the two characters that
 * have a meaning in URLs.
 */
#include "halvane/signer/base64url.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace halvane::signer {

std::string base64url(std::span<const unsigned char> bytes) {
    // Three bytes become four characters, so this bound keeps both the input length and the
    // encoded length within int.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3)) {
        throw std::length_error("base64url: input too long");
    }
    // Four bytes need 8 characters plus the NUL that EVP_EncodeBlock appends; it returns 8, and
    // stripping "==" leaves 6.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    while (!text.empty() && text.back() == '=') text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::string base64url(std::string_view text) {
    return base64url(
        std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace halvane::signer
