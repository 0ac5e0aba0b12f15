#pragma once

// The UI services on Qt: QMessageBox, QApplication::beep, the override cursor,
// processEvents, queued calls, QDesktopServices, QFontDialog, QSoundEffect,
// QPrinterInfo and the system clock.

#include "platform/ui/uiservices.h"

class QFileDialog;

// The Qt implementations, made on first use and kept for the whole run.
TUiServices QtUiServices();

// The help page for a context: help/mrv.html in the asset folder, at the anchor
// "ctx<context>".
QString HelpUrl(int context);

// The open-file dialog that the file service runs (not yet shown; the caller
// owns it): an existing file, starting as OpenFileName says, its filter made
// blind to letter case.
QFileDialog* NewOpenFileDialog(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
// A filter whose patterns match in any letter case, for dialogs that compare
// names exactly: "WAVE files (*.wav)" gives "WAVE files (*.[wW][aA][vV])".
QString CaseBlindFilter(const QString& filter);
