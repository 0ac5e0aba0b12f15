#pragma once

// The program's printer service: the printer list and the current printer of
// the one system printer that every fax printer prints on, so that a printer
// chosen in a window is the one the fax printers use.

#include "platform/ui/uiservices.h"

class TSystemPrinters : public IPrinters {
public:
    QStringList PrinterNames() override;
    QString CurrentPrinter() override;
    bool SelectPrinter(const QString& name) override;
};

// Sets up fax printing on the system printer and makes it the UI's printer service.
void InstallProgramPrinting();

// With no printer installed, every print job goes to a PDF file that the
// user picks, so that printing works on every machine.
bool PrintsToPdfFile();
// Before a job: with no printer installed, asks for the PDF file (named
// after documentName) that the system printer is to write; false when the
// user cancels. With a printer, true at once and nothing changes.
bool ChoosePrintTarget(QWidget* parent, const QString& documentName);
