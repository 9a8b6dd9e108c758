/*
 * Serves one HTML document from memory to the page engine under a custom scheme.
 * registerAppScheme() declares the scheme to the engine, and requestStarted() later answers from
 * document_ once isAppOrigin() and the path match. The bridge and the page's navigation check use
 * the same origin test.
 */
#include "app_scheme.h"

#include <QtCore/QBuffer>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>

#include "identity.h"

namespace halvane::app {

void registerAppScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool isAppOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost) &&
           url.port() == -1 && url.userInfo().isEmpty();
}

AppSchemeHandler::AppSchemeHandler(QByteArray document, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), document_(std::move(document)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!isAppOrigin(url) || url.path() != QLatin1String(kDocumentPath)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The job is the buffer's parent, so the body lives until the job is destroyed.
    auto* body = new QBuffer(job);
    // setData() does nothing on an open buffer, so it comes before open().
    body->setData(document_);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", body);
}

}  // namespace halvane::app
