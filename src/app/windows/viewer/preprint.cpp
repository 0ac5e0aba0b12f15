/*
 * Builds the modal dialog that asks for a page range and three print options, and checks the
 * range; it does no printing. The controls are public, so the caller can set limits and values
 * before exec() and read the answers afterwards. Ok ends in done() with mrOk once the range holds,
 * while Cancel goes through reject() and gives mrCancel.
 */
#include "app/windows/viewer/preprint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/services/modalresult.h"
#include "platform/ui/uiservices.h"

namespace {

QSpinBox* MakePageEdit(QWidget* parent, const char* name, const char* hint)
{
    auto* e = new QSpinBox(parent);
    e->setObjectName(name);
    // A starting range that a caller can narrow to the real page count. QSpinBox clamps values to
    // its range, so a limit should be raised before a larger value is set.
    e->setRange(1, 1000);
    e->setValue(1);
    e->setToolTip(hint);
    return e;
}

QCheckBox* MakeBox(QWidget* parent, const char* name, const char* caption, const char* hint, bool checked)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setChecked(checked);
    return b;
}

} // namespace

TPrePrintForm::TPrePrintForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("PrePrintForm");
    setWindowTitle("Print");
    setModal(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);

    Label1 = new QLabel("From Page:", this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel("To Page:", this);
    Label2->setObjectName("Label2");
    FromPage = MakePageEdit(this, "FromPage", "Starting page to print from");
    ToPage = MakePageEdit(this, "ToPage", "Ending page to print from");
    PrintMultiPage =
        MakeBox(this, "PrintMultiPage", "Print 4 faxes to a page",
                "Print four fax pages per printed page (two\nfax pages per printed page if landscape)", false);
    PrintHeader = MakeBox(this, "PrintHeader", "Print Header", "Print the fax file name in the header", true);
    PrintFooter = MakeBox(this, "PrintFooter", "Print Footer", "Prints page numbers in the footer", true);
    BitBtn1 = new QPushButton("Ok", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    auto* pages = new QGridLayout;
    pages->addWidget(Label1, 0, 0);
    pages->addWidget(FromPage, 0, 1);
    pages->addWidget(Label2, 1, 0);
    pages->addWidget(ToPage, 1, 1);
    layout->addLayout(pages);
    layout->addWidget(PrintMultiPage);
    layout->addWidget(PrintHeader);
    layout->addWidget(PrintFooter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    // Ties the dialog's size to the layout's size hint, so the user cannot resize it and it
    // follows the length of the captions.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

void TPrePrintForm::BitBtn1Click()
{
    // Only an end before the start is refused: 4 to 2 beeps, 3 to 3 passes as one page. A disabled
    // ToPage means the user could not choose the range, so the test is skipped.
    if (ToPage->isEnabled() && ToPage->value() < FromPage->value()) {
        Ui().Beeper->Beep();
        return;
    }
    done(mrOk);
}

void TPrePrintForm::reject()
{
    // QDialog's own reject would end with QDialog::Rejected instead of the mrCancel callers
    // compare with.
    done(mrCancel);
}
