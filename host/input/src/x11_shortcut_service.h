#pragma once

#include <string>

#include "halvane/input/shortcut_service.h"
#include "held_keys.h"

struct _XDisplay;
union _XEvent;

namespace halvane::input {

// Global shortcuts from the XInput 2 raw key events of the root window, over a connection of
// its own. Raw events reach this client whichever window has the focus and whoever holds a
// keyboard grab, and take nothing from anybody: the focused application keeps every key. The
// caller watches eventFd() and calls dispatch() when it is readable.
class X11ShortcutService : public ShortcutService {
public:
    // Connects to $DISPLAY; without an X server, or without XInput 2.1 on it, every
    // registration is refused with the reason.
    X11ShortcutService();
    ~X11ShortcutService() override;
    X11ShortcutService(const X11ShortcutService&) = delete;
    X11ShortcutService& operator=(const X11ShortcutService&) = delete;

    Failure unregisterAll() override;
    ParsedShortcut parse(std::string_view text) const override;
    Failure registerShortcut(const Combination& combination, Callback callback) override;
    int eventFd() const override;
    void dispatch() override;

private:
    void watch(bool on);
    void readMapping();
    HeldKeys::Target targetOf(const Combination& combination) const;
    void handle(_XEvent& event);

    _XDisplay* display_ = nullptr;
    std::string unavailable_;  // why no shortcut can be registered, empty when they can
    int xinputOpcode_ = 0;
    unsigned altMask_ = 0;
    unsigned superMask_ = 0;
    HeldKeys keys_;
};

}  // namespace halvane::input
