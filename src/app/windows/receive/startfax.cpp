/*
 * Builds a fixed-size notice whose two panels take turns in one layout: switching hides one and
 * shows the other, and the Ok button goes with the ready panel. The constructor leaves the ready
 * panel up with Ok hidden, which is neither finished state, so ShowStarting or ShowReady has to be
 * called before the window is shown. Putting the notice away hides it without destroying it.
 */
#include "app/windows/receive/startfax.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/windows/receive/receivetexts.h"

namespace {

constexpr int kClientWidth = 353;
constexpr int kClientHeight = 155;

QLabel* CentredLabel(const char* text, QWidget* parent)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

TStartingFaxForm::TStartingFaxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("StartingFaxForm"));
    setWindowTitle(QString::fromLatin1(kStartingFormCaption));
    setModal(false);

    ReadyPanel = new QWidget(this);
    auto* ready = new QVBoxLayout(ReadyPanel);
    ready->setContentsMargins(0, 0, 0, 0);
    ready->addWidget(CentredLabel(kReadyLine1, ReadyPanel));
    ready->addWidget(CentredLabel(kReadyLine2, ReadyPanel));
    ready->addWidget(CentredLabel(kReadyLine3, ReadyPanel));

    StartingPanel = new QWidget(this);
    auto* starting = new QVBoxLayout(StartingPanel);
    starting->setContentsMargins(0, 0, 0, 0);
    StartingLabel = CentredLabel(kStartingText, StartingPanel);
    StartingLabel->setWordWrap(true);
    starting->addWidget(StartingLabel);
    StartingPanel->hide();

    okbutton = new QPushButton(QString::fromLatin1(kOkText), this);
    // As the default button it is pressed by Return, but QDialog does this only while the button
    // is visible, so Return does nothing during the start.
    okbutton->setDefault(true);
    okbutton->hide();
    connect(okbutton, &QPushButton::clicked, this, &TStartingFaxForm::okbuttonClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okbutton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(ReadyPanel);
    layout->addWidget(StartingPanel);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedSize(kClientWidth, kClientHeight);
}

void TStartingFaxForm::ShowStarting()
{
    okbutton->hide();
    StartingPanel->show();
    ReadyPanel->hide();
}

void TStartingFaxForm::ShowReady()
{
    okbutton->show();
    StartingPanel->hide();
    ReadyPanel->show();
    okbutton->setFocus();
}

void TStartingFaxForm::okbuttonClick()
{
    // The form and its panels live on, so a pointer to it stays valid and it can be shown again.
    hide();
}
