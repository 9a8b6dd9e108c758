#pragma once

#include <memory>

#include "halvane/input/shortcut.h"
#include "halvane/input/shortcut_service.h"

namespace halvane::testhost {

// Presses and releases whole key combinations on the system's input, as a person's keyboard
// would, so that they reach global shortcuts like any other key.
class KeyPresser {
public:
    virtual ~KeyPresser() = default;
    // Modifiers first, then the key; answers once the system has taken the events.
    virtual input::Failure press(const input::Combination& combination) = 0;
    // The key first, then the modifiers.
    virtual input::Failure release(const input::Combination& combination) = 0;
};

// Fake key events through the X server's XTest extension, on $DISPLAY.
std::unique_ptr<KeyPresser> makeKeyPresser();

}  // namespace halvane::testhost
