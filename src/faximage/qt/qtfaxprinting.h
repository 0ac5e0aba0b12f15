#pragma once

// The fax printer on Qt's printing: one QPrinter for the whole program, the
// system printer that every fax printer shares.  It holds the current
// printer (chosen in the print dialog, or by name), the printer list, the
// job title and the page set-up, and the windows that choose a printer later
// use the same object.
//
// A job is kept sheet by sheet while the fax printer draws it and handed to
// the printer when it ends, so that a cancelled job leaves nothing behind:
// neither a spooled half job nor a half-written file.

#include <QString>
#include <QStringList>

#include "faximage/faxprintdevice.h"

class QPrinter;

// The program's one printer object (made on first use, with high resolution;
// freed when the application object goes).
QPrinter& SystemPrinter();

// Makes the fax printers print on SystemPrinter() and choose page ranges in
// Qt's print dialog.  Needs a QApplication.
void InstallQtFaxPrinting();

// The printers the system knows, the one in use ("" before any is chosen and
// when the system has none), and a choice by name: false (nothing changed)
// when no printer has that name.
QStringList SystemPrinterNames();
QString CurrentSystemPrinter();
bool SelectSystemPrinter(const QString& name);

// The print dialog on SystemPrinter(), preset from data; true on OK with
// data holding the chosen range ("all pages" gives MinPage .. MaxPage).
bool RunQtPrintDialog(TPrintDialogData& data);

// Engine text (Windows-1252; file names as the system gives them) for Qt.
QString FaxPrintText(const std::string& text);
