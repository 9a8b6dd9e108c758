#include "host_page.h"

#include <QtWebEngineCore/QWebEngineSettings>

#include "app_scheme.h"

namespace halvane::app {

HostPage::HostPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // The page plays the voices it receives as they arrive, without waiting for a click.
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The host hands out invitation codes by writing them to the system clipboard; the engine
    // grants the page's clipboard writes only with this attribute. Reading stays refused.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &HostPage::answerPermission);
    // The engine freezes animation frames of a page it believes hidden, as when the window is
    // minimised; the voice console keeps drawing and playing behind the game, so it never is.
    connect(this, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            setVisible(true);
        }
    });
}

bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return isAppOrigin(url);
}

QWebEnginePage* HostPage::createWindow(WebWindowType) { return nullptr; }

void HostPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                        const QString&) {}

void HostPage::answerPermission(const QUrl& origin, Feature feature) {
    const bool granted = feature == MediaAudioCapture && isAppOrigin(origin);
    setFeaturePermission(origin, feature, granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace halvane::app
