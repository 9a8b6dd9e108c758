#pragma once

#include <memory>
#include <string_view>

class QWebEnginePage;

namespace halvane::app {

// Prints "Halvane desktop could not start: <reason>" as one line on standard error and exits
// with status 1.
[[noreturn]] void failStartup(std::string_view reason);

// While it exists, a fatal message from Qt or the page engine ends the process through
// failStartup instead of aborting with the engine's own multi-line report.
class StartupFailureGuard {
public:
    StartupFailureGuard();
    ~StartupFailureGuard();
    StartupFailureGuard(const StartupFailureGuard&) = delete;
    StartupFailureGuard& operator=(const StartupFailureGuard&) = delete;
};

// Start-up ends when the page first shows the interface: then the guard goes, and a later fatal
// message is Qt's own again.
void endStartupWhenShown(QWebEnginePage& page, std::unique_ptr<StartupFailureGuard> guard);

}  // namespace halvane::app
