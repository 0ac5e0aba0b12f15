// The receive machine's entry: the dispatcher's event is classified, a
// reading state's input goes through the response reader, and the switch
// calls the current state's function (recvstates.cpp, recvclass1.cpp,
// recvclass2.cpp); then the machine goes on by the state it has reached.

#include "faxprotocol/receive/recvmachine.h"

#include <string>

#include "faxprotocol/class1.h"
#include "faxprotocol/receive/recvstates.h"
#include "platform/base/fxerrors.h"

using namespace recvstate;

namespace {

// The states that work on modem reply lines: input goes through the
// response reader, and the state runs on a complete line or its time-out.
bool InReadingGroup(uint8_t st)
{
    return (st >= RcvClass1Ack && st <= RcvWaitRing) || (st >= RcvC1SendCsi && st <= RcvC1WaitDcs) ||
           st == RcvC1TcfConnect || (st >= RcvC1SendFtt && st <= RcvC2PageConnect) || st == RcvC1PageEnd ||
           st == RcvC1PostPage || (st >= RcvC1SendMcf && st <= RcvC2Hangup);
}

// The states that run at once after the state that led to them.
bool RunsAtOnce(uint8_t st)
{
    return st == RcvInit || st == RcvAnswer || st == RcvPageBegin || st == RcvC1ClosePage || st == RcvCallDone ||
           st == RcvFailed;
}

// The states that wait for an event of their own; every other state runs
// again at once while received characters wait.
bool WaitsForEvent(uint8_t st)
{
    return st == RcvC1Retry || st == RcvC1RetryTurn || st == RcvC1Tcf || st == RcvFinished;
}

// The states in which a CONNECT starts one of the caller's frames.
bool ReadsFrames(uint8_t st)
{
    return st == RcvC1WaitDcs || st == RcvC1PostPage || st == RcvC1WaitDcn;
}

// Runs the current state's function.  False when the machine must return
// now (more page data will come with the next event).
bool RunState(ReceiveSession& s, const Event& ev)
{
    switch (s.ReceiveState) {
    case RcvInit: StateInit(s, ev); break;
    case RcvClass1Ack:
    case RcvClassAck:
    case RcvCapsAck:
    case RcvFlowAck:
    case RcvSetupAck: StateSetupAck(s, ev); break;
    case RcvWaitRing: StateWaitRing(s, ev); break;
    case RcvAnswer: StateAnswer(s, ev); break;
    case RcvC1SendCsi: StateC1SendCsi(s, ev); break;
    case RcvC1SendDis: StateC1SendDis(s, ev); break;
    case RcvC1WaitDcs: StateC1WaitDcs(s, ev); break;
    case RcvC1Retry: StateC1Retry(s, ev); break;
    case RcvC1RetryTurn: StateC1RetryTurn(s, ev); break;
    case RcvC1TcfConnect: StateC1TcfConnect(s, ev); break;
    case RcvC1Tcf: StateC1Tcf(s, ev); break;
    case RcvC1SendFtt: StateC1SendFtt(s, ev); break;
    case RcvC1TcfDone: StateC1TcfDone(s, ev); break;
    case RcvC1SendCfr: StateC1SendCfr(s, ev); break;
    case RcvC1PageConnect: StateC1PageConnect(s, ev); break;
    case RcvC2Answer: StateC2Answer(s, ev); break;
    case RcvC2Negotiate: StateC2Negotiate(s, ev); break;
    case RcvC2PageConnect: StateC2PageConnect(s, ev); break;
    case RcvPageBegin: StatePageBegin(s, ev); break;
    case RcvPageData: return StatePageData(s, ev);
    case RcvC1PageEnd: StateC1PageEnd(s, ev); break;
    case RcvC1PostPage: StateC1PostPage(s, ev); break;
    case RcvC1ClosePage: StateC1ClosePage(s, ev); break;
    case RcvC1SendMcf: StateC1SendMcf(s, ev); break;
    case RcvC1WaitDcn: StateC1WaitDcn(s, ev); break;
    case RcvC1HangupAck: StateC1HangupAck(s, ev); break;
    case RcvC2PageEnd: StateC2PageEnd(s, ev); break;
    case RcvC2Hangup: StateC2Hangup(s, ev); break;
    case RcvCallDone: StateCallDone(s, ev); break;
    case RcvFailed: StateFailed(s, ev); break;
    default: break; // RcvFinished
    }
    return true;
}

// A time-out in a reading state: the state to go on in.
void ReadingTimeout(ReceiveSession& s)
{
    switch (s.ReceiveState) {
    case RcvC1SendCsi:
        if (s.Modem->TryCount != 0)
            SetState(s, RcvC1Retry);
        else
            Fail(s, ecFatalTimeout);
        break;
    case RcvC1WaitDcs: SetState(s, RcvC1Retry); break;
    case RcvC1WaitDcn: SetState(s, RcvCallDone); break;
    default: Fail(s, ecFatalTimeout); break;
    }
}

} // namespace

