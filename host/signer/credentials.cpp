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

bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t leading_space(std::string_view text) {
    if (!text.empty() && ascii_white_space(text.front())) return 1;
    for (const auto space : kWideWhiteSpace) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailing_space(std::string_view text) {
    if (!text.empty() && ascii_white_space(text.back())) return 1;
    for (const auto space : kWideWhiteSpace) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

bool key_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

bool valid_key(std::string_view key) {
    if (key.size() < 4 || key.size() > 96) return false;
    for (const char c : key) {
        if (!key_byte(c)) return false;
    }
    return true;
}

Credentials check_credentials(std::string_view key, std::string_view secret) {
    if (!valid_key(key)) throw InviteError(kCheckCredentials);
    const std::string_view trimmed = trim_white_space(secret);
    if (trimmed.size() < 32) throw InviteError(kCheckCredentials);
    return {key, trimmed};
}

}  // namespace halvane::signer
