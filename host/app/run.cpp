#include "run.h"

#include <QtCore/QStandardPaths>
#include <QtGui/QIcon>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_scheme.h"
#include "bridge/bridge_script.h"
#include "display.h"
#include "embedded_document.h"
#include "engine_chatter.h"
#include "engine_environment.h"
#include "handover.h"
#include "bridge/host_object.h"
#include "host_page.h"
#include "identity.h"
#include "instance_channel.h"
#include "process_guard.h"
#include "request_filter.h"
#include "startup_failure.h"
#include "window_habits.h"
#include "voice_priority.h"

namespace halvane::app {
namespace {

QByteArray interfaceDocument(std::future<std::string>& decompressed) {
    try {
        const std::string document = decompressed.get();
        return QByteArray(document.data(), static_cast<qsizetype>(document.size()));
    } catch (const std::runtime_error& error) {
        failStartup(std::string("the embedded interface is damaged: ") + error.what());
    }
}

QIcon windowIcon() {
    QIcon icon;
    for (const int size : {32, 48, 128}) {
        icon.addFile(QStringLiteral(":/halvane/hicolor/%1x%1/apps/%2.png").arg(size).arg(kBundleId),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace

int run(int argc, char** argv, const HostParts& parts) {
    guardProcessMemory();
    requireDisplay();
    // The document is decompressed while the application and the page engine start, which takes
    // far longer; it is needed only when the page asks for it.
    auto decompressed =
        std::async(std::launch::async, [] { return decompressBrotli(compressedDocument()); });
    quietEngineChatter();
    auto startupFailures = std::make_unique<StartupFailureGuard>();
    prepareEngineEnvironment();
    registerAppScheme();

    QApplication::setApplicationName(kProductName);
    QApplication::setApplicationVersion(kVersion);
    QApplication::setOrganizationDomain(kOrganizationDomain);
    QApplication::setDesktopFileName(kBundleId);
    // The page engine's data store holds the only files written on the host's behalf.
    QApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(windowIcon());
    // One window per profile: a launch on a profile whose window is open hands over and ends.
    const QString invitation = launchInvitation(QApplication::arguments());
    const auto instance = InstanceChannel::claim(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), invitation);
    if (!instance) {
        return 0;
    }
    noticeSandboxOff();
    watchVoiceThreads(&app);

    // A named profile keeps page storage in this application's data folder
    // (QStandardPaths::AppDataLocation), across runs. The document comes from the executable,
    // so no HTTP cache is kept on disk.
    std::vector<QUrl> labOrigins;
    for (const std::string& origin : parts.labOrigins) {
        labOrigins.emplace_back(QString::fromStdString(origin));
    }
    LoadPolicy loads(std::move(labOrigins));
    RequestFilter filter(loads);

    QWebEngineProfile profile(kProfileName);
    profile.setUrlRequestInterceptor(&filter);
    profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    AppSchemeHandler scheme(interfaceDocument(decompressed));
    profile.installUrlSchemeHandler(kScheme, &scheme);

    // Declared in the order that lets each outlive whatever refers to it.
    commands::CommandTable commands;
    QWebChannel channel;
    HostPage page(&profile);
    endStartupWhenShown(page, std::move(startupFailures));
    HostObject host(commands, [&page] { return page.url(); });
    addInvitationServer(commands, loads);
    if (parts.commands) {
        parts.commands(commands, host.events());
    }
    channel.registerObject(QStringLiteral("host"), &host);
    page.setWebChannel(&channel, QWebEngineScript::MainWorld);
    page.scripts().insert(bridgeScript());

    QWebEngineView window;
    window.setObjectName(QStringLiteral("main"));
    window.setPage(&page);
    window.setWindowTitle(kWindowTitle);
    window.resize(kWindowWidth, kWindowHeight);
    window.setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    window.load(QUrl(kDocumentUrl));
    window.show();
    window.activateWindow();
    addWindowHabits(*instance, window, commands, host.events(), invitation);

    if (parts.setUp) {
        parts.setUp(host.events());
    }
    return app.exec();
}

}  // namespace halvane::app
