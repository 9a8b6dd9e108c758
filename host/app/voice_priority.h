#pragma once

#include <QtCore/QObject>

namespace halvane::app {

// Puts the engine's audio-worklet threads, where the transmit gate runs, on real-time scheduling
// as far as the system grants it, so that a game taking every core does not starve the voice.
// The engine makes one such thread per audio context in its render processes; they are looked
// for every two seconds. Refusals are said once on standard error.
void watchVoiceThreads(QObject* owner);

}  // namespace halvane::app
