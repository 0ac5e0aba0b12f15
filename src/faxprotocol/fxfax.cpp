/*
 * Wraps the fax engine in components: a shared base, one component that receives, one that sends,
 * and the base of the status displays. A start checks the port and hands the session with its
 * machine to StartSession. Notices come back through SendNotice and PostNotice, whose closures run
 * HandleNotice by way of the notice sink; from there the Do methods call the display, the log and
 * the program's events. The property methods work on the same session records that the machine
 * uses. A component must stop its session before it frees the records.
 */
#include "faxprotocol/fxfax.h"

#include <cerrno>
#include <cstdio>

#include "faxprotocol/modem.h"
#include "faxprotocol/receive/recvmachine.h"
#include "faxprotocol/send/sendmachine.h"
#include "platform/files/ioerror.h"
#include "platform/files/paths.h"
#include "platform/base/fxgeneral.h"

namespace {

// How long the engine waits for a notice handler.
constexpr int kNoticeTimeoutMs = 1000;
// Polls of the port while the session's end waits for its turn on the
// dispatch thread.
constexpr int kEndSessionPolls = 2000;
// A send component's waits: for the answer after dialling, and between
// two dial attempts (seconds).
constexpr int kDefaultDialWaitSeconds = 60;
constexpr int kDefaultDialRetryWaitSeconds = 60;

} // namespace

// ---------------------------------------------------------------------------
// The shared base

TFxCustomAbstractFax::TFxCustomAbstractFax(TFxComponentOwner* Owner)
    : TFxOwnedComponent(Owner), self_(std::make_shared<TFxCustomAbstractFax*>(this))
{
    // Adopts a free display and log of the owner, if there are any. self_ is a shared cell holding
    // this pointer; pending notices look there to learn whether the component can still be
    // reached.
    SetStatusDisplay(FindStatusDisplay());
    SetFaxLog(FindFaxLog());
}

// Emptying the cell makes a notice that is delivered later return without touching the component.
TFxCustomAbstractFax::~TFxCustomAbstractFax()
{
    *self_ = nullptr;
}

TFxAbstractFaxStatus* TFxCustomAbstractFax::FindStatusDisplay() const
{
    if (!Owner())
        return nullptr;
    // A display whose Fax is already set belongs to another fax component and is passed over; the
    // first free one is taken.
    for (TFxOwnedComponent* c : Owner()->Components())
        if (auto* d = dynamic_cast<TFxAbstractFaxStatus*>(c); d && !d->Fax())
            return d;
    return nullptr;
}

TFxFaxLog* TFxCustomAbstractFax::FindFaxLog() const
{
    if (!Owner())
        return nullptr;
    for (TFxOwnedComponent* c : Owner()->Components())
        if (auto* l = dynamic_cast<TFxFaxLog*>(c); l && !l->Fax())
            return l;
    return nullptr;
}

void TFxCustomAbstractFax::SetComPort(TFxCustomComPort* port)
{
    if (port == comPort_)
        return;
    comPort_ = port;
    // While the component is loading, the port keeps the settings it has. Assigning the same port
    // again does not reset them either.
    if (port && !ComponentLoading()) {
        port->DataBits = 8;
        port->StopBits = 1;
        port->Parity = pNone;
        port->SetBaud(19200);
        port->InSize = 8192;
        // 8192 is also the smallest output buffer that CheckFaxPort accepts.
        port->OutSize = 8192;
        port->HWFlowOptions = hwfUseRTS | hwfRequireCTS;
    }
}

void TFxCustomAbstractFax::SetStatusDisplay(TFxAbstractFaxStatus* display)
{
    statusDisplay_ = display;
    // The link back marks the display as taken, so the search of another fax component skips it.
    if (display)
        display->SetFax(this);
}

void TFxCustomAbstractFax::SetFaxLog(TFxFaxLog* log)
{
    faxLog_ = log;
    if (log)
        log->SetFax(this);
}

