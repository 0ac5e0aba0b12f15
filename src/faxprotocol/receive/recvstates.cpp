// The receive machine's small steps and the states that every fax class
// passes: the set-up command steps, the wait for rings, the answer, the page
// data, and the end of a call either way.

#include "faxprotocol/receive/recvstates.h"

#include <array>

#include "platform/base/fxerrors.h"

namespace recvstate {

int32_t PortOf(const ReceiveSession& s)
{
    return s.Fax->Port;
}

void SetState(ReceiveSession& s, uint8_t state)
{
    s.ReceiveState = state;
}

void ArmMain(ReceiveSession& s, int32_t ticks)
{
    PortArmTimer(PortOf(s), s.Fax->MainTimer, ticks, true);
}

void Fail(ReceiveSession& s, int code)
{
    NotifyError(s, code);
    SetState(s, RcvFailed);
}

void StatusChanged(ReceiveSession& s, uint16_t status)
{
    s.Fax->Status = status;
    s.Fax->StatusChanged = true;
}

namespace {

bool SoftwareFlow(const ReceiveSession& s)
{
    return (s.Fax->Options & foSoftwareFlow) != 0;
}

void StopMain(ReceiveSession& s)
{
    PortArmTimer(PortOf(s), s.Fax->MainTimer, 0, false);
}

// The modem is set up: the line is idle until it rings, so no time-out runs.
void WaitForCall(ReceiveSession& s)
{
    StopMain(s);
    s.Fax->Status = fsWaitingForCall;
    SetState(s, RcvWaitRing);
}

// The set-up command steps: each state waits for the OK of the command the
// step before it sent, then sends its own and goes on; the last one waits
// for a call.  Any other reply ends the set-up.
struct SetupStep {
    uint8_t state;
    bool switchBaud;                               // to the call's baud rate first
    std::string (*command)(const ReceiveSession&); // none: no command at this step
    uint8_t nextClass2;                            // Class 1 goes the Class 2 way
    uint8_t nextClass20;
};

constexpr uint8_t kSetUp = RcvWaitRing; // the set-up is complete: wait for a call

std::string FlowCommand(const ReceiveSession&)
{
    return "AT+FLO=2";
}
std::string ReportingCommand(const ReceiveSession&)
{
    return "AT+FNR=1,1,1,0";
}

constexpr std::array<SetupStep, 5> kSetupSteps = {{
    {RcvClass1Ack, true, nullptr, kSetUp, kSetUp},
    {RcvClassAck, true, SessionParamsCommand, RcvSetupAck, RcvCapsAck},
    {RcvCapsAck, false, FlowCommand, RcvFlowAck, RcvFlowAck},
    {RcvFlowAck, false, ReportingCommand, RcvSetupAck, RcvSetupAck},
    {RcvSetupAck, false, nullptr, kSetUp, kSetUp},
}};

} // namespace

void ThrottleOn(ReceiveSession& s)
{
    if (!SoftwareFlow(s))
        return;
    PortXonXoffOn(PortOf(s), kThrottleFullLevel, kThrottleResumeLevel, xoThrottleInput);
    s.Modem->XonXoffUse = xuThrottled;
}

void ThrottleOff(ReceiveSession& s)
{
    if (!SoftwareFlow(s))
        return;
    PortXonXoffOff(PortOf(s));
    s.Modem->XonXoffUse = xuNone;
}

bool IsClass1(const ReceiveSession& s)
{
    return s.Fax->FaxClass == fcClass1;
}

const std::string& C2(const ReceiveSession& s, Class2Slot slot)
{
    return s.Modem->Class2Commands[slot];
}

bool ReplyIs(const ReceiveSession& s, Class2Slot slot)
{
    const std::string& r = C2(s, slot);
    return !r.empty() && LineStartsWithResult(s.Modem->ReplyLine, r);
}

bool ReplyStarts(const ReceiveSession& s, const char* word)
{
    return LineStartsWithResult(s.Modem->ReplyLine, word);
}

void FinishReceivedFile(ReceiveSession& s)
{
    CloseReceivedFile(s, false);
    NotifyLog(s, lcReceiveOk);
    s.Fax->FaxFile.clear();
}

bool AcceptCall(ReceiveSession& s)
{
    FaxData& fd = *s.Fax;
    if (!AskAccept(s)) {
        if (!IsClass1(s)) {
            // The call's abort: +FKS in Class 2.0, +FK in Class 2.
            PortPutString(PortOf(s), s.Fax->FaxClass == fcClass2_0 ? "AT+FKS\r" : "AT+FK\r");
            // The hang-up that follows flushes our output and what the modem
            // has not read yet: the refusal goes first, and the modem gets a
            // turnaround to take it.
            for (int i = 0; i < kRefusalDrainPolls && PortOutUsed(PortOf(s)) > 0; ++i)
                DelayMs(kRefusalDrainPollMs);
            DelayMs(kTurnaroundDelayMs);
        }
        NotifyError(s, ecFileRejected);
        HangUpReceive(s);
        s.Fax->StatusChanged = true;
        NotifyLog(s, lcReceiveSkip);
        SetState(s, RcvFailed);
        return false;
    }
    if (!CreateReceivedFile(s)) {
        Fail(s, fd.LastError);
        return false;
    }
    NotifyLog(s, lcReceiveStart);
    s.ReceivePageKind = rpkNextPage;
    fd.Page = 0;
    return true;
}

// ---------------------------------------------------------------------------
// States

void StateInit(ReceiveSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    s.Pages.WriteCount = 0;
    s.LastByte = 255;
    m.ReplyLine.clear();
    s.ReceivePageKind = rpkNewFile;
    fd.Page = 0;
    m.RingCount = 0;
    s.RingSeen = false;
    // Every call has its own retries.
    m.TryCount = 0;
    fd.PageBytesDone = 0;
    s.InFrame = false;
    s.PageInProgress = false;
    s.Pages.OpenFileName.clear();
    fd.RemoteID.clear();
    fd.PhoneNumber.clear();
    fd.FaxFile.clear();
    if (s.ConstantStatus && !s.FirstStatusSent) {
        s.FirstStatusSent = true;
        NotifyStatus(s, true, false);
    }
    ThrottleOff(s);
    PaceOutputOff(s);
    PortSetDtrRts(PortOf(s), true, true);
    if (IsClass1(s)) {
        SendCommand(s, "AT+FCLASS=1");
        SetState(s, RcvClass1Ack);
    } else {
        SendCommand(s, C2(s, c2Class));
        SetState(s, RcvClassAck);
    }
    ArmMain(s, m.ReplyTimeout);
}

void StateSetupAck(ReceiveSession& s, const Event&)
{
    for (const SetupStep& step : kSetupSteps) {
        if (step.state != s.ReceiveState)
            continue;
        if (!ReplyIsOk(*s.Modem)) {
            Fail(s, ecFaxInitError);
            return;
        }
        if (step.switchBaud)
            SwitchBaud(s, true);
        if (step.command)
            SendCommand(s, step.command(s));
        const uint8_t next = s.Fax->FaxClass == fcClass2_0 ? step.nextClass20 : step.nextClass2;
        if (next == kSetUp)
            WaitForCall(s);
        else
            SetState(s, next);
        return;
    }
}

void StateWaitRing(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyStarts(s, "RING")) {
        // Rings of one caller come a few seconds apart; after a longer pause
        // (the caller gave up) the count starts again.
        const uint32_t now = MsClock();
        if (s.RingSeen && now - s.LastRingMs > kRingGapMs)
            m.RingCount = 0;
        s.RingSeen = true;
        s.LastRingMs = now;
        ++m.RingCount;
        m.ReplyLine.clear();
        if (m.RingCount >= m.AnswerOnRing) {
            s.ReceivePageKind = rpkNewFile;
            if (!s.FirstStatusSent) {
                s.FirstStatusSent = true;
                NotifyStatus(s, true, false);
            }
            ArmMain(s, m.ReplyTimeout);
            SetState(s, RcvAnswer);
        }
    } else if (ReplyStarts(s, "NO CARRIER")) {
        StatusChanged(s, fsNoConnect);
        m.ReplyLine.clear();
    } else if (ReplyIsConnect(m)) {
        Fail(s, ecFaxDataCall);
    } else if (ReplyStarts(s, "VOICE")) {
        Fail(s, ecFaxVoiceCall);
    } else {
        ExpectReply(s);
    }
}

