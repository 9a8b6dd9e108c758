#include "window_parts.h"
#include "display.h"
#include "halvane/commands/fixed_answers.h"
#include "qt_runtime.h"
#include "run.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    halvane::app::chooseQtRuntime(argv);
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts(halvane::app::versionText().c_str());
        return 0;
    }
    // Before the shortcut service opens its own connection, which would wait for ever on a
    // display that never answers.
    halvane::app::requireDisplay();
    // The talk inputs: the global-shortcut service and the `Mouse` flag (off) live as long as
    // the process; the monitor thread keeps its own reference to the flag.
    const auto shortcuts = halvane::input::makeShortcutService();
    const halvane::input::Mouse mouse;
    return halvane::app::run(argc, argv,
                             halvane::app::windowParts(*shortcuts, mouse, [](auto& table) {
                                 halvane::commands::addLocalLab(table);
                                 halvane::commands::addDiagnostic(table);
                             }));
}
