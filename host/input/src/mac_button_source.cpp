#include <CoreGraphics/CoreGraphics.h>

#include "halvane/input/mouse_monitor.h"

namespace halvane::input {
namespace {

// The combined state of every input source of the user's session; CoreGraphics counts the
// buttons from 0, so the side buttons are 3 and 4.
class MacButtonSource : public ButtonSource {
public:
    SideButtons read() override {
        const bool fourth = CGEventSourceButtonState(kCGEventSourceStateCombinedSessionState,
                                                     static_cast<CGMouseButton>(3));
        const bool fifth = CGEventSourceButtonState(kCGEventSourceStateCombinedSessionState,
                                                    static_cast<CGMouseButton>(4));
        return {fourth, fifth};
    }
};

}  // namespace

std::unique_ptr<ButtonSource> makeButtonSource() { return std::make_unique<MacButtonSource>(); }

}  // namespace halvane::input
