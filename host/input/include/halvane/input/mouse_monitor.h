#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace halvane::input {

// The side buttons, "Mouse 4" and "Mouse 5" (numbered 3 and 4 when counting from 0).
struct SideButtons {
    bool fourth = false;
    bool fifth = false;
};

// The button state of the whole session, whichever window has the focus. The monitor also sleeps
// through its source between passes, so that a source fed by events takes them in meanwhile.
class ButtonSource {
public:
    virtual ~ButtonSource() = default;
    // Asks for button 4, then button 5. Answers both up when the system cannot tell.
    virtual SideButtons read() = 0;
    // The monitor is off until the next read(): a source fed by events may stop listening.
    virtual void idle() {}
    // Returns once `duration` has passed; by default the thread just sleeps.
    virtual void sleep(std::chrono::nanoseconds duration);
};

// The shared state `Mouse`: one reference to the monitor's enabled flag, the monitor thread
// holds the other. `bindings` stores with release order, the monitor loads with acquire order.
struct Mouse {
    std::shared_ptr<std::atomic<bool>> enabled = std::make_shared<std::atomic<bool>>(false);
};

// Samples the side buttons while enabled and reports the mask (1 = button 4, 2 = button 5) when
// it changes between two enabled passes in a row.
class MouseMonitor {
public:
    using Emit = std::function<void(int mask)>;

    static constexpr std::chrono::nanoseconds kEnabledInterval = std::chrono::milliseconds(10);
    static constexpr std::chrono::nanoseconds kDisabledInterval = std::chrono::milliseconds(50);

    MouseMonitor(std::shared_ptr<const std::atomic<bool>> enabled, ButtonSource& buttons,
                 Emit emit);

    // One pass of the loop, sleep included. Allocates nothing.
    void pass();
    [[noreturn]] void run();

private:
    std::shared_ptr<const std::atomic<bool>> enabled_;
    ButtonSource& buttons_;
    Emit emit_;
    bool previousEnabled_ = false;
    int previousMask_ = 0;
};

// The button source of this platform.
std::unique_ptr<ButtonSource> makeButtonSource();

// Starts the monitor on a detached thread of its own, for the life of the process. `emit`
// sends "talk-mouse" and must be callable from that thread.
void startMouseMonitor(std::shared_ptr<const std::atomic<bool>> enabled, MouseMonitor::Emit emit);

}  // namespace halvane::input
