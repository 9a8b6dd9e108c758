#include <QtCore/QtGlobal>
#include <QtDBus/QDBusConnection>

#include <memory>

#include "halvane/input/shortcut_service.h"
#include "portal_shortcut_service.h"
#include "x11_shortcut_service.h"

namespace halvane::input {
namespace {

// On a Wayland session the X11 service hears keys only while an XWayland window has the focus;
// the desktop portal hears them everywhere, where it offers global shortcuts.
std::unique_ptr<ShortcutService> choose() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && PortalShortcutService::offered(bus)) {
            return std::make_unique<PortalShortcutService>(bus);
        }
    }
    return std::make_unique<X11ShortcutService>();
}

// Chooses at its first use: the portal's signals need the Qt application, which the process
// makes after this service.
class LinuxShortcutService final : public ShortcutService {
public:
    Failure unregisterAll() override { return chosen().unregisterAll(); }
    ParsedShortcut parse(std::string_view text) const override { return chosen().parse(text); }
    Failure registerShortcut(const Combination& combination, Callback callback) override {
        return chosen().registerShortcut(combination, std::move(callback));
    }
    Failure apply() override { return chosen().apply(); }
    std::vector<std::string> boundTriggers() const override { return chosen().boundTriggers(); }
    int eventFd() const override { return chosen().eventFd(); }
    void dispatch() override { chosen().dispatch(); }

private:
    ShortcutService& chosen() const {
        if (!chosen_) chosen_ = choose();
        return *chosen_;
    }

    mutable std::unique_ptr<ShortcutService> chosen_;
};

}  // namespace

std::unique_ptr<ShortcutService> makeShortcutService() {
    return std::make_unique<LinuxShortcutService>();
}

}  // namespace halvane::input
