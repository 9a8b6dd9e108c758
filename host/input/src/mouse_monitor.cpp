#include "halvane/input/mouse_monitor.h"

#include <pthread.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include <thread>
#include <utility>

namespace halvane::input {
namespace {

void nameThisThread(const char* name) {
#if defined(__APPLE__)
    pthread_setname_np(name);
#else
    pthread_setname_np(pthread_self(), name);
#endif
}

// Above the game's threads, so that a side button is sampled on time beside a busy game: as far
// as the user's nice limit allows, and said once when it does not.
void raiseThisThread() {
#if defined(__linux__)
    constexpr int kNice = -5;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice) != 0) {
        std::fprintf(stderr,
                     "halvane: the talk-button thread keeps normal priority (nice %d refused: %s)\n",
                     kNice, std::strerror(errno));
    }
#endif
}

}  // namespace

void ButtonSource::sleep(std::chrono::nanoseconds duration) {
    std::this_thread::sleep_for(duration);
}

MouseMonitor::MouseMonitor(std::shared_ptr<const std::atomic<bool>> enabled, ButtonSource& buttons,
                           Emit emit)
    : enabled_(std::move(enabled)), buttons_(buttons), emit_(std::move(emit)) {}

void MouseMonitor::pass() {
    const bool enabled = enabled_->load(std::memory_order_acquire);
    if (enabled) {
        const SideButtons down = buttons_.read();
        const int mask = (down.fourth ? 1 : 0) | (down.fifth ? 2 : 0);
        if (previousEnabled_ && mask != previousMask_) {
            try {
                emit_(mask);
            } catch (...) {
                // A lost event is dropped; the next change is reported as usual.
            }
        }
        buttons_.sleep(kEnabledInterval);
        previousMask_ = mask;
    } else {
        if (previousEnabled_) buttons_.idle();
        buttons_.sleep(kDisabledInterval);
    }
    previousEnabled_ = enabled;
}

void MouseMonitor::run() {
    while (true) pass();
}

void startMouseMonitor(std::shared_ptr<const std::atomic<bool>> enabled, MouseMonitor::Emit emit) {
    std::thread([enabled = std::move(enabled), emit = std::move(emit)]() mutable {
        nameThisThread("halvane-mouse");
        raiseThisThread();
        const auto buttons = makeButtonSource();
        MouseMonitor(std::move(enabled), *buttons, std::move(emit)).run();
    }).detach();
}

}  // namespace halvane::input
