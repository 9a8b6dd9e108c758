#pragma once

#include <vector>

#include "halvane/input/shortcut_service.h"

struct _XDisplay;
union _XEvent;

namespace halvane::input {

// Global shortcuts as passive key grabs on the root window, over a connection of its own. The
// caller watches eventFd() and calls dispatch() when it is readable.
class X11ShortcutService : public ShortcutService {
public:
    // Connects to $DISPLAY; without an X server every registration is refused with a reason.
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
    struct Grab {
        Combination combination;
        unsigned keycode;
        unsigned modifiers;
        Callback callback;
        bool down = false;
    };

    unsigned modifierMask(std::uint8_t modifiers) const;
    void grabVariants(unsigned keycode, unsigned modifiers, bool grab) const;
    void handleQueued();
    void handle(const _XEvent& event);

    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned altMask_ = 0;
    unsigned superMask_ = 0;
    unsigned numLockMask_ = 0;
    std::vector<Grab> grabs_;
};

}  // namespace halvane::input
