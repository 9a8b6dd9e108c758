#include <QtGui/QWindow>

#include "keep_above.h"

namespace halvane::app {

// On the QWindow, not the widget: Cocoa changes the level of the window as it stands.
void keepAbove(QWidget& window, bool above) {
    if (QWindow* native = window.windowHandle()) {
        native->setFlag(Qt::WindowStaysOnTopHint, above);
    }
}

}  // namespace halvane::app
