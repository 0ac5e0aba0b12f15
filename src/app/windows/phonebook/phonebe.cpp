/*
 * Builds the modal dialog in which a name and a fax number are typed, and turns each way of
 * leaving it into a modal result. Accept ends with mrOk, while Cancel and reject both end with
 * mrCancel, so a caller need only compare exec() with mrOk. Nothing checks or copies the text: it
 * stays in the two line edits, which outlive done() and are read from there.
 */
#include "app/windows/phonebook/phonebe.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/modalresult.h"
#include "platform/ui/uiservices.h"

namespace {
constexpr int kHelpContext = 1020;
}

TPhoneBookEditor::TPhoneBookEditor(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("PhoneBookEditor");
    setWindowTitle("Phone Book Editor");
    setModal(true);

    Label1 = new QLabel("Name", this);
    Name = new QLineEdit(this);
    Name->setObjectName("Name");
    // This cap and the one on Number hold from construction; a caller may narrow them afterwards
    // to suit its open table.
    Name->setMaxLength(kNameLength);
    Name->setToolTip("Type the recipient's name here");
    Label2 = new QLabel("Fax Number", this);
    Number = new QLineEdit(this);
    Number->setObjectName("Number");
    Number->setMaxLength(kNumberLength);
    Number->setToolTip("Type the fax number here");

    OKButton = new QPushButton("&Accept", this);
    OKButton->setObjectName("OKButton");
    OKButton->setToolTip("Accept changes made and exit");
    // Being the default button, it is clicked when Enter is pressed in either field.
    OKButton->setDefault(true);
    Cancelbutton = new QPushButton("Cance&l", this);
    Cancelbutton->setObjectName("Cancelbutton");
    Cancelbutton->setToolTip("Cancel changes made and exit");
    Helpbutton = new QPushButton("&Help", this);
    Helpbutton->setObjectName("Helpbutton");
    Helpbutton->setToolTip("Get Windows help for Phone Book Editor");

    auto* fields = new QVBoxLayout;
    fields->addWidget(Label1);
    fields->addWidget(Name);
    fields->addSpacing(8);
    fields->addWidget(Label2);
    fields->addWidget(Number);
    fields->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancelbutton);
    buttons->addWidget(Helpbutton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Must come after the layouts are filled, since the size hint is taken from them. expandedTo
    // keeps the larger of each dimension: a hint of 350 by 180 would give 350 by 200.
    setFixedSize(QSize(331, 200).expandedTo(minimumSizeHint()));

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(Cancelbutton, &QPushButton::clicked, this, [this] { CancelbuttonClick(); });
    connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
}

void TPhoneBookEditor::OKButtonClick()
{
    done(mrOk);
}

void TPhoneBookEditor::CancelbuttonClick()
{
    done(mrCancel);
}

void TPhoneBookEditor::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpContext);
}

void TPhoneBookEditor::reject()
{
    done(mrCancel);
}
