// A window of the same page engine, set up as the host sets it up, showing about:blank: the floor
// that the benchmarks compare the host's start-up time and memory with. Once the blank document
// has loaded it prints, on standard output, "painted at " and the wall-clock time (ms since the
// epoch) of its first animation frame.
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <iostream>

#include "engine_environment.h"
#include "identity.h"

int main(int argc, char** argv) {
    halvane::app::prepareEngineEnvironment();
    QApplication app(argc, argv);
    QWebEngineView window;
    window.resize(halvane::app::kWindowWidth, halvane::app::kWindowHeight);
    QObject::connect(&window, &QWebEngineView::loadFinished, [&window](bool) {
        window.page()->runJavaScript(QStringLiteral(
            "requestAnimationFrame(() => {"
            "  document.title = 'painted at ' + (performance.timeOrigin + performance.now());"
            "});"));
    });
    QObject::connect(&window, &QWebEngineView::titleChanged, [](const QString& title) {
        if (title.startsWith(QStringLiteral("painted at "))) {
            std::cout << title.toStdString() << std::endl;
        }
    });
    window.load(QUrl(QStringLiteral("about:blank")));
    window.show();
    return app.exec();
}
