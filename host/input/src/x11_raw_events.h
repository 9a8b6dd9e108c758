#pragma once

#include <initializer_list>
#include <optional>

struct _XDisplay;
union _XEvent;

namespace halvane::input {

// The major opcode of XInput on this connection once it speaks version 2.1 or later, the first
// whose raw events still reach the root window while another client holds a grab; 0 without.
// Call once per connection, before any other XInput request.
int rawEventsOpcode(_XDisplay* display);

// Selects these XInput raw event types of every master device on the root window, in place of
// any selected before; none stops them.
void selectRawEvents(_XDisplay* display, std::initializer_list<int> types);

// One raw press or release: the key code or button number, and whether it is an auto-repeat.
struct RawEvent {
    unsigned detail;
    bool pressed;
    bool repeat;
};

// The raw event of type `press` or `release` that `event` carries from XInput on `opcode`, its
// data fetched and freed here; nothing for any other event.
std::optional<RawEvent> readRawEvent(_XDisplay* display, _XEvent& event, int opcode, int press,
                                     int release);

}  // namespace halvane::input
