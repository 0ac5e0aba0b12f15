#include "app/windows/receive/receivemode.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <exception>

#include "app/services/faxtables.h"
#include "app/services/modemport.h"
#include "app/services/settings.h"
#include "app/windows/receive/receivedfaxrecord.h"
#include "app/windows/receive/receivestatus.h"
#include "app/windows/receive/receivetexts.h"
#include "platform/base/fxerrors.h"
#include "platform/files/fileio.h"
#include "platform/files/paths.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

namespace {

// How long a stop waits for an aborted session to hang up and end, and how
// often it looks.  The hang-up takes a few guard delays of the modem.
constexpr int kSessionEndWaitMs = 15000;
constexpr int kSessionEndPollMs = 10;

// The receive folder inside the program folder.
constexpr char kReceiveFolder[] = "receive";

// A start that ends early; the start's error guard takes it like any failure.
struct TStartAborted {};

QString EngineText(const std::string& text)
{
    return QString::fromStdString(Cp1252ToUtf8(text));
}

void Pump()
{
    Ui().Pump->ProcessMessages();
}

// The settings' receive class (0 auto .. 3 Class 2.0) as the component's.
TFaxClass ReceiveFaxClass(int setting)
{
    return setting >= 0 && setting <= 3 ? static_cast<TFaxClass>(setting + 1) : fcDetect;
}

uint16_t ToWord(int value)
{
    return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

} // namespace

TReceiveMode::TReceiveMode(IReceiveHost& host, TReceiveComponentMaker makeComponent, QObject* parent)
    : QObject(parent), Prints(host.HostWindow(), this), host_(host)
{
    component_ = makeComponent ? makeComponent(FxComPort1) : MakeFxReceiveComponent(FxComPort1);
    // The port as the main window defines it (after the component, whose link
    // sets the line of the port).
    FxComPort1.SetComNumber(1);
    FxComPort1.InSize = 8192;
    FxComPort1.OutSize = 8192;
    FxComPort1.AutoOpen = false;
    FxComPort1.HWFlowOptions = hwfUseRTS | hwfRequireCTS;
    FxComPort1.BufferFull = 7372;
    FxComPort1.BufferResume = 819;
    FxComPort1.TapiMode = tmOff;
    FxComPort1.TraceName = "FXKIT.TRC";
    FxComPort1.LogName = "FXKIT.LOG";

    IReceiveComponent& fax = *component_;
    fax.OnFaxAccept = [this](bool& accept) { FxReceiveFax1FaxAccept(accept); };
    fax.OnFaxStatus = [this](bool first, bool last) { FxReceiveFax1FaxStatus(first, last); };
    fax.OnFaxError = [this](int32_t code) { FxReceiveFax1FaxError(code); };
    fax.OnFaxLog = [this](TFaxLogCode code) { FxReceiveFax1FaxLog(code); };
    fax.OnFaxFinish = [this](int32_t) { SessionFinished(); };
    SetReceiveFolder(ProgramDir() + kReceiveFolder);

    startingFaxForm_ = new TStartingFaxForm(host.HostWindow());
}

TReceiveMode::~TReceiveMode()
{
    // The component first: it ends a running session on the open port.
    component_.reset();
    FxComPort1.SetOpen(false);
    delete startingFaxForm_.data();
}

void TReceiveMode::SetReceiveFolder(const std::string& folder)
{
    component_->SetDestinationDir(folder);
}

void TReceiveMode::SetStatus(const char* text)
{
    host_.SetStatusText(QString::fromLatin1(text));
}

void TReceiveMode::ShowLater(const QString& text)
{
    Ui().Poster->Post(this, [text] { ShowInformation(text); });
}

// ---------------------------------------------------------------------------
// The command

void TReceiveMode::ReceiveButtonClick()
{
    // Start and stop let the message loop run; a second click meanwhile would
    // close the port under the first.
    if (toggling_)
        return;
    toggling_ = true;
    Ui().Cursor->SetBusy(true);
    host_.ReceiveState().LastFaxError = 0;
    if (host_.ReceiveState().ReceiveMode)
        StopReceiveMode();
    else
        StartReceiveMode();
    host_.SetButtons();
    Ui().Cursor->SetBusy(false);
    toggling_ = false;
}

void TReceiveMode::StartReceiveMode()
{
    TReceiveModeState& state = host_.ReceiveState();
    host_.ShowIncomingFaxes();
    if (startingFaxForm_) {
        CenterOnMainScreen(startingFaxForm_);
        startingFaxForm_->ShowStarting();
        startingFaxForm_->show();
    }
    Pump();
    state.ReceiveMode = true;
    // The notice stays on top: it goes before a message about the failure.
    const auto fail = [this](const QString& message) {
        if (startingFaxForm_)
            startingFaxForm_->hide();
        ShowInformation(message);
        throw TStartAborted();
    };
    try {
        host_.SetButtons();
        Pump();
        SetStatus(kStartingStatus);
        const int com = AppSettings.Modem.ComPort + 1;
        FxComPort1.SetComNumber(com);

        IReceiveComponent& fax = *component_;
        fax.SetFaxClass(ReceiveFaxClass(AppSettings.Modem.FaxClassReceive));
        fax.SetStationID(AppSettings.User.Fax);
        fax.SetAnswerOnRing(ToWord(AppSettings.Receive.AnswerOnRing));
        fax.SetDesiredBPS(ToWord(AppSettings.Modem.MaximumBPSReceive));
        fax.SetDesiredECM(AppSettings.Receive.ECMReceive);
        if (!AppSettings.Modem.InitStringReceive.empty()) {
            std::string init = AppSettings.Modem.InitStringReceive;
            AddAtPrefix(init);
            fax.SetModemInit(init);
        }

        std::string message;
        if (!OpenComPort(FxComPort1, message))
            fail(EngineText(message));
        if (!ProbeModem(FxComPort1))
            fail(QString::fromLatin1(kNoModemText) + QString::number(com));
        if (!AppSettings.Resetting.String.empty()) {
            SetStatus(kResetStatus);
            Pump();
            SendModemString(FxComPort1, AppSettings.Resetting.String);
        }
        fax.StartReceiveSession();
        // A session whose set-up failed has ended already, without raising.
        if (!fax.SessionRunning())
            throw TStartAborted();

        host_.SetReceiveCommand(QString::fromLatin1(kStopCaption), QString::fromLatin1(kStopHint));
        if (startingFaxForm_)
            startingFaxForm_->ShowReady();
    } catch (...) {
        // Every failure ends here, the two with their message above and any
        // other without one.
        if (startingFaxForm_)
            startingFaxForm_->hide();
        Ui().Cursor->SetBusy(false);
        state.ReceiveMode = false;
        try {
            FxComPort1.SetOpen(false);
        } catch (...) {
        }
        host_.SetReceiveCommand(QString::fromLatin1(kReceiveCaption), QString::fromLatin1(kReceiveHint));
        host_.SetStatusText({});
    }
}

void TReceiveMode::StopReceiveMode()
{
    TReceiveModeState& state = host_.ReceiveState();
    if (startingFaxForm_)
        startingFaxForm_->hide();
    Ui().Cursor->SetBusy(true);
    try {
        const bool running = component_->SessionRunning();
        finished_ = false;
        component_->AbortSession();
        Pump();
        // The port is closed only once the session has hung up and ended:
        // the session's last notices need the message loop, and its hang-up
        // the port.
        if (running)
            WaitForSessionEnd();
        if (!AppSettings.Resetting.AfterString.empty()) {
            SetStatus(kAfterResetStatus);
            Pump();
            SendModemString(FxComPort1, AppSettings.Resetting.AfterString);
        }
        FxComPort1.SetOpen(false);
        Pump();
    } catch (...) {
        try {
            FxComPort1.SetOpen(false);
        } catch (...) {
        }
    }
    state.ReceiveMode = false;
    // No call goes on once the port is closed.
    state.ReceivingNow = false;
    Ui().Cursor->SetBusy(false);
    host_.SetReceiveCommand(QString::fromLatin1(kReceiveCaption), QString::fromLatin1(kReceiveHint));
    host_.SetStatusText({});
}

void TReceiveMode::SessionFinished()
{
    finished_ = true;
    // A session that ends by itself leaves nothing to answer the line: receive
    // mode goes off as if stopped, once the handler has returned.
    if (!toggling_ && host_.ReceiveState().ReceiveMode)
        Ui().Poster->Post(this, [this] {
            if (!toggling_ && host_.ReceiveState().ReceiveMode && !component_->SessionRunning())
                ReceiveButtonClick();
        });
}

void TReceiveMode::WaitForSessionEnd()
{
    QElapsedTimer waited;
    waited.start();
    while (!finished_ && component_->SessionRunning() && waited.elapsed() < kSessionEndWaitMs) {
        Pump();
        QThread::msleep(kSessionEndPollMs);
    }
}

// ---------------------------------------------------------------------------
// The component's events

void TReceiveMode::FxReceiveFax1FaxAccept(bool& Accept)
{
    TReceiveModeState& state = host_.ReceiveState();
    state.ReceivingNow = true;
    state.LastFaxError = 0;
    Accept = true;
}

void TReceiveMode::FxReceiveFax1FaxError(int32_t ErrorCode)
{
    host_.ReceiveState().LastFaxError = ErrorCode;
}

void TReceiveMode::FxReceiveFax1FaxStatus(bool First, bool Last)
{
    TReceiveModeState& state = host_.ReceiveState();
    UpdateValues();
    if (First)
        state.PagesReceived = 0;
    if (Last)
        state.ReceivingNow = false;
}

void TReceiveMode::UpdateValues()
{
    const IReceiveComponent& fax = *component_;
    const int page = fax.ProgressPageNumber();
    host_.ReceiveState().PagesReceived = page;
    host_.SetStatusText(ReceiveStatusText(fax.StatusText(fax.StatusCode()), fax.RemoteStationID(), page));
}

void TReceiveMode::FxReceiveFax1FaxLog(TFaxLogCode LogCode)
{
    switch (LogCode) {
    case lcReceiveStart: host_.ReceiveState().ReceivedFaxFile = component_->FaxFile(); break;
    case lcReceiveOk: FaxReceived(); break;
    case lcReceiveFail: FaxFailed(); break;
    default: break;
    }
}

void TReceiveMode::FaxReceived()
{
    TReceiveModeState& state = host_.ReceiveState();
    state.ReceivingNow = false;
    // Copied now: the component forgets the name when this event returns.
    std::string file = component_->FaxFile();
    if (file.empty())
        file = state.ReceivedFaxFile;
    try {
        AppendReceivedFax(host_.Tables().RecTable, Ui().Clock->Now(), component_->RemoteStationID(),
                          state.PagesReceived, file);
    } catch (const std::exception& e) {
        // The fax stays in its file; the user learns where.
        ShowLater(QString::fromLatin1(kNotListedText).arg(EngineText(file)) + QStringLiteral("\r\r") +
                  EngineText(e.what()));
    }
    Pump();
    host_.Tables().RecTableCloseAndOpen();
    Pump();
    Ui().Poster->Post(this, [this] { UMFaxReceived(); });
    host_.SetButtons();
    if (AppSettings.Receive.PrintOnReceipt && !file.empty())
        Prints.Add(file, AppSettings.Receive.PrintOnReceiptPrinter);
}

void TReceiveMode::FaxFailed()
{
    TReceiveModeState& state = host_.ReceiveState();
    state.ReceivingNow = false;
    // The partial file goes at once, by the name the event came with: the
    // next call may begin before the user has read the message, and it names
    // a file of its own.
    const std::string file = component_->FaxFile();
    if (!file.empty() && FileExists(file))
        EraseFile(file);
    const QString text =
        state.LastFaxError != 0 ? EngineText(ErrorText(state.LastFaxError)) : QString::fromLatin1(kUnknownErrorText);
    state.LastFaxError = 0;
    ShowLater(QString::fromLatin1(kReceiveFailedText) + QStringLiteral("\r\r") + text);
}

void TReceiveMode::UMFaxReceived()
{
    // The settings hold the name in their own code page.
    const QString wav = EngineText(AppSettings.Receive.Wav);
    if (!wav.isEmpty() && QFileInfo(wav).isFile())
        Ui().Sound->PlayWav(wav);
}
