/*
 * Builds the bridge script as one text, from a size limit and two bundled resources wrapped in a
 * single function.
 */
#include "bridge/bridge_script.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include "halvane/commands/arguments.h"
#include "startup_failure.h"

namespace halvane::app {
namespace {

QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failStartup("the resource " + path.toStdString() + " is missing from the build");
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QWebEngineScript bridgeScript() {
    QWebEngineScript script;
    script.setName(QStringLiteral("halvane-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // The function opened here is closed by the last piece, which keeps the resources' top-level
    // declarations out of the page's globals yet visible to each other. arg() binds to this first
    // literal alone, so a %1 inside a resource stays as it is.
    script.setSourceCode(QStringLiteral("(function () {\nconst MAX_ARGUMENT_TEXT = %1;\n")
                             .arg(commands::kMaxArgumentBytes) +
                         resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                         QStringLiteral("\n") +
                         resourceText(QStringLiteral(":/halvane/bridge_shim.js")) +
                         QStringLiteral("\n})();\n"));
    return script;
}

}  // namespace halvane::app
