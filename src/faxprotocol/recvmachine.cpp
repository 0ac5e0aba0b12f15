/*
 * Takes incoming fax calls on one port, from modem set-up through ring, negotiation, page data and
 * hang-up, for modems of Class 1, 2 and 2.0. PrepareReceive readies the modem and sets Running;
 * port events then reach ReceiveMachine, which finds the session through the port's slot, gathers
 * a reply line or frame with CollectReceiveResponse and lets RunState act on it. A state usually
 * sends a command and sets ReceiveState to the state that handles the reply, so the order of the
 * commands is the protocol. Call data, modem data and the open page file live in the session, and
 * failures meet in RcvFailed, which cleans up.
 */
#include "faxprotocol/recvmachine.h"

#include <cstdio>
#include <string>

#include "platform/base/fxerrors.h"
#include "faxprotocol/class1.h"

namespace {

constexpr char DC2 = 0x12;
// In ticks of 55 ms: 54 ticks are 2970 ms, about three seconds.
constexpr int32_t kDcsWaitTicks = 54;
// Percentage of non-zero bytes at which a training check fails; TcfVerdict passes values below it.
constexpr uint16_t kTcfPassPercent = 10;

int32_t PortOf(const ReceiveSession& s) { return s.Fax->Port; }

void SetState(ReceiveSession& s, uint8_t state) { s.ReceiveState = state; }

void ArmMain(ReceiveSession& s, int32_t ticks) { PortArmTimer(PortOf(s), s.Fax->MainTimer, ticks, true); }
void StopMain(ReceiveSession& s) { PortArmTimer(PortOf(s), s.Fax->MainTimer, 0, false); }

// Cleanup is left to the RcvFailed state, which RunsAtOnce lists, so the loop in ReceiveMachine
// closes the file and hangs up before it waits for another event.
void Fail(ReceiveSession& s, int code)
{
    NotifyError(s, code);
    SetState(s, RcvFailed);
}

// The flag makes the new status go out with the next event. Code that sets Status alone, as
// WaitForCall does, asks for no notice.
void StatusChanged(ReceiveSession& s, uint16_t status)
{
    s.Fax->Status = status;
    s.Fax->StatusChanged = true;
}

bool SoftwareFlow(const ReceiveSession& s) { return (s.Fax->Options & foSoftwareFlow) != 0; }

// With software flow control the port sends XOFF at 6144 bytes held and XON again at 2048, so a
// slow disk does not overrun the input buffer. Without that option both throttle calls do nothing.
void ThrottleOn(ReceiveSession& s)
{
    if (SoftwareFlow(s))
        PortXonXoffOn(PortOf(s), 6144, 2048, xoThrottleInput);
}
void ThrottleOff(ReceiveSession& s)
{
    if (SoftwareFlow(s))
        PortXonXoffOff(PortOf(s));
}

bool IsClass1(const ReceiveSession& s) { return s.Fax->FaxClass == fcClass1; }

const std::string& C2(const ReceiveSession& s, Class2Slot slot) { return s.Modem->Class2Commands[slot]; }

// A Class 2 reply of a slot ("+FTSI", "+FPS", ...) at the start of the line.
bool ReplyIs(const ReceiveSession& s, Class2Slot slot)
{
    const std::string& r = C2(s, slot);
    // A slot may be empty, as in Class 1 where the command table is cleared. The empty test comes
    // first because any line starts with an empty string and would match.
    return !r.empty() && LineStartsWithResult(s.Modem->ReplyLine, r);
}

bool ReplyStarts(const ReceiveSession& s, const char* word) { return LineStartsWithResult(s.Modem->ReplyLine, word); }

// States whose input is read as reply lines or frames by CollectReceiveResponse and whose time-out
// goes to ReadingTimeout. The numbers are literal, so renumbering or adding a receive state means
// changing these ranges too; a state outside them is run without a line being collected first.
bool InReadingGroup(uint8_t st)
{
    return (st >= 2 && st <= 8) || (st >= 10 && st <= 12) || st == 15 || (st >= 18 && st <= 24) || st == 27 ||
           st == 28 || (st >= 30 && st <= 34);
}

// States that need no input: they act as soon as they are entered, in the same call of
// ReceiveMachine.
bool RunsAtOnce(uint8_t st)
{
    return st == RcvInit || st == RcvAnswer || st == RcvPageBegin || st == RcvC1ClosePage || st == RcvCallDone ||
           st == RcvFailed;
}

// After one of these states is set the machine returns even if characters are waiting, and the
// state runs with the next event.
bool WaitsForEvent(uint8_t st)
{
    return st == RcvC1Retry || st == RcvC1RetryTurn || st == RcvC1Tcf || st == RcvFinished;
}

// In these states a CONNECT announces a frame, so the bytes after it go to the frame collector and
// not into ReplyLine.
bool ReadsFrames(uint8_t st) { return st == RcvC1WaitDcs || st == RcvC1PostPage || st == RcvC1WaitDcn; }

// The remote identifier of a Class 2 reply, printable characters only.
std::string RemoteIdOf(std::string line)
{
    StripReplyPrefix(line);
    TrimStationId(line);
    // Cut after the prefix and the padding are gone, so that neither uses up the permitted length.
    // The loop below swaps unprintable bytes for blanks and keeps the length; its cast to unsigned
    // makes bytes from 0x80 up compare as large values where char is signed.
    line = CutText(line, kStationIdMax);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = ' ';
    return line;
}

// Closes the received file after its last page: it is complete on disk.
void FinishReceivedFile(ReceiveSession& s)
{
    // No page is closed here (closePage is false), so CloseReceivedPage must have run before.
    // FaxFile is cleared after the log notice, which may still need the name.
    CloseReceivedFile(s, false);
    NotifyLog(s, lcReceiveOk);
    s.Fax->FaxFile.clear();
}

// Algorithm of acceptance: true when the call goes on with a file open.
bool AcceptCall(ReceiveSession& s)
{
    FaxData& fd = *s.Fax;
    // Refusal path: abort the call, report, hang up, log a skip. No file has been created for this
    // call yet, so RcvFailed has none to close for it.
    if (!AskAccept(s)) {
        if (!IsClass1(s)) {
            // The call's abort: +FKS in Class 2.0, +FK in Class 2.
            PortPutString(PortOf(s), s.Fax->FaxClass == fcClass2_0 ? "AT+FKS\r" : "AT+FK\r");
            // The hang-up that follows flushes our output and what the modem
            // has not read yet: the refusal goes first, and the modem gets a
            // turnaround to take it.
            for (int i = 0; i < 100 && PortOutUsed(PortOf(s)) > 0; ++i)
                DelayMs(10);
            DelayMs(kTurnaroundDelayMs);
        }
        NotifyError(s, ecFileRejected);
        HangUpReceive(s);
        s.Fax->StatusChanged = true;
        NotifyLog(s, lcReceiveSkip);
        SetState(s, RcvFailed);
        return false;
    }
    // If the file was opened but its header could not be written, it stays open here and RcvFailed
    // closes it.
    if (!CreateReceivedFile(s)) {
        Fail(s, fd.LastError);
        return false;
    }
    NotifyLog(s, lcReceiveStart);
    // The file is open now, so the first page must not create another: BeginReceivedPage does that
    // for rpkNewFile. CreateReceivedFile left Page at 1, and it goes back to 0 because
    // RcvPageBegin adds one before the page starts.
    s.ReceivePageKind = rpkNextPage;
    fd.Page = 0;
    return true;
}

// Shared by the negotiation and by the wait for a page, since the modem may report session
// parameters in both. The main timer starts again because the call is making progress.
void SessionParams(ReceiveSession& s)
{
    ArmMain(s, s.Modem->ReplyTimeout);
    std::string params = s.Modem->ReplyLine;
    StripReplyPrefix(params);
    DecodeClass2Params(s, params);
    StatusChanged(s, fsGettingParams);
    s.Modem->ReplyLine.clear();
}

// The modem is set up: the line is idle until it rings, so no time-out runs.
void WaitForCall(ReceiveSession& s)
{
    StopMain(s);
    s.Fax->Status = fsWaitingForCall;
    SetState(s, RcvWaitRing);
}

// The reply lines around the frames the caller sends: each frame comes after
// a CONNECT and ends with an OK, and the caller may send several in a row, so
// the next one is asked for until the one marked last is in.  True once it is;
// the state then takes the next step.
bool LastFrameIn(ReceiveSession& s)
{
    ModemData& m = *s.Modem;
    // FinalFrame was set by CollectReceiveResponse when the frame was parsed, before this OK
    // arrived. It is cleared here so that the next exchange does not end on an old mark. Example:
    // CONNECT, a TSI frame, OK asks for another frame; CONNECT, a DCS frame marked last, OK
    // returns true.
    if (ReplyIsOk(m) && m.FinalFrame) {
        m.FinalFrame = false;
        return true;
    }
    if (ReplyIsOk(m))
        SendFrhCommand(s);
    else
        ExpectReply(s);
    return false;
}

// ---------------------------------------------------------------------------
// Training check: the bytes after CONNECT up to DLE ETX.

void TcfVerdict(ReceiveSession& s)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t n = fd.PageBytesDone;
    // No bytes at all count as 100 percent and fail. The division truncates: of 1800 bytes, 179
    // non-zero ones give 9 and pass, 180 give 10 and fail.
    const int64_t percent = n > 0 ? static_cast<int64_t>(m.TrainErrors) * 100 / n : 100;
    if (percent < kTcfPassPercent) {
        // Passed: the carrier is still to drop, so RcvC1TcfDone waits for NO CARRIER. A failed
        // check goes straight to asking for a transmit carrier, for the FTT frame.
        ExpectReply(s);
        SetState(s, RcvC1TcfDone);
    } else {
        SendFthCommand(s);
        SetState(s, RcvC1SendFtt);
    }
}

