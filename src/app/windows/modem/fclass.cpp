/*
 * Finds out which fax classes a modem supports: it opens a lent port, resets the modem, asks a
 * function supplied by the caller for a set of class bits and turns them into three result lines
 * and one recommendation. Showing the window posts this work, and it runs once. Each return from
 * the check goes through ClosingSteps, which closes the port and unlocks the window.
 * RunCheckFaxClass fills in the port, the function and the number before exec, and asks its
 * question after the window is destroyed.
 */
#include "app/windows/modem/fclass.h"

#include "app/services/modemport.h"
#include "app/services/settings.h"
#include "platform/serial/fxcomport.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// The fax component's class bits.
constexpr uint8_t kClass1Bit = 4;
constexpr uint8_t kClass2Bit = 8;
constexpr uint8_t kClass20Bit = 16;

// Goes on the Class 1 or Class 2 line; a recommended Class 2.0 line is set in bold instead.
const char kRecommendedSuffix[] = " (recommended)";

QString UnableText(int port)
{
    return QStringLiteral("Unable to determine Fax Class support from modem on Com %1").arg(port);
}

} // namespace

// The window flags ask for a title bar without a close button. Escape still arrives through
// reject, which holds it back until the check is done.
TCheckFaxClassForm::TCheckFaxClassForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("CheckFaxClassForm");
    setWindowTitle("Finding Fax Class...Please wait");
    setModal(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    Label8 = new QLabel("Fax Classes:", this);
    Label1 = new QLabel("Class 1 :", this);
    Label2 = new QLabel("Class 2 :", this);
    Label3 = new QLabel("Class 2.0 :", this);
    Status = new QLabel("Testing Fax Classes...please wait.", this);
    Status->setWordWrap(true);
    Status->setMinimumWidth(308);
    OkButton = new QPushButton("Ok", this);
    OkButton->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{Label8, Label1, Label2, Label3, Status})
        layout->addWidget(w);
    layout->addWidget(OkButton, 0, Qt::AlignHCenter);
    // The window follows the layout's size hint, so it resizes when Status gets a longer text or
    // the Ok button appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
}

// Posted, not called, so that the work does not run inside the show event.
void TCheckFaxClassForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!Activated)
        Ui().Poster->Post(this, [this] { FormActivate(); });
}

void TCheckFaxClassForm::reject()
{
    if (Done)
        QDialog::reject();
}

void TCheckFaxClassForm::FormActivate()
{
    if (Activated)
        return;
    // Set before the work starts: the check pumps messages, and an activation delivered by one of
    // those pumps must not start a second check.
    Activated = true;
    CheckTheFaxClasses();
}

void TCheckFaxClassForm::OkButtonClick()
{
    Done = true;
    accept();
}

void TCheckFaxClassForm::SetStatus(const QString& text)
{
    // The texts break their lines with carriage returns; a label wants line feeds.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Status->setText(shown);
}

void TCheckFaxClassForm::UnknownLines()
{
    Label1->setText(QStringLiteral("Class 1   : unknown"));
    Label2->setText(QStringLiteral("Class 2   : unknown"));
    Label3->setText(QStringLiteral("Class 2.0 : unknown"));
}

// The common end of success and failure. An error while closing the port is swallowed, because
// Done must still be set: without it reject would go on refusing. Done is set after the pump, so
// an Escape handled there is still ignored.
void TCheckFaxClassForm::ClosingSteps()
{
    Ui().Beeper->Beep();
    if (ProbePort) {
        try {
            ProbePort->SetOpen(false);
        } catch (...) {
        }
    }
    Ui().Pump->ProcessMessages();
    Done = true;
    OkButton->setVisible(true);
    setWindowTitle("Check Fax Class");
}

