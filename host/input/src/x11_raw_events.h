#pragma once

#include <initializer_list>

struct _XDisplay;

namespace halvane::input {

// The major opcode of XInput on this connection once it speaks version 2.1 or later, the first
// whose raw events still reach the root window while another client holds a grab; 0 without.
// Call once per connection, before any other XInput request.
int rawEventsOpcode(_XDisplay* display);

// Selects these XInput raw event types of every master device on the root window, in place of
// any selected before; none stops them.
void selectRawEvents(_XDisplay* display, std::initializer_list<int> types);

}  // namespace halvane::input
