// halvane-test-host: the desktop host for the native self-test, never installed. The window and
// every command but two are the product's (windowParts); `local_lab` answers true and
// `diagnostic` runs the self-test, pressing the bound talk shortcuts through XTest.
//
// HALVANE_TEST_HOST_IDLE=1: "start" is answered false, so that a driver on the remote-debugging
// port works the window itself (benchmarks). HALVANE_TEST_HOST_NO_CAPTURE=1: the page is shown
// without microphone capture, as on a platform that lacks it.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/qglobal.h>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "window_parts.h"
#include "display.h"
#include "key_presser.h"
#include "recording_shortcuts.h"
#include "run.h"
#include "qt_runtime.h"
#include "self_test_commands.h"

namespace {

// A full run takes about 15 s; a window that has not finished by then never will.
constexpr auto kWatchdog = std::chrono::seconds(90);

void startWatchdog() {
    std::thread([] {
        std::this_thread::sleep_for(kWatchdog);
        std::fprintf(stderr, "halvane-test-host: the self-test did not finish within %lld s\n",
                     static_cast<long long>(kWatchdog.count()));
        std::fflush(stdout);
        std::_Exit(1);
    }).detach();
}

// Ends the event loop with `status` once the answer being sent has gone back to the page.
void finish(int status) {
    QMetaObject::invokeMethod(
        qApp, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

// The window exists when the setup step runs, but its document has not begun to load, so the
// script runs before the page's own scripts from the first document on.
void withoutCapture() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* view = qobject_cast<QWebEngineView*>(widget);
        if (view == nullptr) continue;
        QWebEngineScript script;
        script.setName(QStringLiteral("halvane-test-no-capture"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setSourceCode(QStringLiteral("delete MediaDevices.prototype.getUserMedia;"));
        view->page()->scripts().insert(script);
    }
}

}  // namespace

int main(int argc, char** argv) {
    halvane::app::chooseQtRuntime(argv);
    startWatchdog();
    halvane::app::requireDisplay();
    halvane::testhost::RecordingShortcuts shortcuts(halvane::input::makeShortcutService());
    const halvane::input::Mouse mouse;
    const auto keys = halvane::testhost::makeKeyPresser();
    const halvane::testhost::SelfTestHost selfTest{
        .shortcuts = shortcuts,
        .keys = *keys,
        .messages = std::cout,
        .timings = std::cerr,
        .finish = finish,
        .idle = qEnvironmentVariableIntValue("HALVANE_TEST_HOST_IDLE") == 1,
    };
    halvane::app::HostParts parts = halvane::app::windowParts(
        shortcuts, mouse,
        [&selfTest](auto& table) { halvane::testhost::addSelfTestCommands(table, selfTest); });
    // Lab mode: the page takes its seat from the lab's token service and joins the lab's
    // LiveKit server, which livekit-client also asks over HTTP when a join fails.
    parts.labOrigins = {"http://127.0.0.1:17883", "ws://127.0.0.1:17880", "http://127.0.0.1:17880"};
    if (qEnvironmentVariableIntValue("HALVANE_TEST_HOST_NO_CAPTURE") == 1) {
        parts.setUp = [setUp = parts.setUp](const auto& events) {
            setUp(events);
            withoutCapture();
        };
    }
    return halvane::app::run(argc, argv, parts);
}
