/*
 * Builds a small modal dialog with a caption line, one notes field and two buttons, and ends it
 * with mrOk or mrCancel. It neither loads nor stores the note, so whoever shows it fills Descript
 * and Notes first and reads Notes back after mrOk.
 */
#include "app/windows/main/recedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/modalresult.h"

TEditReceiveNotes::TEditReceiveNotes(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("EditReceiveNotes");
    setWindowTitle("Received Fax Notes");
    setModal(true);

    Descript = new QLabel(this);
    Descript->setObjectName("Descript");
    Label1 = new QLabel("&Notes", this);
    Notes = new QLineEdit(this);
    Notes->setObjectName("Notes");
    Notes->setMaxLength(kMaxNotes);
    // Room for the whole note without scrolling.
    Notes->setMinimumWidth(Notes->fontMetrics().averageCharWidth() * kMaxNotes + 12);
    Label1->setBuddy(Notes);

    OKButton = new QPushButton("&Accept", this);
    OKButton->setObjectName("OKButton");
    OKButton->setToolTip("Accept changes made and exit");
    OKButton->setDefault(true);
    Cancelbutton = new QPushButton("Cance&l", this);
    Cancelbutton->setObjectName("Cancelbutton");
    Cancelbutton->setToolTip("Cancel changes made and exit");
    // Push buttons in a dialog are auto-default, so a focused Cancel would take the Enter key;
    // with this off, Enter stays with Accept.
    Cancelbutton->setAutoDefault(false);
    connect(OKButton, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Cancelbutton, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancelbutton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Descript);
    layout->addSpacing(6);
    layout->addWidget(Label1);
    layout->addWidget(Notes);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TEditReceiveNotes::reject()
{
    // QDialog's own reject() would end with QDialog::Rejected; done() keeps the result among the
    // mr codes that the buttons give.
    done(mrCancel);
}