bool CollectReceiveResponse(ReceiveSession& s)
{
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    while (PortCharReady(port)) {
        char ch = 0;
        if (PortGetChar(port, ch) != 0)
            break;
        const auto c = static_cast<uint8_t>(ch);
        if (s.InFrame) {
            // Frame bytes never go through the line matcher: a frame may hold CR LF.
            if (!CollectFrameByte(m, c))
                continue;
            s.InFrame = false;
            bool retrain = false, final = false;
            const int r = ParseHdlcFrame(s, retrain, final);
            m.FinalFrame = final;
            // The caller's identifier as it goes into the file and the log:
            // without the blanks that fill its frame field.
            if ((m.LastFcf & 0xFE) == fcfRxTSI)
                TrimControls(s.Fax->RemoteID);
            if (r == ecCancelRequested) {
                if (s.ReceiveState == RcvC1WaitDcn) {
                    s.Fax->LastError = 0; // the call is over normally
                } else {
                    Fail(s, ecCancelRequested);
                    return true;
                }
            }
            if (retrain) {
                DelayMs(kTurnaroundDelayMs);
                SendFrhCommand(s);
                SetState(s, RcvC1WaitDcs);
            }
            continue;
        }
        // A line handled by its state is over: the next character begins a new one.
        if (s.LineDone) {
            s.LineDone = false;
            m.ReplyLine.clear();
            m.LineMatch = 0;
        }
        AddReplyChar(m.ReplyLine, ch);
        if (!MatchStep(m.LineMatch, ch, "\r\n"))
            continue;
        TrimControls(m.ReplyLine);
        if (m.ReplyLine.empty())
            continue;
        if (LineIsError(m.ReplyLine) && s.ReceiveState != RcvC2PageEnd) {
            Fail(s, ecFaxBadModemResult);
            return true;
        }
        if (ReplyIsHangup(m) && s.ReceiveState != RcvC2Hangup) {
            m.HangupCode = ParseHangupCode(m);
            Fail(s, ecFaxSessionError);
            return true;
        }
        if (ReadsFrames(s.ReceiveState) && ReplyIsConnect(m)) {
            s.InFrame = true;
            m.FrameDle = false;
        }
        s.LineDone = true;
        return true;
    }
    return false;
}