void TFxCustomAbstractFax::Notification(TFxOwnedComponent* AComponent, TOperation Operation)
{
    TFxOwnedComponent::Notification(AComponent, Operation);
    if (AComponent == this)
        return;
    if (Operation == opRemove) {
        // Dropped here so that DoStatus does not call a display that is being removed; the log
        // below is dropped for the same reason.
        if (AComponent == statusDisplay_)
            SetStatusDisplay(nullptr);
        if (AComponent == faxLog_)
            SetFaxLog(nullptr);
        return;
    }
    // Covers a display that joins the owner after this component. It is adopted only if none is
    // held yet and no other fax component has it.
    if (auto* d = dynamic_cast<TFxAbstractFaxStatus*>(AComponent); d && !statusDisplay_ && !d->Fax())
        SetStatusDisplay(d);
    if (auto* l = dynamic_cast<TFxFaxLog*>(AComponent); l && !faxLog_ && !l->Fax())
        SetFaxLog(l);
}

// Ends the loading phase, after which SetComPort sets up the port it is given. The interval is set
// to 1 only while fakeStored_ is 0, so a second call leaves it alone. FaxSession_ must be set by
// then.
void TFxCustomAbstractFax::Loaded()
{
    SetComponentLoading(false);
    if (fakeStored_ == 0) {
        FaxSession_->Fax->StatusInterval = 1;
        fakeStored_ = 1;
    }
}

void TFxCustomAbstractFax::SetNoticeSink(INoticeSink* sink)
{
    // The sink is read anew for each notice, so it may not change under a running session. A null
    // sink is allowed and means that direct_ is used.
    if (SessionRunning())
        throw MakeFxException<EInternal>(ecInternal);
    noticeSink_ = sink;
}

bool TFxCustomAbstractFax::SessionRunning() const
{
    // FaxSession_ is null until the derived constructor has set it and again after the derived
    // destructor, so that case counts as not running.
    return FaxSession_ && FaxSession_->Fax->Running;
}

void TFxCustomAbstractFax::CheckFaxPort()
{
    if (!comPort_)
        throw MakeFxException<EPortNotAssigned>(ecPortNotAssigned);
    if (comPort_->DeviceLayer == dlWinsock)
        throw MakeFxException<ECannotUseWithWinSock>(ecCannotUseWithWinSock);
    // Refreshes the handle in the record at each check, because the component may have been given
    // another port since the last session.
    SetPortHandle(*FaxSession_, PortHandle(comPort_));
    if (comPort_->OutSize < 8192)
        throw MakeFxException<EOutputBufferTooSmall>(ecOutputBufferTooSmall);
}

void TFxCustomAbstractFax::StartKind(PrepareProc prepare, PortTriggerProc machine)
{
    // One session at a time: a second start would register the machine twice
    // and run two calls over one set of records.
    if (SessionRunning())
        throw MakeFxException<EAlreadyOpen>(ecAlreadyOpen);
    // Must come before StartSession, which reads the port handle from the record this call fills.
    CheckFaxPort();
    StartSession(*FaxSession_, prepare, machine);
}

// Returns before the session has ended; the end shows later through the finish notice.
void TFxCustomAbstractFax::AbortSession()
{
    if (SessionRunning())
        RequestCancel(*FaxSession_);
}

void TFxCustomAbstractFax::StopSession()
{
    *self_ = nullptr; // nothing more reaches this component
    if (!SessionRunning())
        return;
    FaxData& fd = *FaxSession_->Fax;
    const int32_t port = fd.Port;
    // The end runs on the dispatch thread, between two of its calls; the
    // records are freed only when it has run.
    auto done = std::make_shared<bool>(false);
    // The closure gets copies and no reference to this component. done is shared, so a closure
    // that runs after the wait below has given up still has a valid place to write.
    FaxSession* s = FaxSession_;
    // Tells a late closure whether the record still exists before it follows s.
    std::weak_ptr<char> life = fd.Life;
    if (PortRunOnDispatcher(port, [s, life, done] {
            if (!life.expired() && s->Fax->Running)
                EndSession(*s);
            *done = true;
        }) == 0) {
        // Polling lets the port go on working while this thread waits; the count limits the wait
        // if the dispatcher never gets to the request.
        for (int i = 0; i < kEndSessionPolls && !*done; ++i)
            PortPoll(port);
    }
    // Reached with Running still set when the request was refused or the polls ran out; the
    // session is then ended on this thread.
    if (fd.Running)
        EndSession(*FaxSession_);
}

