#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusServiceWatcher>

#include <vector>

#include "halvane/input/shortcut_service.h"

class QDBusMessage;
class QVariant;

namespace halvane::input {

// Global shortcuts through the desktop portal's org.freedesktop.portal.GlobalShortcuts, the way
// a Wayland desktop hears keys for an application without the focus. apply() opens one portal
// session and binds every registration in one request, with its combination as the preferred
// trigger; the desktop may let the user confirm or change them in a dialog of its own. The
// portal's Activated and Deactivated become presses and releases, paired as on X11: a second
// Activated is no press, a Deactivated without a press no release, and a session the portal
// closes, or a portal that goes away, releases whatever was down. Signals come through Qt's
// event loop, so the service needs the Qt application and eventFd() stays -1.
class PortalShortcutService final : public QObject, public ShortcutService {
    Q_OBJECT

public:
    // Whether the portal on `bus` offers global shortcuts, version 1 or later.
    static bool offered(const QDBusConnection& bus);

    explicit PortalShortcutService(QDBusConnection bus);
    ~PortalShortcutService() override;

    // Forgets the registrations without a release, as on X11. The portal session is closed once
    // the current command has returned, unless apply() binds new ones in it first.
    Failure unregisterAll() override;
    ParsedShortcut parse(std::string_view text) const override;
    Failure registerShortcut(const Combination& combination, Callback callback) override;
    // Waits for the portal's answers in a nested event loop, since the user may take a while in
    // the desktop's dialog: the window goes on answering the window system meanwhile, while the
    // page engine holds the page's next call until then. Two minutes at most per request.
    Failure apply() override;
    std::vector<std::string> boundTriggers() const override;

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);
    void onPortalGone();

private:
    struct Entry {
        Combination combination;
        Callback callback;
        std::string bound;  // the trigger the desktop reports, once bound
        bool down = false;
    };
    struct Wait;
    struct Reply {
        Failure failure;
        QVariantMap results;
        bool refused = false;  // the desktop refused the request itself: a fresh session may do
    };

    Reply request(const QString& method, const QList<QVariant>& arguments, const QString& token);
    Failure openSession();
    Failure bind(bool& refused);
    void closeSession();
    void releaseHeld();
    void endWait(const std::string& why);
    Entry* entryOf(const QDBusMessage& message);
    QString nextToken();

    QDBusConnection bus_;
    QDBusServiceWatcher portalWatcher_;
    QString session_;  // the open portal session's handle, empty while none is open
    std::vector<Entry> entries_;
    QTimer closeLater_;
    Wait* waiting_ = nullptr;  // the request waiting for its answer
    unsigned tokens_ = 0;
};

}  // namespace halvane::input
