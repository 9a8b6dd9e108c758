#include "engine_chatter.h"

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/qlogging.h>
#include <QtCore/qglobal.h>

#include <array>

namespace halvane::app {
namespace {

// What the engine says at every start on a machine without Vulkan, on a software renderer, or
// with the sandbox switched off on purpose (as root): none of it stops the window.
constexpr std::array<QStringView, 5> kChatter = {
    u"Failed to create Vulkan instance",
    u"Failed to create platform Vulkan instance",
    u"Unable to detect GPU vendor for device",
    u"GPUInfo not initialized on GpuInfoUpdate",
    u"Sandboxing disabled by user.",
};

QtMessageHandler nextHandler = nullptr;

void dropChatter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtInfoMsg) {
        for (const QStringView chatter : kChatter) {
            if (message.startsWith(chatter)) return;
        }
    }
    nextHandler(type, context, message);
}

}  // namespace

void quietEngineChatter() {
    nextHandler = qInstallMessageHandler(dropChatter);
    // Chromium's own log lines (such as "Failed to connect to the bus" where no system bus runs)
    // are for its developers; a fatal one still shows. A level of the user's own choice stays.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.append(" --log-level=3").trimmed());
    }
}

}  // namespace halvane::app
