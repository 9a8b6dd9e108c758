#include "voice_priority.h"

namespace halvane::app {

// WebKit's audio threads get the system's real-time class on their own.
void watchVoiceThreads(QObject*) {}

}  // namespace halvane::app
