/*
 * Turns start-up errors into one line and an exit. The guard swaps in a message handler that sends
 * fatal messages to failStartup and passes others on to the handler it replaced, which its
 * destructor puts back.
 */
#include "startup_failure.h"

#include <QtCore/QString>
#include <QtCore/qlogging.h>
#include <QtWebEngineCore/QWebEnginePage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace halvane::app {
namespace {

QtMessageHandler previousHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        failStartup(message.simplified().toStdString());
    }
    previousHandler(type, context, message);
}

}  // namespace

void failStartup(std::string_view reason) {
    std::string line = "Halvane desktop could not start: ";
    for (const char c : reason) {
        // A line break becomes a space, so "a\nb" prints as "a b".
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Skips destructors and exit handlers.
    std::_Exit(1);
}

StartupFailureGuard::StartupFailureGuard() { previousHandler = qInstallMessageHandler(handleMessage); }

StartupFailureGuard::~StartupFailureGuard() { qInstallMessageHandler(previousHandler); }

void endStartupWhenShown(QWebEnginePage& page, std::unique_ptr<StartupFailureGuard> guard) {
    // The slot outlives the first load, so it shares a holder it can empty. A failed load leaves
    // the guard in place.
    auto pending = std::make_shared<std::unique_ptr<StartupFailureGuard>>(std::move(guard));
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [pending](bool ok) {
        if (ok) {
            pending->reset();
        }
    });
}

}  // namespace halvane::app