void StateAnswer(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    SendCommand(s, "ATA");
    ArmMain(s, m.DialWait);
    StartTickTimer(m.ReplyTimer, m.DialWait);
    StatusChanged(s, fsAnswering);
    SetState(s, IsClass1(s) ? RcvC1SendCsi : RcvC2Answer);
}

void StatePageBegin(ReceiveSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ++fd.Page;
    if (BeginReceivedPage(s) != 0) {
        SetState(s, RcvFailed); // reported by the page start
        return;
    }
    s.ReceivePageKind = rpkNextPage;
    ArmMain(s, s.Modem->ReplyTimeout);
    if (!IsClass1(s))
        PortPutChar(PortOf(s), DC2);
    StatusChanged(s, fsGettingPage);
    SetState(s, RcvPageData);
}

bool StatePageData(ReceiveSession& s, const Event& ev)
{
    if (ev.timer) {
        Fail(s, ecFatalTimeout);
        return true;
    }
    // After a pass the machine returns: input left waiting brings the next
    // event, and status notices get their turn in between.
    if (!ReceivePageData(s))
        return false;
    if (s.Fax->LastError != 0) {
        s.Fax->StatusChanged = true;
        SetState(s, RcvFailed);
        return true;
    }
    s.LastByte = 255;
    StatusChanged(s, fsGettingPage);
    ExpectReply(s);
    ThrottleOff(s);
    SetState(s, IsClass1(s) ? RcvC1PageEnd : RcvC2PageEnd);
    return true;
}

void StateCallDone(ReceiveSession& s, const Event&)
{
    PaceOutputOff(s);
    SwitchBaud(s, false);
    // Only a call that ended well comes here.
    s.Fax->LastError = 0;
    if (s.OneFax) {
        SetState(s, RcvFinished);
        EndSession(s);
        s.Modem->Initialised = false;
    } else {
        if (!s.ConstantStatus) {
            NotifyStatus(s, false, true);
            s.FirstStatusSent = false;
        }
        SetState(s, RcvInit);
    }
}

void StateFailed(ReceiveSession& s, const Event& ev)
{
    if (s.Pages.DataFile) {
        CloseReceivedFile(s, true);
        NotifyLog(s, lcReceiveFail);
    }
    s.PageInProgress = false;
    PaceOutputOff(s);
    HangUpReceive(s);
    if ((s.FirstStatusSent && !s.ConstantStatus) || ev.cancel) {
        NotifyStatus(s, false, true);
        s.FirstStatusSent = false;
    }
    if ((s.Fax->Options & foExitOnError) || ev.cancel) {
        SetState(s, RcvFinished);
        EndSession(s);
        s.Modem->Initialised = false;
    } else {
        SetState(s, RcvInit);
    }
}

} // namespace recvstate
