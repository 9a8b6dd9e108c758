#pragma once

#include <string>

namespace halvane::app {

// The Qt runtime the executable runs on. It is linked against the system's Qt and finds the
// current runtime first through its RUNPATH; HALVANE_QT_RUNTIME=system starts it over on the
// system's Qt. Call first thing in main, before any Qt object exists.
void chooseQtRuntime(char** argv);

// One line naming the product, the Qt runtime and its engine: the Chromium version and the
// Chromium release whose security fixes it carries.
std::string versionText();

}  // namespace halvane::app
