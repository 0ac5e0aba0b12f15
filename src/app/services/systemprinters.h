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
