/*
 * Runs the dialog that sends one fax file, from the Send button to the finish callback, over a
 * serial port, a status window and a send component that it wires together. Send opens the port,
 * passes an optional reset string, copies the controls into the send component and starts it; the
 * finish handler records the result and closes the port. SendBusy ties the handlers together: it
 * goes up before the first message pump and comes down when the session ends or fails to start,
 * and meanwhile Send, Close and both modem checks only beep.
 */
#include "app/windows/send/sendfax.h"

#include "app/windows/modem/fclass.h"
#include "app/windows/modem/fmodem.h"
#include "app/services/modemport.h"
#include "app/widgets/pzlabel.h"
#include "app/services/settings.h"
#include "app/windows/send/radiogroup.h"
#include "app/windows/send/sendheader.h"
#include "platform/base/fxerrors.h"
#include "platform/notices/qt/noticebridge.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Help contexts of the dialog's two help buttons.
constexpr int kSendHelpContext = 1016;
constexpr int kTroubleshootingContext = 1026;

// The engine's texts are Windows-1252, the controls' Unicode.
std::string EngineText(const QString& text)
{
    return Utf8ToCp1252(text.toStdString());
}

QString ShownText(const std::string& text)
{
    return QString::fromStdString(Cp1252ToUtf8(text));
}