// ---------------------------------------------------------------------------
// Notices

NoticeReply TFxCustomAbstractFax::SendNotice(FaxSession& session, uint16_t msg, int32_t wParam)
{
    INoticeSink* sink = noticeSink_ ? noticeSink_ : &direct_;
    // The handler may run late, after the engine has gone on: it fills its
    // own answer, which is read only when it came in time.
    auto answer = std::make_shared<Answer>();
    // Weak, so a pending notice does not hold the cell. The closure checks twice: lock fails when
    // the cell is gone, and a null inside means that the component has been detached.
    std::weak_ptr<TFxCustomAbstractFax*> self = self_;
    const std::optional<intptr_t> r = sink->Send(
        msg,
        [self, answer, msg, wParam]() -> intptr_t {
            auto alive = self.lock();
            if (!alive || !*alive)
                return 0;
            TFxCustomAbstractFax* c = *alive;
            // The previous answer is kept and put back, because a handler may cause another notice
            // before it returns. HandleNotice lets no exception out, so the restore is always
            // reached.
            Answer* saved = c->answer_;
            c->answer_ = answer.get();
            const intptr_t result = c->HandleNotice(msg, wParam);
            c->answer_ = saved;
            return result;
        },
        kNoticeTimeoutMs);
    // No result means the time ran out. The reply keeps Answered false, and whatever a late
    // handler writes goes into an answer that nobody reads.
    if (!r)
        return {};
    NoticeReply reply{true, static_cast<uint32_t>(*r), {}};
    // The number and files enter the record only here, after a yes that came in time, so a late
    // handler cannot change a call that has moved on.
    if (msg == FXM_NEXTFAX && (reply.Value & 0xFF) != 0)
        SetSendFiles(session, answer->Phone, answer->Fax, answer->Cover);
    if (msg == FXM_FAXNAME)
        reply.Name = answer->Name;
    return reply;
}

void TFxCustomAbstractFax::PostNotice(FaxSession&, uint16_t msg, int32_t wParam)
{
    INoticeSink* sink = noticeSink_ ? noticeSink_ : &direct_;
    std::weak_ptr<TFxCustomAbstractFax*> self = self_;
    // Nothing waits for this closure, so the value of HandleNotice is dropped.
    sink->Post(msg, [self, msg, wParam] {
        auto alive = self.lock();
        if (!alive || !*alive)
            return;
        (*alive)->HandleNotice(msg, wParam);
    });
}

intptr_t TFxCustomAbstractFax::HandleNotice(uint16_t msg, int32_t wParam)
{
    // A handler that raises (a history file that cannot be written, an event
    // of the program's) must not unwind into the engine or the event loop:
    // the notice ends there with the answer 0.
    try {
        return RunNotice(msg, wParam);
    } catch (...) {
        // 0 is the cautious answer for the questions as well: a handler that throws on FXM_ACCEPT
        // refuses the fax, and one that throws on FXM_NEXTFAX offers none.
        return 0;
    }
}

