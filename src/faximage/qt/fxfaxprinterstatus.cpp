/*
 * Shows the progress of a fax print job in a dialog and turns its Abort button into a cancel
 * request to the printer. The component creates the form hidden, fills it from the printer on
 * every update, shows it on the first and hides it on the last. Either side may go first: the
 * component deletes the form, and a form destroyed with its parent clears the component's pointer.
 */
#include "faximage/qt/fxfaxprinterstatus.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "faximage/qt/qtfaxprinting.h"
#include "platform/files/paths.h"
#include "platform/ui/windowplace.h"

namespace {

// The file name as the window shows it: without its folder, in capitals.
QString DisplayName(const std::string& fileName)
{
    return FaxPrintText(ExtractFileName(fileName)).toUpper();
}

} // namespace

TFxFaxPrinterStatusForm::TFxFaxPrinterStatusForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Fax Printer Status"));
    auto* fields = new QFormLayout;
    auto field = [&](const QString& caption) {
        auto* l = new QLabel(this);
        fields->addRow(caption, l);
        return l;
    };
    FileNameLabel = field(tr("File name:"));
    PagesLabel = field(tr("Pages:"));
    ResolutionLabel = field(tr("Resolution:"));
    WidthLabel = field(tr("Width:"));
    FirstPageLabel = field(tr("First page:"));
    LastPageLabel = field(tr("Last page:"));
    StatusLabel = new QLabel(this);
    StatusLabel->setMinimumWidth(240);
    AbortButton = new QPushButton(tr("Abort"), this);
    connect(AbortButton, &QPushButton::clicked, this, &TFxFaxPrinterStatusForm::AbortRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AbortButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(StatusLabel);
    layout->addLayout(buttons);
}

void TFxFaxPrinterStatusForm::SetVisible(bool v)
{
    if (v)
        PlaceWindow();
    setVisible(v);
}

// Escape and the window's close button arrive here through QDialog. They ask for an abort like the
// button does, and the dialog stays up until UpdateDisplay hides it.
void TFxFaxPrinterStatusForm::reject()
{
    emit AbortRequested();
}

void TFxFaxPrinterStatusForm::ShowJob(const TFxCustomFaxPrinter& printer)
{
    FileNameLabel->setText(DisplayName(printer.FileName()));
    PagesLabel->setText(QString::number(printer.PrintPageCount));
    ResolutionLabel->setText(printer.PrintFirstPageFine ? QStringLiteral("high") : QStringLiteral("standard"));
    WidthLabel->setText(printer.PrintFirstPageWide ? QStringLiteral("2048") : QStringLiteral("1728"));
    FirstPageLabel->setText(QString::number(printer.PrintFirstPage));
    LastPageLabel->setText(QString::number(printer.PrintLastPage));
    // The second number is the last page to print, not the page count: a job for pages 4 to 6
    // starts at "4 of 6".
    StatusLabel->setText(QString::asprintf("%s %d of %d", PrintProgressText(printer.PrintProgress),
                                           printer.PrintCurrentPage, printer.PrintLastPage));
}

void TFxFaxPrinterStatusForm::PlaceWindow()
{
    PlaceAtPosition(*this, position_);
}

// The display is opened here and closed in this class's destructor because virtual calls made
// while the base is built or destroyed do not reach this class's overrides.
TFxFaxPrinterStatus::TFxFaxPrinterStatus(TFxComponentOwner* Owner, QWidget* parent)
    : TFxAbstractFaxPrinterStatus(Owner), parent_(parent)
{
    OpenDisplay();
}

TFxFaxPrinterStatus::~TFxFaxPrinterStatus()
{
    CloseDisplay();
}

void TFxFaxPrinterStatus::CreateDisplay()
{
    form_ = new TFxFaxPrinterStatusForm(parent_);
    form_->SetPosition(Position());
    form_->SetCtl3D(Ctl3D());
    // A window taken down with its parent leaves the component without one.
    QObject::connect(form_, &QObject::destroyed, [this] {
        form_ = nullptr;
        SetDisplay(nullptr);
    });
    // With form_ as the context, the connection ends with the form. The printer is looked up at
    // each click, so none being attached is harmless.
    QObject::connect(form_, &TFxFaxPrinterStatusForm::AbortRequested, form_, [this] {
        if (StatusPrinter())
            StatusPrinter()->CancelPrinting();
    });
    SetDisplay(form_);
}

void TFxFaxPrinterStatus::DestroyDisplay()
{
    SetDisplay(nullptr);
    delete form_;
    form_ = nullptr;
}

void TFxFaxPrinterStatus::UpdateDisplay(bool First, bool Last)
{
    if (!form_)
        return;
    // The labels are filled before the window is shown, so it does not appear with empty or old
    // values. If First and Last are both set, it is shown and hidden in the same call.
    if (StatusPrinter())
        form_->ShowJob(*StatusPrinter());
    if (First) {
        // Modal for the whole job: the rest of the program takes no input
        // while the job lets the message loop run.
        form_->setWindowModality(Qt::ApplicationModal);
        form_->SetVisible(true);
        form_->raise();
    }
    if (Last)
        form_->SetVisible(false);
}
