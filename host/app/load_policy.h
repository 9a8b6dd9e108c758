#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <string>
#include <vector>

namespace halvane::app {

// What the window may load: its own origin, blob: and data: URLs its page made, the LiveKit
// server of the current invitation (https: and wss: on its host and port), and the local lab's
// origins where the window runs against the lab. Everything else is refused.
class LoadPolicy {
public:
    // `labOrigins`: scheme, host and port of each lab service; none outside the lab.
    explicit LoadPolicy(std::vector<QUrl> labOrigins = {});

    // Makes the origin in `text` the invitation's server, or none when `text` is empty. A text
    // that is no wss: or https: origin (a host, an optional port, nothing else) is answered
    // with the reason and changes nothing.
    std::optional<std::string> setServer(const QString& text);

    bool allows(const QUrl& url, const QUrl& initiator) const;

private:
    struct Server {
        QString host;
        int port;
    };

    std::optional<Server> server_;
    std::vector<QUrl> labOrigins_;
};

}  // namespace halvane::app
