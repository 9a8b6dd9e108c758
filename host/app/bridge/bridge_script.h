#pragma once

#include <QtWebEngineCore/QWebEngineScript>

namespace halvane::app {

// The script that gives the page window.__HALVANE_HOST__: qwebchannel.js and the bridge shim,
// run at document creation in the main world of the main frame only, before the page's scripts.
QWebEngineScript bridgeScript();

}  // namespace halvane::app
