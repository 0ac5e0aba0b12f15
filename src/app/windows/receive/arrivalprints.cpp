#include "app/windows/receive/arrivalprints.h"

#include <QPrinterInfo>

#include <exception>

#include "app/services/settings.h"
#include "app/services/systemprinters.h"
#include "app/windows/receive/receivetexts.h"
#include "faximage/qt/qtfaxprinting.h"
#include "platform/files/paths.h"
#include "platform/ui/uiservices.h"

namespace {

// How often a waiting print looks again whether another print has ended.
constexpr int kBusyRetryMs = 500;

// The job title of every print on arrival.
constexpr char kJobTitle[] = "FX Fax Printer";

void ChoosePrinter(const std::string& setting)
{
    const QString name = setting == kDefaultWindowsPrinter ? QPrinterInfo::defaultPrinterName() : FaxPrintText(setting);
    // No such printer (or no default): the current printer stays.
    if (!name.isEmpty() && name != Ui().Printers->CurrentPrinter())
        Ui().Printers->SelectPrinter(name);
}

} // namespace

TArrivalPrints::TArrivalPrints(QWidget* statusParent, QObject* parent)
    : QObject(parent), FxFaxPrinterStatus1(nullptr, statusParent), statusParent_(statusParent)
{
    fxFaxPrinter1.FaxHeader().SetCaption("FILE: $F");
    fxFaxPrinter1.FaxHeader().SetEnabled(false);
    fxFaxPrinter1.FaxFooter().SetCaption("Page: $P of $N");
    fxFaxPrinter1.FaxFooter().SetEnabled(false);
    fxFaxPrinter1.SetMultiPage(false);
    FxFaxPrinterStatus1.SetPosition(poScreenCenter);
    fxFaxPrinter1.SetStatusDisplay(&FxFaxPrinterStatus1);
    retry_.setSingleShot(true);
    retry_.setInterval(kBusyRetryMs);
    connect(&retry_, &QTimer::timeout, this, &TArrivalPrints::RunQueue);
}

TArrivalPrints::~TArrivalPrints() = default;

void TArrivalPrints::Add(const std::string& faxFile, const std::string& printer)
{
    queue_.push_back({faxFile, printer});
    Schedule();
}

void TArrivalPrints::Schedule()
{
    // Never from inside the caller (an event handler of the receive
    // component): the print lets the message loop run for as long as it takes.
    if (scheduled_)
        return;
    scheduled_ = true;
    Ui().Poster->Post(this, [this] {
        scheduled_ = false;
        RunQueue();
    });
}

void TArrivalPrints::RunQueue()
{
    if (running_)
        return; // the loop below takes what joined meanwhile
    running_ = true;
    while (!queue_.empty()) {
        if (SystemFaxPrintDevice().Printing()) {
            retry_.start();
            break;
        }
        const TJob job = queue_.front();
        queue_.pop_front();
        Print(job);
    }
    running_ = false;
}

void TArrivalPrints::Print(const TJob& job)
{
    try {
        ChoosePrinter(job.Printer);
        fxFaxPrinter1.SetCaption(kJobTitle);
        // Counted names come round again: a name equal to the last one must
        // still read the new file's pages and range.
        try {
            fxFaxPrinter1.SetFileName({});
        } catch (const std::exception&) {
            // An empty name has no file to read; it is cleared all the same.
        }
        fxFaxPrinter1.SetFileName(job.FaxFile);
        // Without a printer the print goes to a PDF file the user names;
        // without a name it is not printed.
        if (!ChoosePrintTarget(statusParent_, FaxPrintText(ExtractFileName(job.FaxFile))))
            return;
        fxFaxPrinter1.PrintFaxFile();
    } catch (const std::exception& e) {
        ShowInformation(QString::fromLatin1(kPrintFailedText).arg(FaxPrintText(job.FaxFile)) + QStringLiteral("\r\r") +
                        FaxPrintText(e.what()));
    }
}
