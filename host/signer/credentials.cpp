/*
 * Checks an API key and secret before they are used for signing. checkCredentials applies the key
 * rules and the secret's size bound first, then trims the secret and measures what remains. The
 * results are views, so the caller's text must outlive them.
 */
#include "halvane/signer/credentials.h"

#include <array>

#include "halvane/signer/errors.h"

namespace halvane::signer {
namespace {

// UTF-8 forms of the Unicode White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool asciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives the byte length of one space, so that trimWhiteSpace cuts whole characters: U+3000 gives
// 3, and 0 ends its loop.
std::size_t leadingSpace(std::string_view text) {
    if (!text.empty() && asciiWhiteSpace(text.front())) return 1;
    for (const auto space : kWideWhiteSpace) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    if (!text.empty() && asciiWhiteSpace(text.back())) return 1;
    for (const auto space : kWideWhiteSpace) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

bool keyByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    while (const std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

bool validKey(std::string_view key) {
    if (key.size() < 4 || key.size() > 96) return false;
    for (const char c : key) {
        if (!keyByte(c)) return false;
    }
    return true;
}

Credentials checkCredentials(std::string_view key, std::string_view secret) {
    // The size bound covers the untrimmed text, so an oversized secret is refused before it is
    // scanned.
    if (!validKey(key) || secret.size() > kMaxSecretBytes) throw InviteError(kCheckCredentials);
    const std::string_view trimmed = trimWhiteSpace(secret);
    // Counted after trimming, so 31 bytes padded with spaces still fail.
    if (trimmed.size() < 32) throw InviteError(kCheckCredentials);
    return {key, trimmed};
}

}  // namespace halvane::signer