intptr_t TFxCustomAbstractFax::RunNotice(uint16_t msg, int32_t wParam)
{
    switch (msg) {
    case FXM_NEXTFAX: {
        std::string phone, fax, cover;
        DoNextFax(this, phone, fax, cover);
        // The phone number alone decides whether there is a fax to send; without one the file and
        // cover are ignored.
        if (phone.empty())
            return 0;
        // answer_ is set only while SendNotice's closure runs, hence the test.
        if (answer_) {
            answer_->Phone = phone;
            answer_->Fax = fax;
            answer_->Cover = cover;
        }
        return 1;
    }
    // Reverses the packing of NotifyStatus: 1 is first, 2 is last, and 0 gives false for both.
    case FXM_STATUS: DoStatus(this, wParam == 1, wParam == 2); return 0;
    case FXM_LOG: DoLog(this, static_cast<TFaxLogCode>(wParam)); return 0;
    case FXM_FAXNAME: {
        // The handler starts from the current name and may replace it. The reply is taken from
        // faxFile_ after SetFaxFile, so engine and property hold the same name.
        std::string name = faxFile_;
        DoFaxName(this, name);
        SetFaxFile(name);
        if (answer_)
            answer_->Name = faxFile_;
        return 0;
    }
    case FXM_ACCEPT: {
        // Accepting is the starting value, so a handler that leaves the flag alone takes the fax.
        bool accept = true;
        DoAccept(this, accept);
        return accept ? 1 : 0;
    }
    case FXM_ERROR: DoError(this, NoticeErrorCode(wParam)); return 0;
    case FXM_FINISH: DoFinish(this, NoticeErrorCode(wParam)); return 0;
    default: return 0;
    }
}

// The display is updated before the event, so the program's handler runs when the display already
// has the new state.
void TFxCustomAbstractFax::DoStatus(TFxCustomAbstractFax* CP, bool First, bool Last)
{
    if (statusDisplay_)
        statusDisplay_->UpdateDisplay(First, Last);
    if (OnFaxStatus)
        OnFaxStatus(CP, First, Last);
}

void TFxCustomAbstractFax::DoLog(TFxCustomAbstractFax* CP, TFaxLogCode LogCode)
{
    if (faxLog_)
        faxLog_->WriteHistory(LogCode);
    if (OnFaxLog)
        OnFaxLog(CP, LogCode);
    // The name is cleared once a receive has ended in any of these ways, so the next FXM_FAXNAME
    // starts from an empty name. It comes last because the log and the event may still read it.
    if (LogCode == lcReceiveOk || LogCode == lcReceiveSkip || LogCode == lcReceiveFail)
        faxFile_.clear();
}

void TFxCustomAbstractFax::DoError(TFxCustomAbstractFax* CP, int32_t ErrorCode)
{
    if (OnFaxError)
        OnFaxError(CP, ErrorCode);
}

void TFxCustomAbstractFax::DoFinish(TFxCustomAbstractFax* CP, int32_t ErrorCode)
{
    if (OnFaxFinish)
        OnFaxFinish(CP, ErrorCode);
}

// ---------------------------------------------------------------------------
// Common properties