void RunTcf(ReceiveSession& s, bool timer)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    // ReplyTimer bounds the whole check, so a line that keeps delivering bytes without DLE ETX
    // cannot hold the machine here.
    while (PortCharReady(port) && !TickTimerExpired(m.ReplyTimer)) {
        char ch = 0;
        if (PortGetChar(port, ch) != 0)
            break;
        const auto c = static_cast<uint8_t>(ch);
        // TcfDle is kept in the session because DLE and the byte after it may arrive with
        // different events. DLE ETX ends the check; DLE with another byte counts as that one byte,
        // so DLE DLE adds one to the total and one to the errors.
        if (s.TcfDle) {
            s.TcfDle = false;
            if (c == ETX) {
                TcfVerdict(s);
                return;
            }
        } else if (c == DLE) {
            s.TcfDle = true;
            continue;
        }
        ++fd.PageBytesDone;
        // A training check consists of zeros, so a non-zero byte is a line error. The count stops
        // at 65535.
        if (c != 0 && m.TrainErrors < 0xFFFF)
            ++m.TrainErrors;
    }
    if (TickTimerExpired(m.ReplyTimer)) {
        Fail(s, ecFatalTimeout);
        return;
    }
    // The main timer ran out slightly before ReplyTimer did. It is set for what is left plus one
    // tick, so that its next event finds ReplyTimer expired.
    if (timer)
        ArmMain(s, TickTimeRemaining(m.ReplyTimer) + 1);
}

