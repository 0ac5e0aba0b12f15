#pragma once

// The UI services on Qt: QMessageBox, QApplication::beep, the override cursor,
// processEvents, queued calls, QDesktopServices, QFontDialog, QSoundEffect,
// QPrinterInfo and the system clock.

#include "platform/ui/uiservices.h"

// The Qt implementations, made on first use and kept for the whole run.
TUiServices QtUiServices();

// The help page for a context: help/mrv.html in the asset folder, at the anchor
// "ctx<context>".
QString HelpUrl(int context);