int32_t TFxAbstractFax::InitBaud() const
{
    return FaxSession_->Modem->InitBaud;
}
void TFxAbstractFax::SetInitBaud(int32_t value)
{
    SetBaudSwitching(*FaxSession_, value, FaxSession_->Modem->NormalBaud, !ComponentLoading());
}
int32_t TFxAbstractFax::NormalBaud() const
{
    return FaxSession_->Modem->NormalBaud;
}
void TFxAbstractFax::SetNormalBaud(int32_t value)
{
    FaxSession_->Modem->NormalBaud = value;
}
TFaxClass TFxAbstractFax::FaxClass() const
{
    return FaxSession_->Fax->FaxClass;
}
void TFxAbstractFax::SetFaxClass(TFaxClass value)
{
    FaxSession_->Fax->FaxClass = value;
}
std::string TFxAbstractFax::ModemInit() const
{
    return FaxSession_->Modem->ModemInit;
}
void TFxAbstractFax::SetModemInit(const std::string& value)
{
    SetModemInitString(*FaxSession_, value);
}
std::string TFxAbstractFax::StationID() const
{
    return FaxSession_->Fax->StationID;
}
void TFxAbstractFax::SetStationID(const std::string& value)
{
    FaxSession_->Fax->StationID = CutText(value, kStationIdMax);
}
bool TFxAbstractFax::Option(uint16_t bit) const
{
    return (FaxSession_->Fax->Options & bit) != 0;
}
// Changes only the given bit: with Options 3, switching off foExitOnError (2) leaves 1,
// foAbortNoConnect. The cast is needed because the bit operations are done in int.
void TFxAbstractFax::SetOption(uint16_t bit, bool value)
{
    uint16_t& o = FaxSession_->Fax->Options;
    o = static_cast<uint16_t>(value ? (o | bit) : (o & ~bit));
}
uint16_t TFxAbstractFax::StatusInterval() const
{
    return static_cast<uint16_t>(FaxSession_->Fax->StatusInterval);
}
// A running session picks up the new value when HandleStatusEvent next arms the timer; the wait
// already under way is not shortened.
void TFxAbstractFax::SetStatusInterval(uint16_t seconds)
{
    FaxSession_->Fax->StatusInterval = seconds;
}
uint16_t TFxAbstractFax::DesiredBPS() const
{
    return FaxSession_->Modem->DesiredBPS;
}
void TFxAbstractFax::SetDesiredBPS(uint16_t value)
{
    FaxSession_->Modem->DesiredBPS = value;
}
// The setting is kept as a character, and anything other than '0' reads as on.
bool TFxAbstractFax::DesiredECM() const
{
    return FaxSession_->Modem->EcChar != '0';
}
void TFxAbstractFax::SetDesiredECM(bool value)
{
    FaxSession_->Modem->EcChar = value ? '1' : '0';
}
std::string TFxAbstractFax::FaxFileExt() const
{
    return FaxSession_->Fax->FaxFileExt;
}
void TFxAbstractFax::SetFaxFileExt(const std::string& value)
{
    FaxSession_->Fax->FaxFileExt = CutText(value, kFileNameMax);
}

FaxClassSet TFxAbstractFax::ProbeFaxClasses()
{
    // The query needs the port for itself, so during a session the set found by the last probe is
    // returned.
    if (SessionRunning())
        return ClassSetCache;
    CheckFaxPort();
    bool c1 = false, c2 = false, c20 = false;
    FaxClassSet set = 0;
    // A failed query leaves the set at 0, and that replaces the cached set too. If class 1 and
    // class 2 are found, the result is fcsClass1 | fcsClass2.
    if (QueryFaxClasses(*FaxSession_, c1, c2, false, c20))
        set = static_cast<FaxClassSet>((c1 ? fcsClass1 : 0) | (c2 ? fcsClass2 : 0) | (c20 ? fcsClass2_0 : 0));
    ClassSetCache = set;
    return set;
}

uint16_t TFxAbstractFax::StatusCode() const
{
    return FaxSession_->Fax->Status;
}
std::string TFxAbstractFax::RemoteStationID() const
{
    return CutText(FaxSession_->Fax->RemoteID, kStationIdMax);
}
int32_t TFxAbstractFax::LastErrorCode() const
{
    return FaxSession_->Fax->LastError;
}
uint16_t TFxAbstractFax::NegotiatedBPS() const
{
    return static_cast<uint16_t>(FaxSession_->Modem->BPS);
}
bool TFxAbstractFax::NegotiatedFine() const
{
    return FaxSession_->Modem->CallFine;
}
bool TFxAbstractFax::NegotiatedWide() const
{
    return FaxSession_->Modem->CallWide;
}
bool TFxAbstractFax::NegotiatedECM() const
{
    return FaxSession_->Modem->CallECM;
}
uint16_t TFxAbstractFax::LastHangupCode() const
{
    return FaxSession_->Modem->HangupCode;
}

namespace {
struct Progress {
    uint16_t count = 0, page = 0;
    int32_t size = 0, done = 0;
};
// Takes all four values in one call. Each progress property calls it anew, so two properties read
// one after the other can belong to different moments of a running call.
Progress ProgressOf(FaxSession& s)
{
    Progress p;
    GetProgress(s, p.count, p.page, p.size, p.done);
    return p;
}
} // namespace

