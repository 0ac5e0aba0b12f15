/*
 * Searches for a modem by opening COM1 to COM6 in turn on one lent port component and running
 * ProbeModem on each port that opens. An error while opening or probing becomes the text of that
 * port's line and the search goes on; a verdict follows at the end. Showing the window posts the
 * search, which runs once, and Done keeps the window up until the verdict is there. RunFindModem
 * wraps this for callers: it puts the port's number back and then offers the port that was found.
 */
#include "app/windows/modem/fmodem.h"

#include "app/services/modemport.h"
#include "app/services/settings.h"
#include "platform/base/fxerrors.h"
#include "platform/serial/fxcomport.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Text(const std::string& cp1252)
{
    return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

const char kVerdictFound1[] = "A modem was found on Com Port ";
const char kVerdictFound2[] = "We suggest setting the Port as Com ";
// Shown only when no modem was found and at least one port was reported as in use, since the modem
// may be behind that port.
const char kVerdictBusy[] =
    "No modem found. Please make sure that all communication programs (internet, AOL, etc) are closed, and "
    "then try again. If you know which Com port your modem uses, you can also just set the Port to that setting";
const char kVerdictNone[] =
    "No modem found. If you know which Com port your modem uses, you can also just set the Port to that setting";

} // namespace

TFindModemForm::TFindModemForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("FindModemForm");
    setWindowTitle("Finding Modem...Please wait");
    setModal(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);

    auto* layout = new QVBoxLayout(this);
    Label8 = new QLabel("Communications Ports:", this);
    layout->addWidget(Label8);
    auto* grid = new QGridLayout;
    // The two columns of port lines must not run into each other when a line
    // carries a long error text.
    grid->setHorizontalSpacing(16);
    for (int i = 0; i < 6; ++i) {
        Lines[size_t(i)] = new QLabel(QStringLiteral("Com %1:").arg(i + 1), this);
        Lines[size_t(i)]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        // Fills the first column with Com 1 to 3 and the second with Com 4 to 6: Com 5 has i = 4
        // and lands in row 1, column 1.
        grid->addWidget(Lines[size_t(i)], i % 3, i / 3);
    }
    layout->addLayout(grid);
    Label7 = new QLabel("Testing Communications ports...please wait.", this);
    Label7->setObjectName("Label7");
    // A fixed size, so that the length of the verdict does not resize the window.
    Label7->setFixedSize(308, 78);
    Label7->setWordWrap(true);
    Label7->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(Label7);
    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    OkButton->setVisible(false);
    layout->addWidget(OkButton, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
}

void TFindModemForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The probe runs once the modal loop runs, so that the window is painted first.
    if (!Activated)
        Ui().Poster->Post(this, [this] { FormActivate(); });
}

void TFindModemForm::reject()
{
    // No way out but Ok once the probe is done (Escape and the close request wait).
    if (Done)
        QDialog::reject();
}

void TFindModemForm::FormActivate()
{
    if (Activated)
        return;
    // Set before the search, which pumps messages: a second activation arriving meanwhile returns
    // at once.
    Activated = true;
    FindModem();
}

void TFindModemForm::OkButtonClick()
{
    Done = true;
    accept();
}

// The inner try deals with one port. The outer one catches what is thrown by setting the number or
// closing the port, and ends the loop; the verdict then rests on the ports tried so far. Without a
// ProbePort the loop does not run and the verdict is that no modem was found.
void TFindModemForm::FindModem()
{
    FoundPort = -1;
    bool portInUse = false;
    OkButton->setVisible(false);
    Ui().Cursor->SetBusy(true);
    try {
        for (int i = 1; i <= 6 && ProbePort; ++i) {
            QLabel* line = Lines[size_t(i - 1)];
            const QString head = QStringLiteral("Com %1: ").arg(i);
            line->setText(head + QStringLiteral("TESTING"));
            Ui().Pump->ProcessMessages();
            // The port must be closed here, so that a new number opens nothing; the SetOpen(false)
            // at the end of each pass sees to that.
            ProbePort->SetComNumber(i);
            QString text = head;
            try {
                ProbePort->SetOpen(true);
                if (ProbePort->Open() && ProbeModem(*ProbePort)) {
                    text += QStringLiteral("MODEM");
                    // Only the first hit is kept: with modems on Com 2 and Com 4 both lines say
                    // MODEM, and FoundPort stays 2.
                    if (FoundPort == -1)
                        FoundPort = i;
                } else {
                    text += QStringLiteral("Unknown");
                }
            } catch (const EFxException& e) {
                const int code = e.ErrorCode;
                if (code == ecAlreadyOpen || code == ecHardware) {
                    text += QStringLiteral("Port is already open (could be modem)");
                    portInUse = true;
                } else if (code == ecBadId) {
                    // A device the user may not open says so (the "dialout"
                    // group) in its message; a missing one has the plain text.
                    const std::string standard = MessageText(ErrorMessageId(code));
                    text += *e.what() && e.what() != standard ? Text(e.what()) : QStringLiteral("Port does not exist");
                } else {
                    const std::string message = ErrorText(code);
                    text += message.empty() ? QStringLiteral("Unknown Error") : Text(message);
                }
            } catch (const std::exception& e) {
                text += QStringLiteral("ERROR: ") + Text(e.what());
            }
            // Reached after success and after a caught error alike, so no port stays open while
            // the next one is tried.
            ProbePort->SetOpen(false);
            line->setText(text);
        }
    } catch (...) {
        // The remaining lines keep their captions; the verdict still comes.
    }
    // Placed after the outer catch, so the busy cursor is also taken back when the loop was cut
    // short.
    Ui().Cursor->SetBusy(false);

    // A modem that was found outranks a port in use: with a modem on Com 2 and Com 3 busy, the
    // verdict names Com 2.
    if (FoundPort > -1)
        Label7->setText(QString::fromLatin1(kVerdictFound1) + QString::number(FoundPort) + QStringLiteral(". ") +
                        QString::fromLatin1(kVerdictFound2) + QString::number(FoundPort) + QStringLiteral("."));
    else if (portInUse)
        Label7->setText(QString::fromLatin1(kVerdictBusy));
    else
        Label7->setText(QString::fromLatin1(kVerdictNone));
    Done = true;
    OkButton->setVisible(true);
    setWindowTitle("Find Modem");
    Ui().Beeper->Beep();
}

// foundPort is a COM number and portIndex is one less. Found 2 with index 1 is already selected
// and asks nothing; found 4 with index 0 asks, and a yes stores 3. The value -1, for no modem, is
// turned away first.
bool OfferFoundPort(int foundPort, int& portIndex)
{
    if (foundPort <= 0 || foundPort == portIndex + 1)
        return false;
    if (!AskYesNo(QStringLiteral("Set Com Port to Com %1").arg(foundPort), QStringLiteral("Com Port")))
        return false;
    portIndex = foundPort - 1;
    return true;
}

void RunFindModem(TFxCustomComPort& port, int& portIndex, QWidget* parent)
{
    // The number to put back comes from portIndex, not from the port.
    const int p = portIndex + 1;
    int found = -1;
    {
        TFindModemForm form(parent);
        CenterOnMainScreen(&form);
        form.ProbePort = &port;
        form.exec();
        found = form.FoundPort;
    }
    // The search leaves the port on another number, so it is set back before the question. A yes
    // changes only portIndex; the port itself stays on the old number.
    try {
        port.SetComNumber(p);
    } catch (...) {
        // The port is closed here, so a new number opens nothing.
    }
    OfferFoundPort(found, portIndex);
}
