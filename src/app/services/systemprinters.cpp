/*
 * Connects the UI's printer service to the one system printer and, when no printer is installed,
 * sends jobs to a PDF file the user picks. InstallProgramPrinting must run before the other two
 * functions can count on this service, because they reach the printer list through Ui().
 * ChoosePrintTarget then belongs before each job, as it sets the output file on the shared
 * printer.
 */
#include "app/services/systemprinters.h"

#include "faximage/qt/qtfaxprinting.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QStandardPaths>

namespace {

constexpr char kPdfDialogCaption[] = "Print to a PDF file";
constexpr char kPdfFilter[] = "PDF files (*.pdf)";
constexpr char kPdfExtension[] = ".pdf";

} // namespace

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
    // Static because the UI services keep a pointer to it after this function returns.
    static TSystemPrinters printers;
    // Works on a copy of the current services, so the message, file and font services stay as they
    // were and just Printers changes.
    TUiServices services = Ui();
    services.Printers = &printers;
    SetUiServices(services);
}

bool PrintsToPdfFile()
{
    return Ui().Printers->PrinterNames().isEmpty();
}

bool ChoosePrintTarget(QWidget* parent, const QString& documentName)
{
    if (!PrintsToPdfFile())
        return true;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // Drops the folder and the last extension: "report.final.doc" suggests "report.final.pdf", and
    // an empty name suggests "fax.pdf".
    const QString base = QFileInfo(documentName).completeBaseName();
    const QString suggested =
        QDir(folder).filePath((base.isEmpty() ? QStringLiteral("fax") : base) + QLatin1String(kPdfExtension));
    QString name = Ui().Files->SaveFileName(parent, QString::fromLatin1(kPdfDialogCaption), suggested,
                                            QString::fromLatin1(kPdfFilter));
    // Cancelling returns before the shared printer is touched.
    if (name.isEmpty())
        return false;
    // The check ignores case, so "A.PDF" is kept while "a.txt" becomes "a.txt.pdf".
    if (!name.endsWith(QLatin1String(kPdfExtension), Qt::CaseInsensitive))
        name += QLatin1String(kPdfExtension);
    QPrinter& printer = SystemPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(name);
    return true;
}
