#pragma once

#include "halvane/commands/command_table.h"

namespace halvane::app {

// `copy_secret` with `text`: puts the text on the system clipboard alone, never on the X11
// primary selection, marked for clipboard managers as a secret they should not keep
// (`x-kde-passwordManagerHint` "secret"). The page's own clipboard writes the primary selection
// too and cannot mark the data. Answers null, or fails when the clipboard is not taken.
void addCopySecret(commands::CommandTable& table);

// From now on the host gives up the X11 primary selection as soon as it takes it. The engine puts
// whatever the page selects there (a code selected in the manual copy field, a pasted code), and
// any middle click would paste it; nothing the window shows is meant to be pasted that way. Needs
// the application object.
void keepOutOfPrimarySelection();

}  // namespace halvane::app
