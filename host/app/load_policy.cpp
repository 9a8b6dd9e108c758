/*
 * Grants or refuses a load by scheme, host and port. setServer keeps at most one server, already
 * reduced to host and port, and allows compares each URL with it. blob: and data: URLs are settled
 * by who made them and never reach the server or lab rules.
 */
#include "load_policy.h"

#include "app_scheme.h"

namespace halvane::app {
namespace {

constexpr int kTlsPort = 443;

bool secureScheme(const QUrl& url) {
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
}

}  // namespace

LoadPolicy::LoadPolicy(std::vector<QUrl> labOrigins) : labOrigins_(std::move(labOrigins)) {}

std::optional<std::string> LoadPolicy::setServer(const QString& text) {
    if (text.isEmpty()) {
        server_.reset();
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    const bool origin = url.isValid() && secureScheme(url) && !url.host().isEmpty() &&
                        url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == "/") &&
                        !url.hasQuery() && !url.hasFragment();
    if (!origin) return "expected a wss: or https: origin, or nothing";
    server_ = Server{url.host(QUrl::FullyEncoded), url.port(kTlsPort)};
    return std::nullopt;
}

bool LoadPolicy::allows(const QUrl& url, const QUrl& initiator) const {
    if (url.scheme() == QLatin1String("blob")) {
        return isAppOrigin(QUrl(url.path())) && isAppOrigin(initiator);
    }
    if (url.scheme() == QLatin1String("data")) return isAppOrigin(initiator);
    if (isAppOrigin(url)) return true;
    if (server_ && secureScheme(url) && url.host(QUrl::FullyEncoded) == server_->host &&
        url.port(kTlsPort) == server_->port) {
        return true;
    }
    for (const QUrl& lab : labOrigins_) {
        // No default port is filled in here: a lab origin without a port matches only URLs without
        // one.
        if (url.scheme() == lab.scheme() && url.host() == lab.host() && url.port() == lab.port()) {
            return true;
        }
    }
    return false;
}

}  // namespace halvane::app