uint16_t TFxAbstractFax::ProgressPageCount() const
{
    return ProgressOf(*FaxSession_).count;
}
uint16_t TFxAbstractFax::ProgressPageNumber() const
{
    return ProgressOf(*FaxSession_).page;
}
int32_t TFxAbstractFax::ProgressBytes() const
{
    return ProgressOf(*FaxSession_).done;
}
int32_t TFxAbstractFax::ProgressPageSize() const
{
    return ProgressOf(*FaxSession_).size;
}

// ---------------------------------------------------------------------------
// Receive component

TFxCustomReceiveFax::TFxCustomReceiveFax(TFxComponentOwner* Owner) : TFxAbstractFax(Owner)
{
    // The session has to exist before the setters below, which write straight into its records.
    // Port 0 is a placeholder until CheckFaxPort stores the real handle.
    RaiseOnErrorCode(this, CreateReceiveSession(session_, "", 0, NoticeWindow()));
    FaxSession_ = session_.get();
    SessionKind = 2;
    SetAbortNoConnect(false);
    SetExitOnError(false);
    SetSoftwareFlow(false);
    // Written directly into the modem record, not through SetInitBaud, which would also run the
    // baud switching setup.
    session_->Modem->InitBaud = 0;
    session_->Modem->NormalBaud = 0;
    SetFaxClass(fcDetect);
    SetAnswerOnRing(1);
    SetFaxAndData(false);
    SetOneFax(false);
    SetConstantStatus(false);
    NamingMode = 1;
    SetDestinationDir("");
    SetFaxFileExt("FXI");
    Register();
}

// The order matters: the session ends first, then its records are freed. This cannot wait for the
// base destructor, because session_ belongs to this class and is gone by then.
TFxCustomReceiveFax::~TFxCustomReceiveFax()
{
    StopSession();
    DisposeReceiveSession(session_);
    FaxSession_ = nullptr;
}

void TFxCustomReceiveFax::StartReceiveSession()
{
    StartKind(PrepareReceive, ReceiveMachine);
}

uint16_t TFxCustomReceiveFax::AnswerOnRing() const
{
    return static_cast<uint16_t>(session_->Modem->AnswerOnRing);
}
void TFxCustomReceiveFax::SetAnswerOnRing(uint16_t value)
{
    session_->Modem->AnswerOnRing = value;
}
// Only '1' reads as on here, whereas DesiredECM takes anything but '0' as on.
bool TFxCustomReceiveFax::FaxAndData() const
{
    return session_->Modem->FaxAndDataChar == '1';
}
void TFxCustomReceiveFax::SetFaxAndData(bool value)
{
    session_->Modem->FaxAndDataChar = value ? '1' : '0';
}
bool TFxCustomReceiveFax::OneFax() const
{
    return session_->OneFax;
}
void TFxCustomReceiveFax::SetOneFax(bool value)
{
    session_->OneFax = value;
}
bool TFxCustomReceiveFax::ConstantStatus() const
{
    return session_->ConstantStatus;
}
void TFxCustomReceiveFax::SetConstantStatus(bool value)
{
    session_->ConstantStatus = value;
}
std::string TFxCustomReceiveFax::DestinationDir() const
{
    return session_->Fax->DestinationDir;
}
void TFxCustomReceiveFax::SetDestinationDir(const std::string& value)
{
    session_->Fax->DestinationDir = CutText(value, kFileNameMax);
}

void TFxCustomReceiveFax::DoAccept(TFxCustomAbstractFax* CP, bool& Accept)
{
    if (OnFaxAccept)
        OnFaxAccept(CP, Accept);
    else
        Accept = true;
}

void TFxCustomReceiveFax::DoFaxName(TFxCustomAbstractFax* CP, std::string& Name)
{
    // A handler replaces the built-in naming altogether: NamingMode is not looked at, even if the
    // handler leaves the name empty.
    if (OnFaxName) {
        OnFaxName(CP, Name);
        return;
    }
    switch (NamingMode) {
    case 1: Name = MakeCountedReceiveName(*session_); break;
    case 2: Name = MakeDatedReceiveName(*session_); break;
    // Has no directory in front, so DestinationDir does not apply and the name is relative to the
    // current directory.
    default: Name = "noname.fxi"; break;
    }
}

