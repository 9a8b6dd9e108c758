#pragma once

#include <QtWebEngineCore/QWebEnginePage>

namespace halvane::app {

// The page of the one window. It stays on the app's own origin: navigations and frames elsewhere,
// new windows and every permission but the microphone of the app's own origin are refused. The
// page may write text to the system clipboard, never read it.
class HostPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit HostPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // The page's console is for the developer tools only: the host writes no log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;

private:
    void answerPermission(const QUrl& origin, Feature feature);
};

}  // namespace halvane::app
