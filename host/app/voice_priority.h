#pragma once

#include <QtCore/QObject>

namespace halvane::app {

// Puts the engine's threads that carry the voice (the audio worklets, where the transmit gate
// runs, the sound server's client threads, and the encryption's workers and cipher thread) on
// real-time scheduling as far as the system grants it, so that a game taking every core does not
// starve the voice. The engine makes them as audio contexts and rooms come; they are looked for
// every two seconds. Refusals are said once on standard error.
void watchVoiceThreads(QObject* owner);

}  // namespace halvane::app