// ---------------------------------------------------------------------------
// Send component

TFxCustomSendFax::TFxCustomSendFax(TFxComponentOwner* Owner) : TFxAbstractFax(Owner)
{
    // As in the receiver, the records must exist before the setters below run.
    RaiseOnErrorCode(this, CreateSendSession(session_, "", 0, NoticeWindow()));
    FaxSession_ = session_.get();
    SessionKind = 1;
    SetAbortNoConnect(false);
    SetExitOnError(false);
    SetSoftwareFlow(false);
    SetBlindDial(false);
    SetDetectBusy(true);
    SetToneDial(true);
    // Given in seconds; the setter stores ticks.
    SetDialWait(kDefaultDialWaitSeconds);
    SetDialAttempts(3);
    SetDialRetryWait(kDefaultDialRetryWaitSeconds);
    SetMaxSendCount(50);
    SetBufferMinimum(1000);
    SetSafeMode(true);
    Register();
}

// Same order as in the receiver: end the session, free its records, then clear the base's pointer
// so that SessionRunning gives false.
TFxCustomSendFax::~TFxCustomSendFax()
{
    StopSession();
    DisposeSendSession(session_);
    FaxSession_ = nullptr;
}

void TFxCustomSendFax::StartSendSession()
{
    // The refusals come first, so that a refused start leaves the fax to hand
    // out as it was.
    if (SessionRunning())
        throw MakeFxException<EAlreadyOpen>(ecAlreadyOpen);
    CheckFaxPort();
    // Reset after both checks and before StartSession, which runs the machine's first state at
    // once. This step in between is why StartKind is not used here.
    ServedOnce = false;
    StartSession(*FaxSession_, PrepareSend, SendMachine);
}

bool TFxCustomSendFax::BlindDial() const
{
    return session_->Modem->BlindDial;
}
void TFxCustomSendFax::SetBlindDial(bool value)
{
    SetSessionBlindDial(*session_, value);
}
bool TFxCustomSendFax::DetectBusy() const
{
    return session_->Modem->DetectBusy;
}
void TFxCustomSendFax::SetDetectBusy(bool value)
{
    SetSessionDetectBusy(*session_, value);
}
bool TFxCustomSendFax::ToneDial() const
{
    return session_->Modem->ToneDial;
}
void TFxCustomSendFax::SetToneDial(bool value)
{
    session_->Modem->ToneDial = value;
}
std::string TFxCustomSendFax::DialPrefix() const
{
    return session_->Modem->DialPrefix;
}
void TFxCustomSendFax::SetDialPrefix(const std::string& value)
{
    session_->Modem->DialPrefix = CutText(value, kModemStringMax);
}
uint16_t TFxCustomSendFax::DialWait() const
{
    return static_cast<uint16_t>(TicksToSeconds(session_->Modem->DialWait));
}
// The modem record keeps the wait in ticks, so the getter converts back to seconds.
void TFxCustomSendFax::SetDialWait(uint16_t seconds)
{
    session_->Modem->DialWait = SecondsToTicks(seconds);
}
uint16_t TFxCustomSendFax::DialAttempts() const
{
    return session_->Fax->DialAttempts;
}
void TFxCustomSendFax::SetDialAttempts(uint16_t value)
{
    session_->Fax->DialAttempts = value;
}
uint16_t TFxCustomSendFax::DialRetryWait() const
{
    return static_cast<uint16_t>(TicksToSeconds(session_->Fax->DialRetryWait));
}
void TFxCustomSendFax::SetDialRetryWait(uint16_t seconds)
{
    session_->Fax->DialRetryWait = static_cast<uint16_t>(SecondsToTicks(seconds));
}
uint16_t TFxCustomSendFax::MaxSendCount() const
{
    return session_->MaxSendCount;
}
void TFxCustomSendFax::SetMaxSendCount(uint16_t value)
{
    session_->MaxSendCount = value;
}
uint16_t TFxCustomSendFax::BufferMinimum() const
{
    return session_->BufferMinimum;
}
void TFxCustomSendFax::SetBufferMinimum(uint16_t value)
{
    session_->BufferMinimum = value;
}
std::string TFxCustomSendFax::HeaderLine() const
{
    return session_->HeaderLine;
}
void TFxCustomSendFax::SetHeaderLine(const std::string& value)
{
    SetSessionHeaderLine(*session_, value);
}
bool TFxCustomSendFax::SafeMode() const
{
    return session_->SafeMode;
}
void TFxCustomSendFax::SetSafeMode(bool value)
{
    session_->SafeMode = value;
}
// DialCount starts at 0, so the first attempt is reported as 1.
uint16_t TFxCustomSendFax::DialAttempt() const
{
    return static_cast<uint16_t>(session_->Fax->DialCount + 1);
}
std::string TFxCustomSendFax::HeaderSender() const
{
    return session_->Fax->HeaderSender;
}
void TFxCustomSendFax::SetHeaderSender(const std::string& value)
{
    session_->Fax->HeaderSender = CutText(value, kFileNameMax);
}
std::string TFxCustomSendFax::HeaderRecipient() const
{
    return session_->Fax->HeaderRecipient;
}
void TFxCustomSendFax::SetHeaderRecipient(const std::string& value)
{
    session_->Fax->HeaderRecipient = CutText(value, kFileNameMax);
}
std::string TFxCustomSendFax::HeaderTitle() const
{
    return session_->Fax->HeaderTitle;
}
void TFxCustomSendFax::SetHeaderTitle(const std::string& value)
{
    session_->Fax->HeaderTitle = CutText(value, kFileNameMax);
}

