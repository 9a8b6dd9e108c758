// Drives the X server for tests and benchmarks, one command per line on stdin, one answer per
// line on stdout ("ok <wall-clock ms>[ <value>]" or "error <text>"); the time is taken just
// before the request goes out. It is also the "other application": it can own a focused window
// and hold a key grab for as long as it runs.
//
//   key-down <keysym>, key-up <keysym>    fake a key, e.g. "key-down Control_L"
//   button-down <n>, button-up <n>        fake a pointer button, e.g. "button-down 8"
//   focus                                 map a window of its own and give it the input focus
//   grab <keysym> [control|shift|alt]...  hold a passive grab on the root window
//   sleep <ms>
//   sleep-loop <ms> <s>                   sleep in steps of <ms> for <s> seconds; the value is the
//                                         thread's CPU time as a percentage of one core, the
//                                         floor under any thread that polls at that interval
//   move-loop <ms> <s>                    move the pointer round a circle, one step every <ms>,
//                                         for <s> seconds, as a hand on the mouse does
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <time.h>

namespace {

double wallClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

int grabError = 0;
int recordError(Display*, XErrorEvent* error) {
    grabError = error->error_code;
    return 0;
}

std::string fakeKey(Display* display, const std::string& name, bool down, double& sent) {
    const KeySym keysym = XStringToKeysym(name.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0) return "unknown key " + name;
    sent = wallClockMs();
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    return {};
}

std::string fakeButton(Display* display, unsigned button, bool down, double& sent) {
    sent = wallClockMs();
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
    return {};
}

std::string focus(Display* display, double& sent) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240,
                                              0, 0, 0xffffff);
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == window) break;
    }
    sent = wallClockMs();
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    return {};
}

std::string grab(Display* display, std::istringstream& words, double& sent) {
    std::string name;
    words >> name;
    const KeySym keysym = XStringToKeysym(name.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0) return "unknown key " + name;
    unsigned modifiers = 0;
    for (std::string modifier; words >> modifier;) {
        if (modifier == "control") {
            modifiers |= ControlMask;
        } else if (modifier == "shift") {
            modifiers |= ShiftMask;
        } else if (modifier == "alt") {
            modifiers |= Mod1Mask;
        } else {
            return "unknown modifier " + modifier;
        }
    }
    grabError = 0;
    const XErrorHandler previous = XSetErrorHandler(recordError);
    sent = wallClockMs();
    XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grabError != 0) {
        return "the X server refused the grab (error " + std::to_string(grabError) + ")";
    }
    return {};
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double sleepLoop(int intervalMs, int seconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    const double cpu = threadCpuSeconds();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return (threadCpuSeconds() - cpu) / wall.count() * 100;
}

void moveLoop(Display* display, int intervalMs, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
        const double angle = step * 0.05;
        XTestFakeMotionEvent(display, -1, 600 + static_cast<int>(200 * std::cos(angle)),
                             400 + static_cast<int>(200 * std::sin(angle)), CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "xtest-tool: cannot open the X display; set DISPLAY\n";
        return 1;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::cerr << "xtest-tool: the X server lacks the XTEST extension\n";
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        std::string argument;
        words >> command;
        double sent = wallClockMs();
        std::string value;
        std::string failure;
        if (command == "key-down" || command == "key-up") {
            words >> argument;
            failure = fakeKey(display, argument, command == "key-down", sent);
        } else if (command == "button-down" || command == "button-up") {
            unsigned button = 0;
            words >> button;
            failure = fakeButton(display, button, command == "button-down", sent);
        } else if (command == "focus") {
            failure = focus(display, sent);
        } else if (command == "grab") {
            failure = grab(display, words, sent);
        } else if (command == "sleep") {
            int ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (command == "sleep-loop") {
            int ms = 0;
            int seconds = 0;
            words >> ms >> seconds;
            value = " " + std::to_string(sleepLoop(ms, seconds));
        } else if (command == "move-loop") {
            int ms = 0;
            int seconds = 0;
            words >> ms >> seconds;
            moveLoop(display, ms, seconds);
        } else {
            failure = "unknown command " + command;
        }
        if (failure.empty()) {
            std::printf("ok %.3f%s\n", sent, value.c_str());
        } else {
            std::printf("error %s\n", failure.c_str());
        }
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
