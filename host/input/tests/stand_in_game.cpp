// Plays the game for the talk-key tests: an X client that takes the input focus with a window of
// its own and prints, one line each, every key and focus event that window receives:
//   KeyPress F6 | KeyRelease w | FocusIn NotifyNormal | FocusOut NotifyGrab ...
// With --grab it also holds an active grab of the keyboard and the pointer, as full-screen games
// do. Commands on stdin, one a line:
//   sync    prints "synced" once every event caused before the command has been printed
//   focus   takes the input focus back
// It prints "ready" once its window has the focus (and its grabs), and ends when stdin closes.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* modeName(int mode) {
    switch (mode) {
        case NotifyNormal:
            return "NotifyNormal";
        case NotifyGrab:
            return "NotifyGrab";
        case NotifyUngrab:
            return "NotifyUngrab";
        case NotifyWhileGrabbed:
            return "NotifyWhileGrabbed";
    }
    return "NotifyUnknown";
}

void print(const XEvent& event) {
    switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            XKeyEvent key = event.xkey;
            const char* name = XKeysymToString(XLookupKeysym(&key, 0));
            std::printf("%s %s\n", event.type == KeyPress ? "KeyPress" : "KeyRelease",
                        name != nullptr ? name : "NoSymbol");
            break;
        }
        case FocusIn:
        case FocusOut:
            std::printf("%s %s\n", event.type == FocusIn ? "FocusIn" : "FocusOut",
                        modeName(event.xfocus.mode));
            break;
        default:
            return;
    }
    std::fflush(stdout);
}

void takeFocus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    const bool grab = argc > 1 && std::strcmp(argv[1], "--grab") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "stand-in-game: cannot open the X display; set DISPLAY\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 400,
                                              300, 0, 0, 0x203040);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == window) break;
    }
    takeFocus(display, window);
    if (grab) {
        const int keyboard =
            XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int pointer = XGrabPointer(display, window, False, ButtonPressMask | ButtonReleaseMask,
                                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (keyboard != GrabSuccess || pointer != GrabSuccess) {
            std::fprintf(stderr, "stand-in-game: the grab failed (keyboard %d, pointer %d)\n",
                         keyboard, pointer);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string pending;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            print(event);
        }
        if (poll(fds, 2, -1) < 0) continue;
        if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[256];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "focus") takeFocus(display, window);
            if (command == "sync") {
                // Events the server queued before answering are read along with the answer.
                XSync(display, False);
                while (XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    print(event);
                }
                std::printf("synced\n");
                std::fflush(stdout);
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
