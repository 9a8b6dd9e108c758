#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

namespace halvane::app {

// Declares the "halvane" scheme to the engine: a secure, standard scheme with a host, so
// halvane://app is a tuple origin and a secure context with local storage and CORS. Must run
// before the application object is created.
void registerAppScheme();

// True for any URL of the page's own origin, halvane://app.
bool isAppOrigin(const QUrl& url);

// Serves the interface document at halvane://app/index.html and nothing else.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    AppSchemeHandler(QByteArray document, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QByteArray document_;
};

}  // namespace halvane::app
