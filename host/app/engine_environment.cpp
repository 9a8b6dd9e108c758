#include "engine_environment.h"

#include <QtCore/QByteArray>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#include <cstdio>

#include "display.h"
#include "engine_sandbox.h"
#include "startup_failure.h"

namespace halvane::app {

void prepareEngineEnvironment() {
    // A voice session lives in the page: its timers, frames and audio must keep full rate while
    // the window is hidden, minimised or covered by a game.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags.append(
        " --disable-background-timer-throttling"
        " --disable-renderer-backgrounding"
        " --disable-backgrounding-occluded-windows"
        // The engine renders audio in bursts of one output-device buffer (512 frames, 10.7 ms,
        // by default with PulseAudio). A talk key's route waits for the next burst and captured
        // voice for the next pull towards the sender. 256 frames (5.3 ms) keep key to air within
        // 10 ms; 128 would halve the wait again but doubles a live session's CPU.
        " --audio-buffer-size=256");
    // The voice session plays what it receives through its audio context. The engine's echo
    // canceller takes only media elements as its reference unless it cancels against everything
    // the engine plays; without that, players on speakers send the others their own voices back.
    flags.append(" --enable-features=ChromeWideEchoCancellation");
    // Encryption runs in a worker through RTCRtpScriptTransform where the engine offers it; the
    // current engine offers it only behind this switch, which an older one ignores.
    flags.append(" --enable-blink-features=RTCRtpScriptTransform");
    // The profile folder keeps page storage. A voice window's page compiles little and fetches
    // only its servers, so the current engine's shader caches and its store of compression
    // dictionaries for the web's downloads would only add folders.
    flags.append(" --disable-gpu-shader-disk-cache --disable-features=CompressionDictionaryTransportBackend");
    // The current engine never collects a page's or a worker's garbage on its own: every animation
    // the waveform starts, and every frame an encryption worker handles, stays in the renderer
    // (300-400 MB a minute in a listening window) until a full collection, which a script may ask
    // for once the collector is exposed to it. The page and its workers sweep with it
    // (ui/src/heap-sweep.ts).
    flags.append(" --js-flags=--expose-gc");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    // Where OpenGL would be drawn by the processor, Qt's software scene graph draws the window
    // and the engine composes its pages in software: the lobby is shown in about 60 % of the
    // time, and a session holds about 40 MB less, than through OpenGL drawn in software. A
    // scene graph the user chose stays.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !displayHasGraphicsProcessor()) {
        qputenv("QT_QUICK_BACKEND", "software");
    }

    // The engine would wait forever for render processes it cannot launch.
    const QByteArray process = qgetenv("QTWEBENGINEPROCESS_PATH");
    if (!process.isEmpty() && !QFileInfo(QString::fromLocal8Bit(process)).isExecutable()) {
        failStartup("QTWEBENGINEPROCESS_PATH names no executable: " + process.toStdString());
    }

    // The engine reports its set-up at start; the host keeps standard error for failures.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    if (!engineSandboxCanStart()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void noticeSandboxOff() {
    // The renderer decodes other people's media: whoever runs it without its sandbox is told so.
    if (!engineSandboxCanStart()) {
        std::fputs(kSandboxOffNotice, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

}  // namespace halvane::app
