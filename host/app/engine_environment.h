#pragma once

namespace halvane::app {

// Sets and checks the page engine's process environment, ending the host if the engine cannot
// start. Must run before the engine starts, that is before the first profile or page exists.
void prepareEngineEnvironment();

}  // namespace halvane::app
