#pragma once

#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

#include "halvane/commands/command_table.h"
#include "load_policy.h"

namespace halvane::app {

// Refuses every load of the window's profile that `policy` does not allow, silently: a refused
// load fails in the page as a network error and is counted and logged nowhere.
class RequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit RequestFilter(const LoadPolicy& policy, QObject* parent = nullptr);

    // Runs on the main thread, as the commands do.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    const LoadPolicy& policy_;
};

// `invitation_server` with `url`: the page names the LiveKit server of its current invitation,
// a wss: or https: origin, before it reaches it; an empty `url` names none. Answers null.
void addInvitationServer(commands::CommandTable& table, LoadPolicy& policy);

}  // namespace halvane::app
