#include "x11_button_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>

#include <chrono>

#include "x11_errors.h"
#include "x11_raw_events.h"

namespace halvane::input {
namespace {

constexpr unsigned kFourthButton = 8;
constexpr unsigned kFifthButton = 9;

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
    xinputOpcode_ = rawEventsOpcode(display_);
    if (xinputOpcode_ != 0) pointer_ = masterPointer(display_);
    if (pointer_ == 0) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

X11ButtonSource::~X11ButtonSource() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

// Starting to listen takes the buttons held at that moment from the server; raw events queued
// before its answer come in order after it and end in the same state.
void X11ButtonSource::listen(bool on) {
    listening_ = on;
    if (!on) {
        selectRawEvents(display_, {});
        // What is still on its way was meant for the listening just ended.
        XSync(display_, True);
        return;
    }
    selectRawEvents(display_, {XI_RawButtonPress, XI_RawButtonRelease});
    Window root = 0;
    Window child = 0;
    double rootX = 0;
    double rootY = 0;
    double x = 0;
    double y = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    if (XIQueryPointer(display_, pointer_, DefaultRootWindow(display_), &root, &child, &rootX,
                       &rootY, &x, &y, &buttons, &modifiers, &group)) {
        down_ = {isSet(buttons, kFourthButton), isSet(buttons, kFifthButton)};
        // libXi hands the mask over in memory of its own.
        XFree(buttons.mask);
    }
}

void X11ButtonSource::takeEvents(bool fromSocket) {
    while (XEventsQueued(display_, fromSocket ? QueuedAfterReading : QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const auto raw =
            readRawEvent(display_, event, xinputOpcode_, XI_RawButtonPress, XI_RawButtonRelease);
        if (!raw) continue;
        if (raw->detail == kFourthButton) down_.fourth = raw->pressed;
        if (raw->detail == kFifthButton) down_.fifth = raw->pressed;
    }
}

SideButtons X11ButtonSource::read() {
    if (display_ == nullptr) return {};
    if (!listening_) listen(true);
    takeEvents(false);
    return down_;
}

void X11ButtonSource::sleep(std::chrono::nanoseconds duration) {
    if (display_ == nullptr) {
        ButtonSource::sleep(duration);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;
    takeEvents(false);
    for (auto left = duration; left > std::chrono::nanoseconds::zero();
         left = end - Clock::now()) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((left - seconds).count())};
        if (ppoll(&fd, 1, &timeout, nullptr) > 0) takeEvents(true);
    }
}

void X11ButtonSource::idle() {
    if (display_ != nullptr && listening_) listen(false);
}

std::unique_ptr<ButtonSource> makeButtonSource() { return std::make_unique<X11ButtonSource>(); }

}  // namespace halvane::input
