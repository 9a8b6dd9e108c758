#pragma once

#include "halvane/input/mouse_monitor.h"

struct _XDisplay;

namespace halvane::input {

// The side buttons of every pointer, over a connection of its own: X numbers them 8 and 9,
// after the four wheel directions. While the monitor is on, the XInput 2 raw button events of
// the root window keep the state; they arrive whichever window has the focus and whoever holds
// a pointer grab. The monitor's sleep waits on the connection and takes them in as they come,
// so a pass costs no more system calls than a plain sleep and no round trip to the server.
class X11ButtonSource : public ButtonSource {
public:
    // Connects to $DISPLAY; without an X server (or without XInput 2.1) every read answers up.
    X11ButtonSource();
    ~X11ButtonSource() override;
    X11ButtonSource(const X11ButtonSource&) = delete;
    X11ButtonSource& operator=(const X11ButtonSource&) = delete;

    SideButtons read() override;
    void idle() override;
    void sleep(std::chrono::nanoseconds duration) override;

private:
    void listen(bool on);
    // Takes in the events Xlib has read already, and with `fromSocket` those waiting there too.
    void takeEvents(bool fromSocket);

    _XDisplay* display_ = nullptr;
    int xinputOpcode_ = 0;
    int pointer_ = 0;
    bool listening_ = false;
    SideButtons down_;
};

}  // namespace halvane::input
