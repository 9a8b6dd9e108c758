/*
 * Signs text with HMAC-SHA256 through OpenSSL's EVP_MAC interface and assembles compact JWS
 * tokens. An Hs256 is keyed once, at construction; jwsCompact encodes header and payload, has mac
 * sign the joined text and appends the encoded signature. A failed OpenSSL step is reported as
 * std::runtime_error, an empty key as std::invalid_argument.
 */
#include "halvane/signer/hs256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

#include "halvane/signer/base64url.h"

namespace halvane::signer {
namespace {

struct MacContextFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

MacContext keyedContext(std::string_view key) {
    if (key.empty()) throw std::invalid_argument("HMAC key is empty");
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (hmac == nullptr) throw std::runtime_error("OpenSSL offers no HMAC");
    MacContext ctx(EVP_MAC_CTX_new(hmac));
    EVP_MAC_free(hmac);  // the context holds its own reference
    if (!ctx) throw std::runtime_error("OpenSSL could not make an HMAC context");
    // The parameter constructor takes a non-const pointer, hence the array; size 0 makes OpenSSL
    // measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     params) != 1) {
        throw std::runtime_error("OpenSSL could not key HMAC-SHA256");
    }
    return ctx;
}

}  // namespace

// release() runs only once keying has succeeded. If keyedContext throws, its own smart pointer
// frees the context, since the destructor does not run for an unfinished object.
Hs256::Hs256(std::string_view key) : keyed_(keyedContext(key).release()) {}

Hs256::~Hs256() { EVP_MAC_CTX_free(keyed_); }

std::array<unsigned char, 32> Hs256::mac(std::string_view message) const {
    // Each message gets a copy of the keyed state, so one key serves any number of messages.
    MacContext ctx(EVP_MAC_CTX_dup(keyed_));
    std::array<unsigned char, 32> out{};
    std::size_t length = 0;
    // A failed copy leaves ctx null, so it is tested before the calls that use it.
    if (!ctx ||
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != out.size()) {
        throw std::runtime_error("OpenSSL could not compute HMAC-SHA256");
    }
    return out;
}

std::string jwsCompact(const Hs256& hmac, std::string_view headerJson,
                        std::string_view payloadJson) {
    std::string token = base64url(headerJson);
    token += '.';
    token += base64url(payloadJson);
    // The signature covers the encoded "header.payload", so it must be computed before the second
    // dot is added.
    const auto signature = hmac.mac(token);
    token += '.';
    token += base64url(signature);
    return token;
}

std::string accessToken(const Hs256& hmac, std::string_view claimsJson) {
    return jwsCompact(hmac, R"({"typ":"JWT","alg":"HS256"})", claimsJson);
}

}  // namespace halvane::signer
