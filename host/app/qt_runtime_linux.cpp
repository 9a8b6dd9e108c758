/*
 * Starts the process over on the system's Qt when the environment asks for it. chooseQtRuntime
 * compares the folder of the Qt already loaded with the system's; if they differ, it puts the
 * system's folder into LD_LIBRARY_PATH and executes the same program again. The new image passes
 * through the same check, which ends the cycle once the folders agree.
 */
#include "qt_runtime.h"

#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "startup_failure.h"

namespace halvane::app {
namespace {

// The folder of the system's Qt libraries, as found by the build.
constexpr std::string_view kSystemQtLibraries = HALVANE_SYSTEM_QT_LIBDIR;

int findQtCore(dl_phdr_info* info, size_t, void* found) {
    const std::string_view name = info->dlpi_name;
    if (name.find("/libQt6Core.so") == std::string_view::npos) return 0;
    *static_cast<std::string*>(found) = info->dlpi_name;
    // A value other than 0 ends dl_iterate_phdr's walk, so the first match is kept.
    return 1;
}

std::filesystem::path loadedQtFolder() {
    std::string core;
    dl_iterate_phdr(findQtCore, &core);
    std::error_code error;
    // Links are resolved here as for the system's folder, so two spellings of one folder compare
    // equal. With no Qt6Core found the path is empty, which fails and answers an empty path.
    const auto path = std::filesystem::canonical(core, error);
    return error ? std::filesystem::path() : path.parent_path();
}

}  // namespace

void chooseQtRuntime(char** argv) {
    const char* choice = std::getenv("HALVANE_QT_RUNTIME");
    if (choice == nullptr || *choice == '\0') return;
    if (std::string_view(choice) != "system") {
        failStartup(std::string("HALVANE_QT_RUNTIME is \"") + choice +
                    "\": leave it unset for the current Qt runtime, or set it to system");
    }
    std::error_code error;
    const auto system = std::filesystem::canonical(kSystemQtLibraries, error);
    if (error) {
        failStartup("HALVANE_QT_RUNTIME=system, and the system has no Qt in " +
                    std::string(kSystemQtLibraries));
    }
    if (loadedQtFolder() == system) return;
    // The loader searches LD_LIBRARY_PATH before the executable's RUNPATH.
    std::string path(kSystemQtLibraries);
    // Former entries stay, behind the system's folder. An empty value is skipped because a
    // trailing colon would add the current folder to the search.
    if (const char* before = std::getenv("LD_LIBRARY_PATH"); before != nullptr && *before != '\0') {
        path.append(":").append(before);
    }
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    // Returns only on failure, so the next line is reached only then.
    execv("/proc/self/exe", argv);
    failStartup(std::string("could not start over on the system's Qt: ") + std::strerror(errno));
}

}  // namespace halvane::app