// A hint as the hint window shows it: "\r" breaks the line.
QString Hint(const char* text)
{
    return QString::fromLatin1(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

const char kOpeningPort[] = "Opening communications port...";
const char kSendingReset[] = "Sending reset string...";
const char kSendingAfterReset[] = "Sending AFTER reset string...";
const char kFinished[] = "Finished: ";

} // namespace

// Reads base 10 only, so "0x10", "-1", "12a" and an empty text are refused, while " 60 " gives 60.
// The range is checked before the cast, which would turn 65536 into 0. On false, value keeps what
// it held.
bool ParseDialNumber(const QString& text, uint16_t& value)
{
    bool ok = false;
    const uint v = text.trimmed().toUInt(&ok, 10);
    if (!ok || v > 0xFFFF)
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

// The window flags give a title bar without a close button. Members are made in the order they are
// declared, so the port and the status window exist before FxSendFax1 and are destroyed after it.
// The control pointers hold nothing usable until MakeControls has run.
TSendFaxForm::TSendFaxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FxFaxStatus1(&Components, this),
      FxSendFax1(&Components), bridge_(new QtNoticeBridge(this))
{
    setObjectName("SendFaxForm");
    setWindowTitle("Send Fax");
    setModal(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    MakeControls();
    SetUpComponents();
    FormCreate();
}

TSendFaxForm::~TSendFaxForm() = default;

// Creates the controls with their starting values, then the layouts, the tab order and the click
// connections. Widgets start as children of the dialog; adding one to a frame's layout moves it to
// that frame, which the dialog still owns, so nothing here is deleted by hand.
void TSendFaxForm::MakeControls()
{
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto edit = [this](const char* name, const char* hint) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setToolTip(Hint(hint));
        return e;
    };
    auto check = [this](const char* name, const char* caption, const char* hint) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(name);
        c->setToolTip(Hint(hint));
        return c;
    };
    auto button = [this](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setToolTip(Hint(hint));
        // Push buttons in a dialog are auto-default unless told otherwise and would take over
        // Enter when focused; with this off, Enter stays with SendFaxButton, the default set
        // below.
        b->setAutoDefault(false);
        return b;
    };

    // The item's position is the port number less one: Com5 is index 4, and SendFaxButtonClick
    // adds the one back. The list has to stay in number order without gaps.
    ComPort = new TRadioGroup("Port", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}, 2, this);
    ComPort->setObjectName("ComPort");
    ComPort->setToolTip(Hint("Select the communications port for your faxmodem here"));
    ComPort->SetItemIndex(0);
    sfFaxClass = new TRadioGroup("Fax &class", {"auto detect", "class 1", "class 2", "class 2.0"}, 1, this);
    sfFaxClass->setObjectName("sfFaxClass");
    sfFaxClass->setToolTip(Hint("You should usually set this at Class 1, \rhowever if you experience problems, set "
                                "it to \ranother class supported by the modem."));
    sfFaxClass->SetItemIndex(1);
    sfToneOrPulse = new TRadioGroup("Tone or Pulse", {"Tone", "Pulse"}, 2, this);
    sfToneOrPulse->setObjectName("sfToneOrPulse");
    sfToneOrPulse->setToolTip(Hint("Select tone or pulse, depending on your phone system (normally tone)"));
    sfToneOrPulse->SetItemIndex(0);

    sfusername = edit("sfusername", "Enter your name here\r(this will be printed on the fax header)");
    sfusername->setMaxLength(20);
    sfStationID = edit("sfStationID", "Enter your own fax number here\r(this is required for identification purposes)");
    sfStationID->setMaxLength(20);
    sfDialPrefix =
        edit("sfDialPrefix", "Enter the dial prefix here. If your telephone system \rrequires special numbers or codes "
                             "when dialing out, \ryou can specify them once here rather than in every fax \rnumber. Do "
                             "not include 'ATD' or a 'T' or 'P' tone/pulse \rmodifier in the dial prefix");
    DisablePrefix =
        check("DisablePrefix", "Disable Prefix", "Click here to temporarily disable use of the Dial prefix");
    sfPhoneNumber = edit("sfPhoneNumber", "Enter the recipient phone # here");
    sfModemInit = edit("sfModemInit",
                       "Enter extra modem init string here. If you use an init \rstring here, it will be sent just "
                       "before the default init: \r('ATE0Q0V1X4S0=0'). The init string should not contain \ran 'AT' "
                       "prefix.");

    TransferRate = new QComboBox(this);
    TransferRate->setObjectName("TransferRate");
    // RateIndexToBps and BpsToRateIndex work on positions in this list, not on its texts, so a
    // rate added, dropped or moved here has to be matched there.
    TransferRate->addItems({"2400", "4800", "7200", "9600", "12000", "14400"});
    TransferRate->setToolTip(Hint("This is the maximum transfer rate or BPS of \rthe fax session. We recommend "
                                  "leaving it at \r9600. Setting it at a lower rate (7200,4800 or \r2400) can "
                                  "increase reliability in some cases, \rbut will also mean a longer time to send the "
                                  "fax."));
    sfDialAttempts = edit("sfDialAttempts", "Enter the number of dial attempts \rthat should be made for each fax");
    sfDialAttempts->setText("3");
    sfRetryWait = edit("sfRetryWait", "Enter the number of seconds \rbetween dial attempts here");
    sfRetryWait->setText("60");
    sfTimeOut = edit("sfTimeOut", "Enter the number of seconds the program \rshould wait after dialing before it "
                                  "aborts the \rcall with a timeout");
    sfTimeOut->setText("60");
    for (QLineEdit* e : {sfDialAttempts, sfRetryWait, sfTimeOut})
        e->setFixedWidth(48);
    CheckBlindDial = check("CheckBlindDial", "Blind Dial",
                           "If the modem is not connected to a phone line which \rsupplies a dial tone, check  Blind "
                           "Dial.\r(This is the same as sending the ATX3 modem command)");
    CheckIgnoreBusy = check("CheckIgnoreBusy", "Ignore Busy Signal",
                            "Check this box to ignore busy signals. In certain countries, \rsome modems falsely "
                            "interpret the phone ringing as a busy  \rsignal. ONLY CHECK THIS BOX IF THIS SITUATION "
                            "APPLIES \rTO YOU! \r(This is the same as sending the ATX2 modem command)");
    UseECM = check("UseECM", "Use Fax Error Control ",
                   "The fax protocol contains optional error \rcontrol that allows modems to detect and \rcorrect some "
                   "transmission errors. Since VERY \rFEW MODEMS support fax error control, the \rdefault is False, "
                   "i.e. the modems do not try to \rnegotiate error control.");

    SendFaxButton = button("SendFaxButton", "&Send Fax", "Attempt to send the fax");
    SendFaxButton->setDefault(true);
    SendFaxButton->setMinimumHeight(36);
    Helpbutton = button("Helpbutton", "&Help", "Get Windows help for Send Fax");
    ExplorerButton1 = button("ExplorerButton1", "Problems??", "Click here for Troubleshooting tips!");
    FindModemButton = button("FindModemButton", "Find Modem",
                             "Click here to have the program attempt to find which port your faxmodem is on");
    CheckFaxClassButton = button("CheckFaxClassButton", "Check Fax Class",
                                 "Click here to have the program test the modem to see which fax classes it supports");
    CloseButton = button("CloseButton", "C&lose", "Close the Send Fax dialog");

    status = new TPZLabel(this);
    status->setObjectName("status");
    status->SetHorzAlignment(haCenter);
    status->SetVertAlignment(vaCenter);
    status->SetTransparent(false);
    status->SetColor(palette().color(QPalette::Button));
    {
        QPalette p = status->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        status->setPalette(p);
    }

    // The settings area: the groups on the left, the texts in the middle,
    // Send and the dialling figures on the right.
    auto* left = new QVBoxLayout;
    left->addWidget(ComPort);
    left->addWidget(sfFaxClass);
    left->addWidget(sfToneOrPulse);
    left->addWidget(label("Transfer Rate (BPS)", TransferRate));
    left->addWidget(TransferRate);
    left->addStretch();

    auto* middle = new QVBoxLayout;
    middle->addWidget(label("Your Name (optional)", sfusername));
    middle->addWidget(sfusername);
    middle->addSpacing(6);
    middle->addWidget(label("Your fax number or Station ID# (required)", sfStationID));
    middle->addWidget(sfStationID);
    middle->addSpacing(6);
    middle->addWidget(label("&Dial prefix:", sfDialPrefix));
    auto* prefixRow = new QHBoxLayout;
    prefixRow->addWidget(sfDialPrefix, 1);
    prefixRow->addWidget(DisablePrefix);
    middle->addLayout(prefixRow);
    middle->addSpacing(6);
    middle->addWidget(label("&Phone #:", sfPhoneNumber));
    middle->addWidget(sfPhoneNumber);
    middle->addSpacing(6);
    middle->addWidget(label("&Modem initialization string (rarely needed):", sfModemInit));
    middle->addWidget(sfModemInit);
    middle->addStretch();

    auto* sendBox = new QFrame(this);
    sendBox->setFrameShape(QFrame::StyledPanel);
    auto* sendBoxLayout = new QVBoxLayout(sendBox);
    sendBoxLayout->addWidget(SendFaxButton);
    auto* figures = new QGridLayout;
    figures->addWidget(sfDialAttempts, 0, 0);
    figures->addWidget(label("Number of dial attempts", sfDialAttempts), 0, 1);
    figures->addWidget(sfRetryWait, 1, 0);
    figures->addWidget(label("Seconds to wait before retry", sfRetryWait), 1, 1);
    figures->addWidget(sfTimeOut, 2, 0);
    figures->addWidget(label("Seconds to wait before timeout", sfTimeOut), 2, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(sendBox);
    right->addSpacing(8);
    right->addLayout(figures);
    right->addSpacing(8);
    right->addWidget(CheckBlindDial);
    right->addWidget(CheckIgnoreBusy);
    right->addWidget(UseECM);
    right->addStretch();

    auto* settingsArea = new QHBoxLayout;
    settingsArea->setContentsMargins(8, 8, 8, 8);
    settingsArea->setSpacing(12);
    settingsArea->addLayout(left, 0);
    settingsArea->addLayout(middle, 1);
    settingsArea->addLayout(right, 0);

    auto* statusStrip = new QFrame(this);
    statusStrip->setFixedHeight(38);
    statusStrip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* statusLayout = new QHBoxLayout(statusStrip);
    statusLayout->setContentsMargins(4, 2, 4, 2);
    statusLayout->addWidget(status);

    auto* buttonStrip = new QFrame(this);
    buttonStrip->setFixedHeight(45);
    auto* buttons = new QHBoxLayout(buttonStrip);
    buttons->setContentsMargins(8, 4, 8, 8);
    buttons->addWidget(Helpbutton);
    buttons->addWidget(ExplorerButton1);
    buttons->addStretch();
    buttons->addWidget(FindModemButton);
    buttons->addWidget(CheckFaxClassButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(settingsArea, 1);
    layout->addWidget(statusStrip);
    layout->addWidget(buttonStrip);
    resize(615, 403);

    // Tab order: the texts first, as the user fills them in, then the rest.
    QWidget* order[] = {sfPhoneNumber,
                        sfusername,
                        sfStationID,
                        sfDialPrefix,
                        DisablePrefix,
                        sfModemInit,
                        SendFaxButton,
                        sfDialAttempts,
                        sfRetryWait,
                        sfTimeOut,
                        CheckBlindDial,
                        CheckIgnoreBusy,
                        UseECM,
                        ComPort->Button(0),
                        sfFaxClass->Button(0),
                        sfToneOrPulse->Button(0),
                        TransferRate,
                        Helpbutton,
                        ExplorerButton1,
                        FindModemButton,
                        CheckFaxClassButton,
                        CloseButton};
    // Each call only places the second widget after the first, so the chain is linked from the
    // front: sfPhoneNumber to sfusername, then sfusername to sfStationID. One button stands for
    // each radio group.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(SendFaxButton, &QPushButton::clicked, this, [this] { SendFaxButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(ExplorerButton1, &QPushButton::clicked, this, [this] { ExplorerButton1Click(); });
    connect(FindModemButton, &QPushButton::clicked, this, [this] { FindModemButtonClick(); });
    connect(CheckFaxClassButton, &QPushButton::clicked, this, [this] { CheckFaxClassButtonClick(); });
}

// Does the wiring and sets the fixed port figures once, ahead of any send. The port number and fax
// class given here are only starting values: SendFaxButtonClick replaces the first and
// SetUpSendFax the second.
void TSendFaxForm::SetUpComponents()
{
    FxComPort1.SetComNumber(1);
    FxComPort1.InSize = 8192;
    FxComPort1.OutSize = 8192;
    FxComPort1.AutoOpen = false;
    FxComPort1.HWFlowOptions = hwfUseRTS | hwfRequireCTS;
    // Nine tenths and one tenth of InSize: 8192 gives 7372.8 and 819.2, cut to whole numbers. They
    // need changing together with InSize.
    FxComPort1.BufferFull = 7372;
    FxComPort1.BufferResume = 819;
    FxComPort1.TraceSize = 32000;
    FxComPort1.TraceName = "FXKIT.TRC";
    FxComPort1.LogName = "FXKIT.LOG";
    FxComPort1.TapiMode = tmOff;

    FxFaxStatus1.SetPosition(poScreenCenter);
    FxFaxStatus1.SetCtl3D(true);

    FxSendFax1.SetNoticeSink(bridge_);
    FxSendFax1.SetFaxClass(fcUnknown);
    FxSendFax1.SetComPort(&FxComPort1);
    FxSendFax1.SetStatusDisplay(&FxFaxStatus1);
    FxSendFax1.SetFaxFileExt("FXI");
    // This callback ends a session that has started: without it SendBusy would stay set and the
    // dialog would refuse to close.
    FxSendFax1.OnFaxFinish = [this](TFxCustomAbstractFax* CP, int32_t code) { FxSendFax1FaxFinish(CP, code); };
}

// Changes the caption only; callers that go on to slow work pump messages afterwards so that the
// new text is painted first. An empty text clears the line.
void TSendFaxForm::SetStatus(const QString& text)
{
    status->SetCaption(text);
}

// Runs at the end of the constructor, so the file and phone number that the opener assigns
// afterwards are not cleared again.
void TSendFaxForm::FormCreate()
{
    SendBusy = false;
    FaxFileName.clear();
    InitialPhone.clear();
    SendResult = kSendCancelled;
    FirstActivation = true;
}

void TSendFaxForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

// Copies InitialPhone into the edit once, so the opener has to set it before the form is shown,
// and a later show does not wipe a number the user has edited. The opener's busy cursor goes off
// here, when the dialog is ready for input.
void TSendFaxForm::FormActivate()
{
    if (!FirstActivation)
        return;
    sfPhoneNumber->setText(InitialPhone);
    FirstActivation = false;
    Ui().Cursor->SetBusy(false);
}

void TSendFaxForm::FormClose()
{
    // The opener puts the cursor back when it has stored the outcome.
    Ui().Cursor->SetBusy(true);
}

// QDialog routes both accepting and rejecting through done, so the cursor turns busy on either way
// out, before exec returns to the opener.
void TSendFaxForm::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TSendFaxForm::reject()
{
    CloseButtonClick();
}

// Refuses to close while a session is under way, since the session uses this form's port and calls
// back into the form when it finishes.
void TSendFaxForm::CloseButtonClick()
{
    if (SendBusy) {
        Ui().Beeper->Beep();
        return;
    }
    FxComPort1.SetOpen(false);
    // The base version has to be named: a plain reject() would come back to this method and
    // recurse without end. It still reaches the overridden done, and through it FormClose.
    QDialog::reject();
}

void TSendFaxForm::HelpButtonClick()
{
    Ui().Help->ShowHelp(kSendHelpContext);
}

void TSendFaxForm::ExplorerButton1Click()
{
    Ui().Help->ShowHelp(kTroubleshootingContext);
}

void TSendFaxForm::FindModemButtonClick()
{
    // The probe opens the port on one number after another: never under a call.
    if (SendBusy) {
        Ui().Beeper->Beep();
        return;
    }
    int index = ComPort->ItemIndex();
    RunFindModem(FxComPort1, index, this);
    ComPort->SetItemIndex(index);
}

// Tests the modem on the selected port and then checks the class held in classIndex. The probe is
// FxSendFax1's own, handed over as a lambda, and works through the same FxComPort1. If anything
// throws, the class selected before stays.
void TSendFaxForm::CheckFaxClassButtonClick()
{
    if (SendBusy) {
        Ui().Beeper->Beep();
        return;
    }
    int classIndex = sfFaxClass->ItemIndex();
    try {
        RunCheckFaxClass(
            FxComPort1, [this] { return FxSendFax1.ProbeFaxClasses(); }, ComPort->ItemIndex(), classIndex, this);
        sfFaxClass->SetItemIndex(classIndex);
    } catch (...) {
        // The check shows its own failures; the port is closed below either way.
    }
    FxComPort1.SetOpen(false);
    Ui().Pump->ProcessMessages();
}

// Takes the clock at the moment of the call, so each send gets a header with its own time;
// SetUpSendFax calls it just before handing the line over.
void TSendFaxForm::BuildHeader()
{
    HeaderText = MakeHeaderLine(EngineText(sfusername->text()), EngineText(sfStationID->text()), Ui().Clock->Now());
}

// Copies the controls into FxSendFax1 afresh for each send, so changes made between two attempts
// count. It may throw; SendFaxButtonClick calls it inside its try for that reason.
void TSendFaxForm::SetUpSendFax()
{
    FxSendFax1.SetDesiredBPS(static_cast<uint16_t>(RateIndexToBps(TransferRate->currentIndex())));
    FxSendFax1.SetDesiredECM(UseECM->isChecked());
    FxSendFax1.SetBlindDial(CheckBlindDial->isChecked());
    // The box says ignore and the property says detect, hence the negation.
    FxSendFax1.SetDetectBusy(!CheckIgnoreBusy->isChecked());
    FxSendFax1.SetFaxFile(FaxFileName);
    FxSendFax1.SetCoverFile("");
    FxSendFax1.SetPhoneNumber(EngineText(sfPhoneNumber->text()));
    FxSendFax1.SetToneDial(sfToneOrPulse->ItemIndex() == 0);
    // Position plus one: "auto detect" at 0 becomes 1 and "class 2.0" at 3 becomes 4.
    FxSendFax1.SetFaxClass(static_cast<TFaxClass>(sfFaxClass->ItemIndex() + 1));
    // The first figure that is no whole number leaves itself and the ones
    // after it as they were.
    uint16_t n = 0;
    // With "5", "abc" and "30" in the three edits, the attempts become 5 while the retry wait and
    // the timeout both keep their earlier values, although 30 would parse.
    if (ParseDialNumber(sfDialAttempts->text(), n)) {
        FxSendFax1.SetDialAttempts(n);
        if (ParseDialNumber(sfRetryWait->text(), n)) {
            FxSendFax1.SetDialRetryWait(n);
            if (ParseDialNumber(sfTimeOut->text(), n))
                FxSendFax1.SetDialWait(n);
            else
                SetStatus({});
        } else {
            SetStatus({});
        }
    } else {
        SetStatus({});
    }
    FxSendFax1.SetStationID(EngineText(sfStationID->text()));
    // The prefix is only left out of this call; its text stays in the edit, and CopyBackSettings
    // still stores it.
    FxSendFax1.SetDialPrefix(DisablePrefix->isChecked() ? std::string() : EngineText(sfDialPrefix->text()));
    if (!sfModemInit->text().isEmpty()) {
        std::string init = EngineText(sfModemInit->text());
        // Works on a local copy, so the edit and the stored setting keep the text as typed.
        AddAtPrefix(init);
        FxSendFax1.SetModemInit(init);
    }
    BuildHeader();
    FxSendFax1.SetHeaderLine(HeaderText);
}

// A session that starts leaves SendBusy set and the port open for FxSendFax1FaxFinish to undo. A
// failed open or a refused start undoes both here.
void TSendFaxForm::SendFaxButtonClick()
{
    if (SendBusy) {
        Ui().Beeper->Beep();
        return;
    }
    // Set before the first ProcessMessages, which can deliver another click on Send or Close while
    // this one is still at work.
    SendBusy = true;
    SetStatus(kOpeningPort);
    Ui().Pump->ProcessMessages();
    std::string message;
    try {
        FxComPort1.SetComNumber(ComPort->ItemIndex() + 1);
    } catch (...) {
        // The port is closed here; OpenComPort below reports the number.
    }
    if (!OpenComPort(FxComPort1, message)) {
        FxComPort1.SetOpen(false);
        ShowInformation(ShownText(message));
        SendBusy = false;
        SetStatus({});
        return;
    }
    // The reset string is optional. It needs the open port and goes out before the session starts
    // to use the modem.
    if (!AppSettings.Resetting.String.empty()) {
        SetStatus(kSendingReset);
        Ui().Pump->ProcessMessages();
        SendModemString(FxComPort1, AppSettings.Resetting.String);
    }
    // A setter that refuses a value and a start that is refused end alike. SendResult is not
    // touched, so it keeps the cancelled text or the result of an earlier attempt.
    try {
        SetUpSendFax();
        SetStatus({});
        Ui().Pump->ProcessMessages();
        FxSendFax1.StartSendSession();
    } catch (...) {
        // A refused start: back to idle.
        SendBusy = false;
        FxComPort1.SetOpen(false);
        SetStatus({});
    }
}

// Ends a session: keeps the result for the opener, tells the user, sends the optional closing
// string and frees the port. The order counts, because that string needs the port still open.
void TSendFaxForm::FxSendFax1FaxFinish(TFxCustomAbstractFax*, int32_t ErrorCode)
{
    const std::string text = ErrorText(ErrorCode);
    SendResult = ShownText(text);
    // Either sign counts as success: code 0 whatever its text, or a text that is OK in any letter
    // case. The opener then gets kSendSent, while the user is still shown the engine's own text
    // below.
    if (ErrorCode == 0 || SendResult.toUpper() == QLatin1String("OK")) {
        SendResult = kSendSent;
        SentAt = Ui().Clock->Now();
    }
    ShowInformation(kFinished + ShownText(text));
    Ui().Pump->ProcessMessages();
    if (!AppSettings.Resetting.AfterString.empty()) {
        SetStatus(kSendingAfterReset);
        Ui().Pump->ProcessMessages();
        SendModemString(FxComPort1, AppSettings.Resetting.AfterString);
        SetStatus({});
    }
    FxComPort1.SetOpen(false);
    Ui().Pump->ProcessMessages();
    // Cleared last: the message pumps above can deliver clicks, and with the flag down Close or
    // Send would act before the port has been given up.
    SendBusy = false;
}
