#pragma once

#include "halvane/input/mouse_monitor.h"

struct _XDisplay;

namespace halvane::input {

// Asks the X server, over a connection of its own, for the buttons held on the master pointer:
// X numbers the side buttons 8 and 9, after the four wheel directions.
class X11ButtonSource : public ButtonSource {
public:
    // Connects to $DISPLAY; without an X server (or without XInput 2) every read answers up.
    X11ButtonSource();
    ~X11ButtonSource() override;
    X11ButtonSource(const X11ButtonSource&) = delete;
    X11ButtonSource& operator=(const X11ButtonSource&) = delete;

    SideButtons read() override;

private:
    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    int pointer_ = 0;
};

}  // namespace halvane::input
