/*
 * Turns a key and secret into eight seat passes: it checks the credentials, keys the HMAC, draws
 * one session id and one validity window, then signs the seats in order. The seats share that
 * session, so their room names match.
 */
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
auto orCouldNotSign(F&& step) {
    try {
        return std::forward<F>(step)();
    } catch (const std::exception&) {
        throw InviteError(kCouldNotSign);
    }
}

}  // namespace

Sources systemSources() {
    return {[] { return std::chrono::system_clock::now(); }, systemRandom};
}

std::vector<std::string> invites(std::string_view key, std::string_view secret,
                                 const Sources& sources) {
    const Credentials credentials = checkCredentials(key, secret);
    // Hs256 cannot be copied, so the optional lets the wrapped step construct it in place.
    std::optional<Hs256> hmac;
    orCouldNotSign([&] { hmac.emplace(credentials.hmacKey); });
    Session session;
    session.id = orCouldNotSign([&] { return makeSessionId(sources.random); });
    // Stays outside orCouldNotSign, which would catch the clock's InviteError too and replace its
    // text.
    session.validity = validityAt(sources.now());

    return orCouldNotSign([&] {
        std::vector<std::string> seatPasses;
        seatPasses.reserve(kSeatCount);
        for (int seat = 0; seat < kSeatCount; ++seat) {
            const auto passes =
                signSeat(*hmac, credentials.key, session, seat, "seat" + std::to_string(seat));
            // A seat without a radio grant keeps both separators, as in "pass~~pass", so the
            // position still tells the channel.
            seatPasses.push_back(passes[0] + "~" + passes[1] + "~" + passes[2]);
        }
        return seatPasses;
    });
}

}  // namespace halvane::signer
