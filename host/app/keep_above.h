#pragma once

#include <QtWidgets/QWidget>

namespace halvane::app {

// Asks the window manager to keep `window` above other windows, or to stop doing so, without
// recreating the native window (as QWidget::setWindowFlags would) and without taking the focus.
void keepAbove(QWidget& window, bool above);

}  // namespace halvane::app
