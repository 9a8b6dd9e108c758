#include "halvane/signer/invites.h"

#include <exception>
#include <optional>
#include <utility>

#include "halvane/signer/credentials.h"
#include "halvane/signer/errors.h"
#include "halvane/signer/seats.h"

namespace halvane::signer {
namespace {

// Whatever goes wrong inside OpenSSL or JSON reaches the host only as the one signing text.
template <typename F>
auto or_could_not_sign(F&& step) {
    try {
        return std::forward<F>(step)();
    } catch (const std::exception&) {
        throw InviteError(kCouldNotSign);
    }
}

}  // namespace

Sources system_sources() {
    return {[] { return std::chrono::system_clock::now(); }, system_random};
}

std::vector<std::string> invites(std::string_view key, std::string_view secret,
                                 const Sources& sources) {
    const Credentials credentials = check_credentials(key, secret);
    std::optional<Hs256> hmac;
    or_could_not_sign([&] { hmac.emplace(credentials.hmac_key); });
    Session session;
    session.id = or_could_not_sign([&] { return make_session_id(sources.random); });
    session.validity = validity_at(sources.now());

    return or_could_not_sign([&] {
        std::vector<std::string> seat_passes;
        seat_passes.reserve(kSeatCount);
        for (int seat = 0; seat < kSeatCount; ++seat) {
            const auto passes =
                sign_seat(*hmac, credentials.key, session, seat, "seat" + std::to_string(seat));
            seat_passes.push_back(passes[0] + "~" + passes[1] + "~" + passes[2]);
        }
        return seat_passes;
    });
}

}  // namespace halvane::signer
