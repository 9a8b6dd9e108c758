#include "x11_button_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "x11_errors.h"

namespace halvane::input {
namespace {

constexpr int kFourthButton = 8;
constexpr int kFifthButton = 9;

bool isSet(const XIButtonState& buttons, int button) {
    return button < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button);
}

// The first master pointer: its buttons are those of every physical mouse attached to it.
int masterPointer(Display* display) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
    if (devices == nullptr) return 0;
    int id = 0;
    for (int i = 0; i < count && id == 0; ++i) {
        if (devices[i].use == XIMasterPointer) id = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return id;
}

}  // namespace

X11ButtonSource::X11ButtonSource() {
    XInitThreads();
    keepXErrorsNonFatal();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) &&
        XIQueryVersion(display_, &major, &minor) == Success) {
        pointer_ = masterPointer(display_);
    }
    if (pointer_ == 0) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    root_ = DefaultRootWindow(display_);
}

X11ButtonSource::~X11ButtonSource() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

SideButtons X11ButtonSource::read() {
    if (display_ == nullptr) return {};
    Window root = 0;
    Window child = 0;
    double rootX = 0;
    double rootY = 0;
    double x = 0;
    double y = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    XIQueryPointer(display_, pointer_, root_, &root, &child, &rootX, &rootY, &x, &y, &buttons,
                   &modifiers, &group);
    const SideButtons down{isSet(buttons, kFourthButton), isSet(buttons, kFifthButton)};
    // libXi hands the mask over in memory of its own.
    XFree(buttons.mask);
    return down;
}

std::unique_ptr<ButtonSource> makeButtonSource() { return std::make_unique<X11ButtonSource>(); }

}  // namespace halvane::input
