#include "app/services/systemprinters.h"

#include "faximage/qt/qtfaxprinting.h"

QStringList TSystemPrinters::PrinterNames()
{
    return SystemPrinterNames();
}

QString TSystemPrinters::CurrentPrinter()
{
    return CurrentSystemPrinter();
}

bool TSystemPrinters::SelectPrinter(const QString& name)
{
    return SelectSystemPrinter(name);
}

void InstallProgramPrinting()
{
    InstallQtFaxPrinting();
    static TSystemPrinters printers;
    TUiServices services = Ui();
    services.Printers = &printers;
    SetUiServices(services);
}
