/*
 * Wraps the XInput 2 requests that raw input needs: agreeing on a version, selecting events on the
 * root window, and unpacking one event. The opcode found first is what the unpacking later
 * compares with, to tell XInput events from those of other extensions.
 */
#include "x11_raw_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>

namespace halvane::input {

int rawEventsOpcode(Display* display) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    // XIQueryVersion overwrites these two with the version the server settles on, so they are
    // checked after the call.
    int major = 2;
    int minor = 1;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 ||
        (major == 2 && minor < 1)) {
        return 0;
    }
    return opcode;
}

void selectRawEvents(Display* display, std::initializer_list<int> types) {
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    for (const int type : types) XISetMask(bits.data(), type);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

std::optional<RawEvent> readRawEvent(Display* display, XEvent& event, int opcode, int press,
                                     int release) {
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != opcode) return std::nullopt;
    if (cookie.evtype != press && cookie.evtype != release) return std::nullopt;
    if (!XGetEventData(display, &cookie)) return std::nullopt;
    // The fields are copied out before XFreeEventData, after which the cookie's data must not be
    // read.
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    const RawEvent read{static_cast<unsigned>(raw->detail), cookie.evtype == press,
                        (raw->flags & XIKeyRepeat) != 0};
    XFreeEventData(display, &cookie);
    return read;
}

}  // namespace halvane::input
