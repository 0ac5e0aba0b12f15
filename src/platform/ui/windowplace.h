#pragma once

// Where a status window opens.

#include "platform/base/controltypes.h"

class QWidget;

// Sizes the window to its contents and centres it as position says: on the
// primary screen's free area, or on its parent (the active window when it has
// none). Other positions leave it where it is.
void PlaceAtPosition(QWidget& window, TPosition position);