// ---------------------------------------------------------------------------
// States

void StateInit(ReceiveSession& s)
{
    // Clears what the previous call left behind, then sends the class command whose OK the next
    // state awaits. The session returns here after a finished or failed call unless it is to end,
    // so per-call fields added to it need a reset here as well.
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    PageFile& pf = s.Pages;
    pf.WriteCount = 0;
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
    pf.OpenFileName.clear();
    fd.RemoteID.clear();
    fd.PhoneNumber.clear();
    fd.FaxFile.clear();
    // With ConstantStatus the status is announced once and stays up between calls. Otherwise
    // StateWaitRing announces it when a call is about to be answered, and the end of the call
    // takes it back.
    if (s.ConstantStatus && !s.FirstStatusSent) {
        s.FirstStatusSent = true;
        NotifyStatus(s, true, false);
    }
    ThrottleOff(s);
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

void StateWaitRing(ReceiveSession& s)
{
    ModemData& m = *s.Modem;
    if (ReplyStarts(s, "RING")) {
        // Rings of one caller come a few seconds apart; after a longer pause
        // (the caller gave up) the count starts again.
        const uint32_t now = MsClock();
        // With AnswerOnRing at 2, rings at 0 and 6000 ms are answered, while rings at 0 and 9000
        // ms leave the count at 1. The unsigned difference stays right when the clock wraps: from
        // 0xFFFFF000 to 0x00000800 is 6144 ms. RingSeen keeps the first ring from being compared
        // with a time from an earlier call.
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
        // The caller gave up before being answered. That is no failure: the status changes and the
        // state goes on waiting.
        StatusChanged(s, fsNoConnect);
        m.ReplyLine.clear();
    } else if (ReplyIsConnect(m)) {
        // ATA has not been sent yet, so a CONNECT here means that the modem itself took the call
        // as a data call.
        Fail(s, ecFaxDataCall);
    } else if (ReplyStarts(s, "VOICE")) {
        Fail(s, ecFaxVoiceCall);
    } else {
        ExpectReply(s);
    }
}

void StateC2PageEnd(ReceiveSession& s)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    // Usual order in this state: the page status, then +FET, then OK. The first settles the page's
    // fate in the file, the second sets ReceivePageKind, and the OK acts on that kind.
    if (ReplyIs(s, c2PageStatusReply)) {
        StatusChanged(s, fsGettingPageEnd);
        std::string v = m.ReplyLine;
        StripReplyPrefix(v);
        // A report without a value is taken as '0', which drops the page. TruncateAtPage lowers
        // Page, so after a bad page 2 it is 1 and RcvPageBegin makes it 2 again.
        const char c = v.empty() ? '0' : v[0];
        // 1 MCF, 3 RTP, 5 PIP: the page is good; any other status drops it
        // and the sender may send it again under the same number.
        const int r = (c == '1' || c == '3' || c == '5') ? CloseReceivedPage(s) : TruncateAtPage(s);
        if (r != 0)
            Fail(s, r);
        else
            m.ReplyLine.clear();
    } else if (ReplyStarts(s, "+FET")) {
        StatusChanged(s, fsGettingDocEnd);
        std::string v = m.ReplyLine;
        StripReplyPrefix(v);
        // T.30 post-page messages; the procedure-interrupt forms (3..5) go
        // on like their plain ones, and an unknown one as a next page.
        switch (v.empty() ? ' ' : v[0]) {
        case '0': case '3': s.ReceivePageKind = rpkNextPage; break;
        case '1': case '4': s.ReceivePageKind = rpkNewFile; break;
        case '2': case '5': s.ReceivePageKind = rpkEndOfDocument; break;
        default: s.ReceivePageKind = rpkNextPage; break;
        }
        m.ReplyLine.clear();
    } else if (ReplyIsOk(m)) {
        // A page without a status report is kept as received: a page left
        // open would have no length and no count in the file.
        if (s.PageInProgress) {
            const int r = CloseReceivedPage(s);
            if (r != 0) {
                Fail(s, r);
                return;
            }
        }
        // AT+FDR goes out in both cases: it asks the modem for the next page or, after the last
        // one, lets it finish the session with the caller.
        SendCommand(s, "AT+FDR");
        if (s.ReceivePageKind == rpkEndOfDocument) {
            FinishReceivedFile(s);
            StatusChanged(s, fsGettingHangup);
            SetState(s, RcvC2Hangup);
        } else {
            if (s.ReceivePageKind == rpkNewFile) {
                // The document is complete; the next one gets a file of its own.
                FinishReceivedFile(s);
                // ReceivePageKind stays rpkNewFile, so the coming page start creates the next
                // file, and its first page gets number 1.
                fd.Page = 0;
            }
            SetState(s, RcvC2PageConnect);
        }
    } else if (LineIsError(m.ReplyLine)) {
        // CollectReceiveResponse lets an error line through in this state alone. The page is
        // dropped, which does nothing if it was already closed, and the modem is asked to go on.
        const int r = TruncateAtPage(s);
        if (r != 0) {
            Fail(s, r);
            return;
        }
        SendCommand(s, "AT+FDR");
        SetState(s, RcvC2PageConnect);
    } else {
        ExpectReply(s);
    }
}