void TFxCustomSendFax::DoNextFax(TFxCustomAbstractFax* CP, std::string& Phone, std::string& Fax, std::string& Cover)
{
    // With a handler the fax list belongs to the program: it is asked at each FXM_NEXTFAX, and an
    // empty phone number ends the list.
    if (OnFaxNext) {
        Phone.clear();
        Fax.clear();
        Cover.clear();
        OnFaxNext(CP, Phone, Fax, Cover);
        // Copied back into the properties so that they describe the fax now being sent.
        SetPhoneNumber(Phone);
        SetFaxFile(Fax);
        SetCoverFile(Cover);
        return;
    }
    // Without a handler the properties describe one fax per start. The second request gets an
    // empty number, which RunNotice answers with 0.
    if (ServedOnce) {
        Phone.clear();
        Fax.clear();
        Cover.clear();
        return;
    }
    Phone = phoneNumber_;
    Fax = FaxFile();
    Cover = coverFile_;
    ServedOnce = true;
}

// ---------------------------------------------------------------------------
// Status display base

TFxAbstractFaxStatus::TFxAbstractFaxStatus(TFxComponentOwner* Owner) : TFxOwnedComponent(Owner)
{
    // Joining the owner's components is what lets a fax component find this display.
    InsertIntoOwner();
}

TFxAbstractFaxStatus::~TFxAbstractFaxStatus() = default;

void TFxAbstractFaxStatus::SetPosition(TPosition value)
{
    position_ = value;
    // The value is kept in either case, and an existing display is brought up to date at once.
    // SetCtl3D and SetVisible work the same way.
    if (HasDisplay())
        ApplyDisplayOptions();
}

void TFxAbstractFaxStatus::SetCtl3D(bool value)
{
    ctl3D_ = value;
    if (HasDisplay())
        ApplyDisplayOptions();
}

void TFxAbstractFaxStatus::SetVisible(bool value)
{
    visible_ = value;
    if (HasDisplay())
        ApplyDisplayOptions();
}

void TFxAbstractFaxStatus::Notification(TFxOwnedComponent* AComponent, TOperation Operation)
{
    TFxOwnedComponent::Notification(AComponent, Operation);
    // Clearing the link avoids a pointer to a removed component and makes the display free for
    // another fax component to adopt.
    if (Operation == opRemove && AComponent == fax_)
        fax_ = nullptr;
}