void PrepareReceive(FaxSession& session)
{
    auto& s = static_cast<ReceiveSession&>(session);
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = fd.Port;
    s.ReceiveState = RcvInit;
    fd.LastError = 0;
    fd.Status = 0;
    // A new session is a new wait: its first-status notice is still to come.
    s.FirstStatusSent = false;
    if (fd.FaxClass == fcDetect || fd.FaxClass == fcUnknown) {
        if (DetectFaxClass(s, fcDetect) == fcUnknown) {
            NotifyError(s, ecFaxBadModemResult);
            return;
        }
    }
    if (fd.FaxClass == fcClass2 || fd.FaxClass == fcClass2_0)
        BuildClass2Commands(s, fd.FaxClass == fcClass2_0);
    else
        m.Class2Commands = {};

    // Whatever paced the port before, this session starts unpaced.
    if (!PortHasModemLines(port))
        PortXonXoffOff(port);
    m.XonXoffUse = xuNone;

    bool old = false;
    PortSetBusy(port, old, true);
    auto finish = [&](bool ok) {
        if (!ok)
            NotifyError(s, ecFaxBadModemResult);
        DrainInput(s);
        bool ignored = false;
        PortSetBusy(port, ignored, old);
    };
    if (!m.Initialised) {
        if (!m.ModemInit.empty() && !ModemCommand(s, m.ModemInit))
            return finish(false);
        if (!ModemCommand(s, m.InitString))
            return finish(false);
        m.Initialised = true;
    }
    if (fd.FaxClass == fcClass1) {
        if (!ModemCommand(s, "AT+FCLASS=1"))
            return finish(false);
        SwitchBaud(s, true);
        QueryClass1Speeds(s, false);
        while (m.SpeedIndex > 1 && SpeedRow(m.SpeedIndex).Bps > m.DesiredBPS)
            --m.SpeedIndex;
        if (m.SpeedIndex < 1)
            m.SpeedIndex = 1;
    } else {
        if (!ModemCommand(s, C2(s, c2Class)))
            return finish(false);
        SwitchBaud(s, true);
        if (!ModemCommand(s, "AT+FCR=1"))
            return finish(false);
        std::string id = CutText(C2(s, c2LocalId) + "=", 15);
        id = CutText(id + "\"" + fd.StationID, 35);
        id = CutText(id + "\"", 36);
        if (!ModemCommand(s, id))
            return finish(false);
        if (!ModemCommand(s, std::string("AT+FAA=") + m.FaxAndDataChar))
            return finish(false);
    }
    fd.Running = true;
    finish(true);
}

void ReceiveMachine(uintptr_t /*value*/, uint16_t message, int32_t trigger, uint32_t data)
{
    const auto port = static_cast<int32_t>(data >> 16);
    ReceiveSession* sp = ReceiveSessionOfPort(port);
    if (!sp || !sp->Fax || !sp->Modem)
        return;
    ReceiveSession& s = *sp;
    FaxData& fd = *s.Fax;
    const bool cancel = message == FXM_CANCEL;
    const int32_t t = cancel ? 0 : SessionTriggerOf(fd, message, trigger);
    if (t < 0)
        return;
    if (s.ReceiveState == RcvFailed || s.ReceiveState == RcvFinished)
        return;

    bool dataEvent = !cancel && message != PortMsgTimer && message != PortMsgStatus;
    bool timerEvent = message == PortMsgTimer && t == fd.MainTimer && fd.MainTimer > 0;
    int32_t eventTrigger = t;
    bool direct = false; // the state runs at once, without an event of its own
    bool cancelling = cancel;
    for (;;) {
        if (cancelling) {
            fd.Status = fsUserAbort;
            fd.LastError = ecCancelRequested;
            SetState(s, RcvFailed);
        } else if (!direct) {
            if (HandleStatusEvent(s, eventTrigger))
                return;
            if (InReadingGroup(s.ReceiveState)) {
                if (dataEvent) {
                    if (!CollectReceiveResponse(s))
                        return;
                } else if (timerEvent) {
                    ReadingTimeout(s);
                } else {
                    return;
                }
            }
        }
        Event ev;
        ev.timer = timerEvent;
        ev.cancel = cancel;
        if (!RunState(s, ev))
            return;
        cancelling = false;
        const uint8_t st = s.ReceiveState;
        if (st == RcvFinished || !fd.Running)
            return;
        if (RunsAtOnce(st)) {
            direct = true;
            timerEvent = false;
            continue;
        }
        if (WaitsForEvent(st) || !PortCharReady(port))
            return;
        // Received characters wait: the state runs again as for a data event.
        direct = false;
        dataEvent = true;
        timerEvent = false;
        eventTrigger = fd.DataTrigger;
    }
}

void StartReceiveSession(ReceiveSession& session)
{
    StartSession(session, PrepareReceive, ReceiveMachine);
}