// Runs the current state's handler.  False when the machine must return now
// (more page data will come with the next event).
bool RunState(ReceiveSession& s, bool timerEvent, bool cancel)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    // Handlers assume that ReplyLine holds the line just collected. ExpectReply in the else
    // branches leaves the state as it is, so unexpected lines are passed over until the awaited
    // one or a time-out comes.
    switch (s.ReceiveState) {
    case RcvInit: StateInit(s); break;
    case RcvClass1Ack:
        if (ReplyIsOk(m)) {
            // The speed changes after the OK has been read: switching earlier would lose a reply
            // still sent at the old rate.
            SwitchBaud(s, true);
            WaitForCall(s);
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case RcvClassAck:
        if (ReplyIsOk(m)) {
            SwitchBaud(s, true);
            SendCommand(s, C2(s, c2SessionParams) + "=1," + RateDigit(s) + ",0,2,0," + m.EcChar + ",0,0");
            // Class 2.0 takes two more steps, for flow control and for reporting; Class 2 goes
            // straight to the last acknowledgement.
            SetState(s, fd.FaxClass == fcClass2_0 ? RcvCapsAck : RcvSetupAck);
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case RcvCapsAck:
        if (ReplyIsOk(m)) {
            SendCommand(s, "AT+FLO=2");
            SetState(s, RcvFlowAck);
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case RcvFlowAck:
        if (ReplyIsOk(m)) {
            SendCommand(s, "AT+FNR=1,1,1,0");
            SetState(s, RcvSetupAck);
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case RcvSetupAck:
        if (ReplyIsOk(m)) {
            WaitForCall(s);
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case RcvWaitRing: StateWaitRing(s); break;
    case RcvAnswer:
        SendCommand(s, "ATA");
        ArmMain(s, m.DialWait);
        // ArmMain schedules an event, whereas ReplyTimer is a deadline that code can poll. Both
        // get DialWait, since answering takes longer than an ordinary reply.
        StartTickTimer(m.ReplyTimer, m.DialWait);
        StatusChanged(s, fsAnswering);
        SetState(s, IsClass1(s) ? RcvC1SendCsi : RcvC2Answer);
        break;
    case RcvC1SendCsi:
        // In Class 1, CONNECT means that the modem is ready to take a frame. CSI goes first; a
        // second CONNECT then asks for DIS, and the OK after DIS turns the line round to listen
        // for the caller's frames.
        if (ReplyIsConnect(m)) {
            SendCsiFrame(s);
            ExpectReply(s);
            SetState(s, RcvC1SendDis);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1SendDis:
        if (ReplyIsConnect(m)) {
            SendCapabilityFrame(s, true);
            ExpectReply(s);
        } else if (ReplyIsOk(m)) {
            DelayMs(kTurnaroundDelayMs);
            DelayMs(kTurnaroundDelayMs);
            SendFrhCommand(s);
            ArmMain(s, kDcsWaitTicks);
            SetState(s, RcvC1WaitDcs);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1WaitDcs:
        if (LastFrameIn(s)) {
            // On before the receive command, because the training bytes follow its CONNECT
            // directly.
            ThrottleOn(s);
            SendFrameCommand(s, "AT+FRM=" + m.SpeedString);
            StartTickTimer(m.ReplyTimer, m.ReplyTimeout);
            SetState(s, RcvC1TcfConnect);
        }
        break;
    case RcvC1Retry:
        // TryCount starts at 0 for a call: three time-outs make it 1, 2 and 3 and lead to a new
        // CSI and DIS, the fourth makes it 4 and ends the call.
        if (++m.TryCount > 3) {
            Fail(s, ecFatalTimeout);
        } else {
            SendCommand(s, "AT\r");
            SetState(s, RcvC1RetryTurn);
        }
        break;
    case RcvC1RetryTurn:
        // Runs with the next event, whatever the modem answered to the AT, and starts the
        // identification again from RcvC1SendCsi.
        SendFthCommand(s);
        SetState(s, RcvC1SendCsi);
        break;
    case RcvC1TcfConnect:
        if (ReplyIsConnect(m)) {
            // Counters and DLE state start afresh, as an earlier check in the same call may have
            // failed. PageBytesDone serves here as the number of training bytes; BeginReceivedPage
            // clears it again before the page.
            fd.PageBytesDone = 0;
            m.TrainErrors = 0;
            s.TcfDle = false;
            StartTickTimer(m.ReplyTimer, m.ReplyTimeout);
            ArmMain(s, m.ReplyTimeout);
            SetState(s, RcvC1Tcf);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1Tcf: RunTcf(s, timerEvent); break;
    case RcvC1SendFtt:
        if (ReplyIsConnect(m)) {
            SendCommandFrame(s, fcfFTT);
            // FTT asks the caller to train again at a lower speed. "24" is the 2400 bit/s carrier,
            // below which there is none, so the call fails there.
            if (m.SpeedString == "24")
                Fail(s, ecFaxTrainError);
            else
                ExpectReply(s);
        } else if (ReplyIsOk(m)) {
            SendFrhCommand(s);
            SetState(s, RcvC1WaitDcs);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1TcfDone:
        // The training carrier must be gone before the modem is told to send. Throttling is off
        // meanwhile, as commands and replies follow.
        if (ReplyIsNoCarrier(m)) {
            ThrottleOff(s);
            // The call is taken or refused before the confirmation goes out,
            // so that the page's receive command is never late and a refused
            // caller gets no confirmation.
            if (!AcceptCall(s))
                break;
            DelayMs(kFrameDelayMs);
            SendFthCommand(s);
            SetState(s, RcvC1SendCfr);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1SendCfr:
        // The same state is met twice: CONNECT takes the CFR frame, and the OK after it starts the
        // page receive command. Throttling is on from the first, ready for the page data.
        if (ReplyIsConnect(m)) {
            ThrottleOn(s);
            SendCommandFrame(s, fcfCFR);
            ExpectReply(s);
        } else if (ReplyIsOk(m)) {
            SendFrameCommand(s, "AT+FRM=" + PageModulation(m.SpeedString));
            SetState(s, RcvC1PageConnect);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1PageConnect:
        if (ReplyIsConnect(m)) {
            StatusChanged(s, fsGettingParams);
            SetState(s, RcvPageBegin);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC2Answer:
        if (ReplyIs(s, c2ConnectReply)) {
            ArmMain(s, m.ReplyTimeout);
            fd.Status = fsCallIsFax;
            m.ReplyLine.clear();
            SetState(s, RcvC2Negotiate);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC2Negotiate:
        if (ReplyIs(s, c2TsiReply)) {
            ArmMain(s, m.ReplyTimeout);
            // Taken before AcceptCall, which writes RemoteID into the new file's header.
            fd.RemoteID = RemoteIdOf(m.ReplyLine);
            m.ReplyLine.clear();
            StatusChanged(s, fsGotStationID);
            AcceptCall(s);
        } else if (ReplyIs(s, c2SessionParamsReply)) {
            SessionParams(s);
        } else if (ReplyIsOk(m)) {
            // Without an identifier reply before this OK, ReceivePageKind is still rpkNewFile, and
            // the file is then created at the page start.
            SendCommand(s, "AT+FDR");
            s.Fax->StatusChanged = true;
            ArmMain(s, m.ReplyTimeout);
            SetState(s, RcvC2PageConnect);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC2PageConnect:
        if (ReplyIs(s, c2SessionParamsReply)) {
            SessionParams(s);
        } else if (ReplyIsConnect(m)) {
            ThrottleOn(s);
            SetState(s, RcvPageBegin);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvPageBegin:
        // Page goes up before BeginReceivedPage, which relies on it and puts it back after
        // creating a file.
        ++fd.Page;
        if (BeginReceivedPage(s) != 0) {
            SetState(s, RcvFailed); // reported by the page start
            break;
        }
        s.ReceivePageKind = rpkNextPage;
        ArmMain(s, m.ReplyTimeout);
        // A Class 2 modem holds the page data until it gets DC2. It is sent after the page header
        // is on disk and the byte count is cleared, so the data cannot arrive ahead of them.
        if (!IsClass1(s))
            PortPutChar(port, DC2);
        StatusChanged(s, fsGettingPage);
        SetState(s, RcvPageData);
        break;
    case RcvPageData:
        if (timerEvent) {
            Fail(s, ecFatalTimeout);
            break;
        }
        // After a pass the machine returns: input left waiting brings the
        // next event, and status notices get their turn in between.
        if (!ReceivePageData(s))
            return false;
        // ReceivePageData also returns true when a write failed; the error has been reported by
        // then, so the state is set without Fail.
        if (fd.LastError != 0) {
            s.Fax->StatusChanged = true;
            SetState(s, RcvFailed);
            break;
        }
        // DLE ETX leaves LastByte at DLE; without this reset the next data byte would be read as
        // the second half of a pair.
        s.LastByte = 255;
        StatusChanged(s, fsGettingPage);
        ExpectReply(s);
        ThrottleOff(s);
        SetState(s, IsClass1(s) ? RcvC1PageEnd : RcvC2PageEnd);
        break;
    case RcvC1PageEnd:
        if (ReplyIsNoCarrier(m)) {
            SendFrhCommand(s);
            SetState(s, RcvC1PostPage);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1PostPage:
        if (LastFrameIn(s)) {
            // The lowest bit of the frame code is masked off before the comparison. A message
            // other than MPS means that no page follows in this file.
            m.MorePages = (m.LastFcf & 0xFE) == fcfRxMPS;
            StatusChanged(s, fsGettingPageEnd);
            SetState(s, RcvC1ClosePage);
        }
        break;
    case RcvC1ClosePage: {
        // The page is counted and its length written before MCF confirms it, so a page that cannot
        // be stored is not acknowledged to the caller.
        const int r = CloseReceivedPage(s);
        if (r != 0) {
            Fail(s, r);
            break;
        }
        SendFthCommand(s);
        StatusChanged(s, fsGettingDocEnd);
        SetState(s, RcvC1SendMcf);
        break;
    }
    case RcvC1SendMcf:
        if (ReplyIsConnect(m)) {
            SendCommandFrame(s, fcfMCF);
            ExpectReply(s);
        } else if (ReplyIsOk(m) && m.MorePages) {
            SendFrameCommand(s, "AT+FRM=" + PageModulation(m.SpeedString));
            s.ReceivePageKind = rpkNextPage;
            SetState(s, RcvC1PageConnect);
        } else if (ReplyIsOk(m)) {
            DelayMs(kTurnaroundDelayMs);
            SendFrhCommand(s);
            FinishReceivedFile(s);
            StatusChanged(s, fsGettingHangup);
            SetState(s, RcvC1WaitDcn);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC1WaitDcn:
        if (LastFrameIn(s)) {
            SendCommand(s, "ATH");
            SetState(s, RcvC1HangupAck);
        }
        break;
    case RcvC1HangupAck:
        if (ReplyIsOk(m)) {
            StatusChanged(s, fsGotHangupCode);
            SetState(s, RcvCallDone);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvC2PageEnd: StateC2PageEnd(s); break;
    case RcvC2Hangup:
        // The hang-up report does not end the state: its code is kept, and the OK that follows
        // leads to RcvCallDone.
        if (ReplyIsHangup(m)) {
            m.HangupCode = ParseHangupCode(m);
            StatusChanged(s, fsGotHangupCode);
            m.ReplyLine.clear();
        } else if (ReplyStarts(s, "+FET")) {
            StatusChanged(s, fsGettingHangup);
            m.ReplyLine.clear();
        } else if (ReplyIsOk(m)) {
            SetState(s, RcvCallDone);
        } else {
            ExpectReply(s);
        }
        break;
    case RcvCallDone:
        SwitchBaud(s, false);
        // Only a call that ended well comes here.
        fd.LastError = 0;
        if (s.OneFax) {
            SetState(s, RcvFinished);
            EndSession(s);
            // Makes the next PrepareReceive send the initialisation strings again.
            m.Initialised = false;
        } else {
            if (!s.ConstantStatus) {
                NotifyStatus(s, false, true);
                s.FirstStatusSent = false;
            }
            SetState(s, RcvInit);
        }
        break;
    case RcvFailed:
        if (s.Pages.DataFile) {
            // A page in progress is closed as it stands, so the file stays readable with the data
            // received so far. This comes before the hang-up, whose delays would otherwise leave
            // the file unfinished for longer.
            CloseReceivedFile(s, true);
            NotifyLog(s, lcReceiveFail);
        }
        s.PageInProgress = false;
        HangUpReceive(s);
        if ((s.FirstStatusSent && !s.ConstantStatus) || cancel) {
            NotifyStatus(s, false, true);
            s.FirstStatusSent = false;
        }
        // A cancel ends the session even without foExitOnError; other failures return to waiting
        // for calls.
        if ((fd.Options & foExitOnError) || cancel) {
            SetState(s, RcvFinished);
            EndSession(s);
            m.Initialised = false;
        } else {
            SetState(s, RcvInit);
        }
        break;
    default: break;
    }
    return true;
}

// A time-out in a reading state: the state to go on in.
void ReadingTimeout(ReceiveSession& s)
{
    switch (s.ReceiveState) {
    case RcvC1SendCsi:
        // Zero means that the call has just been answered and no fax carrier came up, which is
        // fatal. Later the count shows that a repeat is under way, and another try is allowed.
        if (s.Modem->TryCount != 0)
            SetState(s, RcvC1Retry);
        else
            Fail(s, ecFatalTimeout);
        break;
    case RcvC1WaitDcs: SetState(s, RcvC1Retry); break;
    // The pages are stored and confirmed by now, so a caller that leaves without DCN still counts
    // as a good call.
    case RcvC1WaitDcn: SetState(s, RcvCallDone); break;
    default: Fail(s, ecFatalTimeout); break;
    }
}

} // namespace

// Returns true when the current state has something to act on: a complete line in ReplyLine, or
// RcvFailed set here. False means that the input ran out first; the partial line or frame stays in
// the session for the next event.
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
            // A disconnect from the caller is expected in RcvC1WaitDcn, where the error is wiped
            // and the OK line ends the state. In other states it breaks off the call.
            if (r == ecCancelRequested) {
                if (s.ReceiveState == RcvC1WaitDcn) {
                    s.Fax->LastError = 0; // the call is over normally
                } else {
                    Fail(s, ecCancelRequested);
                    return true;
                }
            }
            // The caller wants to train again: listening for frames starts over, with the
            // turnaround delay first.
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
        // Modems put CR LF before a reply as well, so "\r\nOK\r\n" gives an empty line, which is
        // skipped, and then "OK".
        if (m.ReplyLine.empty())
            continue;
        // Errors and hang-up reports are dealt with here for the states at large; the two exempted
        // states handle theirs themselves.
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
        // The line must survive while its state runs, so it is marked as done and cleared when the
        // next character comes.
        s.LineDone = true;
        return true;
    }
    return false;
}

// The cast requires a session made as a ReceiveSession. A return without Running set leaves the
// session unprepared, with the error already reported.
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

    bool old = false;
    // The port is marked busy during the commands, so the failure exits below go through finish,
    // which puts the earlier setting back. It also drains the input, so that late replies are not
    // taken for answers to the machine's first command.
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
        // Steps down to the fastest table row not above DesiredBPS, stopping at row 1 even if that
        // is still faster.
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
        // The cut at 35 keeps one place free, so the closing quote fits within 36 characters
        // however long the identifier is.
        std::string id = CutText(C2(s, c2LocalId) + "=", 15);
        id = CutText(id + "\"" + fd.StationID, 35);
        id = CutText(id + "\"", 36);
        if (!ModemCommand(s, id))
            return finish(false);
        if (!ModemCommand(s, std::string("AT+FAA=") + m.FaxAndDataChar))
            return finish(false);
    }
    // Set last: ReceiveMachine's loop stops after one state while it is false.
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
    // A cancel applies whatever trigger it carries; other messages must belong to this session,
    // and a negative result means that they do not.
    const int32_t t = cancel ? 0 : SessionTriggerOf(fd, message, trigger);
    if (t < 0)
        return;
    if (s.ReceiveState == RcvFailed || s.ReceiveState == RcvFinished)
        return;

    bool dataEvent = !cancel && message != PortMsgTimer && message != PortMsgStatus;
    // Other timers on the port are not time-outs of the call, and a MainTimer that is not positive
    // matches nothing.
    bool timerEvent = message == PortMsgTimer && t == fd.MainTimer && fd.MainTimer > 0;
    int32_t eventTrigger = t;
    bool direct = false; // the state runs at once, without an event of its own
    bool cancelling = cancel;
    for (;;) {
        // Done in the first pass alone. The cancel flag itself stays set and reaches RcvFailed,
        // which then ends the session.
        if (cancelling) {
            fd.Status = fsUserAbort;
            fd.LastError = ecCancelRequested;
            SetState(s, RcvFailed);
        } else if (!direct) {
            if (HandleStatusEvent(s, eventTrigger))
                return;
            // For a reading state, data must complete a line before the state runs, a time-out
            // chooses the state to go on in, and other events are ignored.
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
        if (!RunState(s, timerEvent, cancel))
            return;
        cancelling = false;
        const uint8_t st = s.ReceiveState;
        if (st == RcvFinished || !fd.Running)
            return;
        // Example: the last needed RING sets RcvAnswer, which runs in the next pass without input,
        // sends ATA and moves on to a state that waits. The timer flag is cleared so that one
        // time-out is not applied to two states.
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

// PrepareReceive and ReceiveMachine belong together: the first leaves ReceiveState at RcvInit,
// where the second begins.
void StartReceiveSession(ReceiveSession& session) { StartSession(session, PrepareReceive, ReceiveMachine); }