void TCheckFaxClassForm::CheckTheFaxClasses()
{
    RecommendedName.clear();
    RecommendedIndex = -1;
    SetStatus(QStringLiteral("Opening Com Port...please wait"));
    Ui().Pump->ProcessMessages();
    if (!ProbePort) {
        SetStatus(UnableText(PortNumber));
        UnknownLines();
        ClosingSteps();
        return;
    }
    try {
        ProbePort->SetComNumber(PortNumber);
    } catch (...) {
        // A closed port takes the number without opening; OpenComPort reports.
    }
    std::string message;
    if (!OpenComPort(*ProbePort, message)) {
        // The message is in code page 1252 and Qt wants UTF-8; SetStatus then turns its carriage
        // returns into line feeds.
        SetStatus(QString::fromStdString(Cp1252ToUtf8(message)));
        UnknownLines();
        ClosingSteps();
        return;
    }
    ResetModemToFactory(*ProbePort);
    QString text;
    DetermineFaxClassSupport(text);
    if (text != QStringLiteral("OK")) {
        SetStatus(text);
        UnknownLines();
        ClosingSteps();
        return;
    }
    auto line = [](const char* head, bool supported) {
        return QString::fromLatin1(head) + (supported ? QStringLiteral("Supported") : QStringLiteral("Not Supported"));
    };
    Label3->setText(line("Class 2.0 : ", Class20Supported));
    Label2->setText(line("Class 2   : ", Class2Supported));
    Label1->setText(line("Class 1   : ", Class1Supported));
    // The first supported class wins, in the order 1, 2, 2.0. Bits 8 and 16 together (24)
    // recommend Class 2 with index 1; 16 alone recommends Class 2.0 with index 2.
    if (Class1Supported) {
        RecommendedIndex = 0;
        RecommendedName = QStringLiteral("Class 1");
        Label1->setText(Label1->text() + QString::fromLatin1(kRecommendedSuffix));
    } else if (Class2Supported) {
        RecommendedIndex = 1;
        RecommendedName = QStringLiteral("Class 2");
        Label2->setText(Label2->text() + QString::fromLatin1(kRecommendedSuffix));
    } else if (Class20Supported) {
        RecommendedIndex = 2;
        RecommendedName = QStringLiteral("Class 2.0");
        QFont bold = Label3->font();
        bold.setBold(true);
        Label3->setFont(bold);
    }
    Ui().Pump->ProcessMessages();
    if (RecommendedIndex > -1)
        SetStatus(QStringLiteral("Try using the recommended Fax Class (") + RecommendedName +
                  QStringLiteral(") or auto detect. If you experience problems, try another supported class.\r\r"
                                 "(note: US Robotics users should read the help section on troubleshooting)"));
    ClosingSteps();
}

void TCheckFaxClassForm::DetermineFaxClassSupport(QString& text)
{
    text.clear();
    Class1Supported = Class2Supported = Class20Supported = false;
    try {
        SetStatus(QStringLiteral("Querying modem Fax Class support..."));
        Ui().Pump->ProcessMessages();
        // A missing function is thrown so that it ends in the same handler, with the same text, as
        // a probe that fails.
        if (!ProbeFax)
            throw std::runtime_error("no fax component");
        const uint8_t classes = ProbeFax();
        text = QStringLiteral("OK");
        Class20Supported = (classes & kClass20Bit) != 0;
        Class2Supported = (classes & kClass2Bit) != 0;
        Class1Supported = (classes & kClass1Bit) != 0;
        // "OK" stands only if one of the three known bits is set. A result of 0, or of 1, which
        // holds none of them, becomes the "Unable" text.
        if (!Class1Supported && !Class2Supported && !Class20Supported)
            text = UnableText(PortNumber);
        SetStatus(QString());
        Ui().Pump->ProcessMessages();
    } catch (...) {
        text = UnableText(PortNumber);
        SetStatus(QString());
        Ui().Pump->ProcessMessages();
    }
}

// recommendedIndex counts from Class 1 as 0, while faxClassIndex has auto detect at 0, hence the +
// 1. Recommending 0 when the list is at 1 asks nothing; with the list at 0 it asks, and a yes
// stores 1.
bool OfferRecommendedClass(int recommendedIndex, const QString& recommendedName, int& faxClassIndex)
{
    if (recommendedIndex <= -1 || recommendedIndex + 1 == faxClassIndex)
        return false;
    if (!AskYesNo(QStringLiteral("Set fax class as ") + recommendedName + QStringLiteral(" ?"),
                  QStringLiteral("Fax Class")))
        return false;
    faxClassIndex = recommendedIndex + 1;
    return true;
}

void RunCheckFaxClass(TFxCustomComPort& port, std::function<uint8_t()> probeFax, int portIndex, int& faxClassIndex,
                      QWidget* parent)
{
    int index = -1;
    QString name;
    {
        TCheckFaxClassForm form(parent);
        CenterOnMainScreen(&form);
        form.ProbePort = &port;
        form.ProbeFax = std::move(probeFax);
        form.PortNumber = portIndex + 1;
        form.exec();
        // Copied out while the form still exists; the question below needs them after the block
        // has destroyed it.
        index = form.RecommendedIndex;
        name = form.RecommendedName;
    }
    OfferRecommendedClass(index, name, faxClassIndex);
}
