// The send machine's entry: the dispatcher's event is classified, a reading
// state's input goes through the response reader, and the switch calls the
// current state's function (sendstates.cpp, sendclass1.cpp, sendclass2.cpp);
// then the machine goes on by the state it has reached.

#include "faxprotocol/send/sendmachine.h"

#include "faxprotocol/class1.h"
#include "faxprotocol/send/sendstates.h"
#include "platform/base/fxerrors.h"

using namespace sendstate;

namespace {

// The states that work on modem reply lines: input goes through the
// response reader, and the state acts only on a complete line.
bool IsReadingState(uint8_t st)
{
    // The ranges follow the order of SendStateCode, so a state added inside one becomes a reading
    // state with no change here. SndC2PageEnd, for one, sits between SndC1HangupAck and
    // SndC2SendFet and belongs to neither range. Each state is either a reading state or listed in
    // RunsAtOnce or Waits, and none is in two of these; a new state needs a place in one of them.
    return (st >= SndClass1Ack && st <= SndParamsAck) || (st >= SndC1Answer && st <= SndC2Negotiate) ||
           st == SndC1PageAck || (st >= SndC1SendPostPage && st <= SndC1HangupAck) ||
           (st >= SndC2SendFet && st <= SndC2Retransmit) || st == SndC20PageStatus ||
           (st >= SndC1FailAbort && st <= SndC1FailDcnAck);
}

// The states of the DCN that ends a failed call: they take every reply as
// it comes, and their time-outs go on to the hang-up.
bool EndsFailedCall(uint8_t st)
{
    return st >= SndC1FailAbort && st <= SndC1FailDcnAck;
}

// The states that run at once after the state that led to them.
bool RunsAtOnce(uint8_t st)
{
    switch (st) {
    case SndNextFax:
    case SndPrepareFax:
    case SndDial:
    case SndPageHeader:
    case SndOpenCover:
    case SndPageBegin:
    case SndC1PostPageTurn:
    case SndC2PageEnd:
    case SndC2NextPage:
    case SndFaxDone:
    case SndNoMoreFaxes:
    case SndFailed: return true;
    default: return false;
    }
}

// The states that wait for an event of their own; every other state runs
// again at once while received characters wait.
bool Waits(uint8_t st)
{
    switch (st) {
    case SndRedialWait:
    case SndWaitXon:
    case SndWaitOutRoom:
    case SndTextCover:
    case SndPageData:
    case SndPageDrain:
    // SndFinished counts as waiting so that SendMachine's loop ends with the session. Without it,
    // characters left in the input buffer would keep the loop spinning, because RunState does
    // nothing in this state and so nobody reads them.
    case SndFinished: return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// The response reader of the reading states.

bool CollectSendResponse(SendSession& s, Event& ev)
{
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    // True means the caller goes on to RunState, false that the input ran out first. Only a
    // complete text line sets ev.line; a true from the frame path leaves it false, so RunState
    // then calls no reading state.
    ev.line = false;
    while (PortCharReady(port)) {
        char ch = 0;
        if (PortGetChar(port, ch) != 0)
            break;
        const auto c = static_cast<uint8_t>(ch);
        if (s.InFrame) {
            // The CONNECT line is cleared only when the first frame byte arrives, because the
            // state that runs after the CONNECT still finds it in ReplyLine.
            if (s.FrameFresh) {
                m.ReplyLine.clear();
                m.FrameDle = false;
                s.FrameFresh = false;
            }
            if (CollectFrameByte(m, c) && FrameArrived(s))
                return true;
            continue;
        }
        // Characters beyond the limit are dropped, but the search for CR LF goes on, so an
        // overlong line still ends where the modem ended it.
        if (m.ReplyLine.size() < kReplyLineMax)
            m.ReplyLine += ch;
        if (!MatchStep(m.LineMatch, ch, "\r\n"))
            continue;
        TrimControls(m.ReplyLine);
        // Modems put a CR LF in front of a reply as well as behind it; the empty line this makes
        // is no reply.
        if (m.ReplyLine.empty())
            continue;
        ev.line = true;
        const uint8_t st = s.SendState;
        if (EndsFailedCall(st)) {
            // Any reply is the state's to judge.
        } else if (ReplyIsError(m) && st != SndC1SendPostPage && st != SndC1PageResponse && st != SndC20PageStatus) {
            // ERROR fails the call except in the three states named above, which get the line
            // themselves. SndC20PageStatus, for example, answers it with "AT+FPS?" and goes on to
            // a retransmission.
            Fail(s, ecFaxBadModemResult);
        } else if (ReplyIsHangup(m) && st != SndC2PageStatus && st != SndC20PageStatus) {
            // The two page status states are left out because they note the hang-up code
            // themselves and wait for the OK, where the code decides whether the page was
            // confirmed.
            m.HangupCode = ParseHangupCode(m);
            Fail(s, ecFaxBadModemResult);
        } else if (s.FrameExpected && ReplyIsConnect(m)) {
            // The frame's bytes follow the CONNECT.
            s.InFrame = true;
            s.FrameFresh = true;
        }
        return true;
    }
    return false;
}

void RunState(SendSession& s, const Event& ev)
{
    // Triggers that bring no complete line stop here. A time-out that has already moved the
    // machine to a non-reading state, such as SndFaxDone, passes and runs that state in the same
    // step.
    if (IsReadingState(s.SendState) && !ev.line)
        return;
    switch (s.SendState) {
    case SndNextFax: StateNextFax(s, ev); break;
    case SndPrepareFax: StatePrepareFax(s, ev); break;
    case SndClass1Ack:
    case SndClassAck:
    case SndLocalIdAck:
    case SndFlowAck:
    case SndSetupAck:
    case SndParamsAck: StateSetupAck(s, ev); break;
    case SndDial: StateDial(s, ev); break;
    case SndRedialWait: StateRedialWait(s, ev); break;
    case SndC1Answer: StateC1Answer(s, ev); break;
    case SndC1SendTsi: StateC1SendTsi(s, ev); break;
    case SndC1SendDcs: StateC1SendDcs(s, ev); break;
    case SndC1DcsAck: StateC1DcsAck(s, ev); break;
    case SndC1SendTcf: StateC1SendTcf(s, ev); break;
    case SndC1TcfAck: StateC1TcfAck(s, ev); break;
    case SndC1TrainResult: StateC1TrainResult(s, ev); break;
    case SndC1PageConnect: StateC1PageConnect(s, ev); break;
    case SndC2Answer: StateC2Answer(s, ev); break;
    case SndC2Negotiate: StateC2Negotiate(s, ev); break;
    case SndWaitXon: StateWaitXon(s, ev); break;
    case SndWaitOutRoom: StateWaitOutRoom(s, ev); break;
    case SndPageHeader: StatePageHeader(s, ev); break;
    case SndOpenCover: StateOpenCover(s, ev); break;
    case SndTextCover: StateTextCover(s, ev); break;
    case SndPageBegin: StatePageBegin(s, ev); break;
    case SndPageData: StatePageData(s, ev); break;
    case SndPageDrain: StatePageDrain(s, ev); break;
    case SndC1PageAck: StateC1PageAck(s, ev); break;
    case SndC1PostPageTurn: StateC1PostPageTurn(s, ev); break;
    case SndC1SendPostPage: StateC1SendPostPage(s, ev); break;
    case SndC1PostPageAck: StateC1PostPageAck(s, ev); break;
    case SndC1PageResponse: StateC1PageResponse(s, ev); break;
    case SndC1SendDcn: StateC1SendDcn(s, ev); break;
    case SndC1DcnAck: StateC1DcnAck(s, ev); break;
    case SndC1HangupAck: StateC1HangupAck(s, ev); break;
    case SndC2PageEnd: StateC2PageEnd(s, ev); break;
    case SndC2SendFet: StateC2SendFet(s, ev); break;
    case SndC2PageStatus: StateC2PageStatus(s, ev); break;
    case SndC2Retransmit: StateC2Retransmit(s, ev); break;
    case SndC2NextPage: StateC2NextPage(s, ev); break;
    case SndC20PageStatus: StateC20PageStatus(s, ev); break;
    case SndFaxDone: StateFaxDone(s, ev); break;
    case SndNoMoreFaxes: StateNoMoreFaxes(s, ev); break;
    case SndFailed: StateFailed(s, ev); break;
    case SndC1FailAbort: StateC1FailAbort(s, ev); break;
    case SndC1FailDcn: StateC1FailDcn(s, ev); break;
    case SndC1FailDcnAck: StateC1FailDcnAck(s, ev); break;
    default: break; // SndC1PostPageAckAlt: no state leads to it; SndFinished
    }
}

} // namespace

void PrepareSend(FaxSession& session)
{
    auto& s = static_cast<SendSession&>(session);
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = fd.Port;
    // The blank stands for no page read yet: NextPageOrFile reports a mixed resolution only when
    // the previous value is not a blank.
    m.ResolutionChar = ' ';
    s.Pages.FileHeaderImage.fill(0);
    s.SendState = SndNextFax;
    s.FaxesSent = 0;
    s.InFrame = s.FrameExpected = false;
    SetStatus(s, fsInitializingModem);
    fd.LastError = 0;
    NotifyStatus(s, true, false);
    fd.PageBytesDone = 0;
    fd.Page = 1;
    fd.PageLength = 0;
    fd.RemoteID.clear();
    fd.FaxFile.clear();
    fd.CoverFile.clear();
    fd.PhoneNumber.clear();
    fd.CoverPages = 0;
    fd.DialCount = 0;
    PortSetBaud(port, 19200);
    PortSetDtrRts(port, true, true);
    // Whatever paced the port before, this session starts unpaced.
    if (!PortHasModemLines(port))
        PortXonXoffOff(port);
    m.XonXoffUse = xuNone;
    if (fd.FaxClass == fcUnknown)
        fd.FaxClass = fcDetect;
    // A failure here or in the initialisation below returns before Running is set, with the error
    // passed to NotifyError.
    if (fd.FaxClass == fcDetect && DetectFaxClass(s, fcDetect) == fcUnknown) {
        NotifyError(s, ecFaxBadModemResult);
        return;
    }
    // Initialised lives in the modem data, so a later session start with the same data skips both
    // strings. ModemInit, when there is one, goes out before InitString, so InitString has the
    // last word on settings both of them touch.
    if (!m.Initialised) {
        if ((!m.ModemInit.empty() && !ModemCommand(s, m.ModemInit)) || !ModemCommand(s, m.InitString)) {
            NotifyError(s, ecFaxBadModemResult);
            return;
        }
        m.Initialised = true;
    }
    if (fd.FaxClass == fcClass2 || fd.FaxClass == fcClass2_0)
        BuildClass2Commands(s, fd.FaxClass == fcClass2_0);
    else
        m.Class2Commands = {};
    SwitchBaud(s, true);
    if (fd.FaxClass == fcClass1)
        QueryClass1Speeds(s, true);
    fd.Running = true;
}

void SendMachine(uintptr_t /*value*/, uint16_t message, int32_t trigger, uint32_t data)
{
    // The port number is the upper half of data: 0x00030000 means port 3.
    const int32_t port = static_cast<int32_t>(data >> 16);
    SendSession* sp = SendSessionOfPort(port);
    if (!sp)
        return;
    SendSession& s = *sp;
    FaxData& fd = *s.Fax;
    int32_t trig = SessionTriggerOf(fd, message, trigger);
    // Zero is no SendStateCode, so a session that was never prepared takes no events; neither does
    // one that has failed or finished.
    if (trig < 0 || s.SendState == SndFailed || s.SendState == SndFinished || s.SendState == 0)
        return;
    const bool cancel = message == FXM_CANCEL;
    for (;;) {
        // Each pass classifies the trigger anew, since trig is replaced below when one event
        // carries the machine through several states.
        Event ev;
        ev.cancel = cancel;
        if (trig == fd.DataTrigger)
            ev.kind = Ev::Data;
        else if (trig == fd.MainTimer)
            ev.kind = Ev::Timer;
        else if (trig == fd.OutFreeTrigger)
            ev.kind = Ev::OutFree;
        else if (trig == fd.OutUsedTrigger)
            ev.kind = Ev::Drained;

        if (cancel) {
            SetStatus(s, fsUserAbort);
            fd.LastError = ecCancelRequested;
            // A cancel skips the status handling and the response reader, and RunState runs
            // StateFailed in this same pass whatever state the machine was in.
            s.SendState = SndFailed;
        } else {
            if (HandleStatusEvent(s, trig))
                return;
            if (IsReadingState(s.SendState)) {
                if (ev.kind == Ev::Data) {
                    if (!CollectSendResponse(s, ev))
                        return;
                } else if (ev.kind == Ev::Timer) {
                    if (s.SendState == SndC1PageResponse) {
                        s.InFrame = s.FrameExpected = false;
                        // Any character sent to a Class 1 modem ends its pending receive command.
                        // The machine then goes back to SndC1PostPageTurn instead of failing the
                        // call.
                        PortPutChar(port, ' ');
                        s.SendState = SndC1PostPageTurn;
                    } else if (s.SendState == SndC1HangupAck) {
                        // By this state only the modem's answer to the hang-up is missing, so the
                        // time-out hangs up once more and the fax still counts as done.
                        HangUpSend(s);
                        s.SendState = SndFaxDone;
                    } else if (EndsFailedCall(s.SendState)) {
                        s.SendState = SndFailed;
                    } else {
                        Fail(s, ecFatalTimeout);
                    }
                }
            }
        }
        RunState(s, ev);

        const uint8_t st = s.SendState;
        if (Waits(st))
            return;
        if (RunsAtOnce(st)) {
            // The next state runs as if on data. If the old trigger were kept, a timer that led
            // here would be taken for a time-out of the following state as well.
            trig = fd.DataTrigger;
            if (cancel && st != SndFailed)
                return;
            continue;
        }
        // What remains are the reading states. They go round again only while characters are
        // waiting, so several replies that arrived together are worked off within one event, and
        // an empty buffer gives control back to the dispatcher.
        if (!PortCharReady(port))
            return;
        trig = fd.DataTrigger;
        if (cancel)
            return;
    }
}

void StartSendSession(SendSession& session)
{
    StartSession(session, PrepareSend, SendMachine);
}
