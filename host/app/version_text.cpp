#include <QtCore/qglobal.h>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <string>

#include "identity.h"
#include "qt_runtime.h"

// Exported by Qt WebEngine 6.4.2 as Debian builds it and by every Qt WebEngine from 6.6 on,
// which also declares it in qtwebenginecoreglobal.h; the 6.4 header does not.
Q_WEBENGINECORE_EXPORT const char* qWebEngineChromiumSecurityPatchVersion() noexcept;

namespace halvane::app {

std::string versionText() {
    return std::string(kProductName) + " " + kVersion + " · Qt " + qVersion() +
           " · Qt WebEngine " + qWebEngineVersion() + " · Chromium " +
           qWebEngineChromiumVersion() + " with security fixes to " +
           qWebEngineChromiumSecurityPatchVersion();
}

}  // namespace halvane::app
