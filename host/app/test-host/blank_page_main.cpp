// A window of the same page engine, set up as the host sets it up, showing a page that holds one
// character and nothing else: the floor that the benchmarks compare the host's start-up time and
// memory with. A page must hold some content for the engine to report its first contentful paint,
// the event the lobby's start-up is timed by. Given a file, it shows that document instead (the
// benchmarks pass a copy of the lobby without its scripts, the floor of drawing the lobby at all).
// The page prints, on standard output, "frame at " and the wall-clock time (ms since the epoch) of
// its first animation frame, then "painted at " and the time that frame's content was presented
// (its first largest contentful paint).
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <iostream>

#include "engine_chatter.h"
#include "engine_environment.h"
#include "identity.h"
#include "qt_runtime.h"

namespace {

constexpr auto kDocument = R"(<!doctype html><meta charset="utf-8"><title></title><body>.</body>)";

// The title carries each report to the host, which prints it.
constexpr auto kStamps = R"(<script>
  const at = (ms) => performance.timeOrigin + ms;
  requestAnimationFrame((frame) => { document.title = 'frame at ' + at(frame); });
  new PerformanceObserver((list) => {
    const paint = list.getEntries()[0];
    setTimeout(() => { document.title = 'painted at ' + at(paint.renderTime || paint.startTime); });
  }).observe({ type: 'largest-contentful-paint', buffered: true });
</script>)";

}  // namespace

int main(int argc, char** argv) {
    halvane::app::chooseQtRuntime(argv);
    halvane::app::quietEngineChatter();
    halvane::app::prepareEngineEnvironment();
    QApplication app(argc, argv);
    QWebEngineView window;
    window.resize(halvane::app::kWindowWidth, halvane::app::kWindowHeight);
    QObject::connect(&window, &QWebEngineView::titleChanged, [](const QString& title) {
        if (title.startsWith(QStringLiteral("frame at ")) ||
            title.startsWith(QStringLiteral("painted at "))) {
            std::cout << title.toStdString() << std::endl;
        }
    });
    QString document = QString::fromUtf8(kDocument);
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::cerr << "cannot read " << argv[1] << std::endl;
            return 1;
        }
        document = QString::fromUtf8(file.readAll());
    }
    window.setHtml(document + QString::fromUtf8(kStamps), QUrl(QStringLiteral("about:blank")));
    window.show();
    return app.exec();
}
