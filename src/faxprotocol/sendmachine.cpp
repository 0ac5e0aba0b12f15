/*
 * Drives one port through a queue of faxes as a state machine fed by port messages. SendMachine
 * turns a trigger into an Event; in the reading states CollectSendResponse first gathers the
 * modem's reply into ReplyLine or an HDLC frame, and RunState then carries out one step and picks
 * the next SendState. The loop goes on while the new state needs no event or input is still
 * waiting, and otherwise returns until the next trigger. Fail only records the error and sets
 * SndFailed; the clean-up follows when RunState next runs. PrepareSend must have readied the modem
 * and reset the session before the first message is handled.
 */
#include "faxprotocol/sendmachine.h"

#include <cctype>
#include <cstring>

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faxprotocol/class1.h"

namespace {

// Names the trigger behind a pass of the machine. Drained stands for OutUsedTrigger, which ArmRoom
// also sets at BufferMinimum, so in SndPageData it means "room again" and not "buffer empty";
// after AwaitDrain the level is 0 and it does mean empty.
enum class Ev { Data, Timer, OutFree, Drained, Other };

struct Event {
    Ev kind = Ev::Other;
    bool line = false; // a complete reply line waits in ReplyLine
};

// The tests are ranges over the numeric order of the SendState values, so a state inserted or
// moved in that enumeration can silently gain or lose membership. A member gets its input through
// CollectSendResponse, and a timer event in it counts as a missing reply.
bool IsReadingState(uint8_t st)
{
    return (st >= SndClass1Ack && st <= SndParamsAck) || (st >= SndC1Answer && st <= SndC2Negotiate) ||
           st == SndC1PageAck || (st >= SndC1SendPostPage && st <= SndC1HangupAck) ||
           (st >= SndC2SendFet && st <= SndC2Retransmit) || st == SndC20PageStatus;
}

// These states act without looking at the event, so SendMachine runs them in the same call that
// entered them. A state that breaks out until an event comes must not be listed here, or the loop
// would spin on it.
bool RunsAtOnce(uint8_t st)
{
    switch (st) {
    case SndNextFax: case SndPrepareFax: case SndDial: case SndPageHeader: case SndOpenCover: case SndPageBegin:
    case SndC1PostPageTurn: case SndC2PageEnd: case SndC2NextPage: case SndFaxDone: case SndNoMoreFaxes:
    case SndFailed:
        return true;
    default:
        return false;
    }
}

// In these states SendMachine returns even when characters are waiting in the port, because the
// next step hangs on a timer or buffer trigger. A state in neither this list nor RunsAtOnce goes
// on as long as input is ready.
bool Waits(uint8_t st)
{
    switch (st) {
    case SndRedialWait: case SndWaitXon: case SndWaitOutRoom: case SndTextCover: case SndPageData:
    case SndPageDrain: case SndFinished:
        return true;
    default:
        return false;
    }
}

int32_t PortOf(const SendSession& s) { return s.Fax->Port; }
bool SoftwareFlow(const SendSession& s) { return (s.Fax->Options & foSoftwareFlow) != 0; }
bool Class1(const SendSession& s) { return s.Fax->FaxClass == fcClass1; }
bool Class20(const SendSession& s) { return s.Fax->FaxClass == fcClass2_0; }

// A result at the start of the line, whatever follows it ("NO DIALTONE").
bool LineBegins(const std::string& line, const char* prefix)
{
    // Leading blanks and control characters are skipped. On a blank line i ends at the line's
    // size, which compare accepts as a position, and a prefix with text in it then does not match.
    std::size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ')
        ++i;
    return line.compare(i, std::strlen(prefix), prefix) == 0;
}

bool ReplyIs(const ModemData& m, int slot)
{
    const std::string& r = m.Class2Commands[static_cast<std::size_t>(slot)];
    // An empty slot has to be ruled out first: PrepareSend empties the whole table for Class 1,
    // and an empty expected result must not count as a match.
    return !r.empty() && LineStartsWithResult(m.ReplyLine, r);
}

void Fail(SendSession& s, int code)
{
    // The state is set after the error has been reported, and a caller has to leave its step at
    // once, since a later assignment to SendState would cancel the failure.
    NotifyError(s, code);
    s.SendState = SndFailed;
}

void Command(SendSession& s, const std::string& text)
{
    // A CONNECT that answers this command invites data or announces a page. With FrameExpected
    // left set from an earlier receive, CollectSendResponse would take what follows it for an HDLC
    // frame.
    s.FrameExpected = false;
    SendCommand(s, text);
}

void FrameCommand(SendSession& s, const std::string& text)
{
    s.FrameExpected = false;
    SendFrameCommand(s, text);
}

void Frh(SendSession& s)
{
    // The receive command is the one whose CONNECT is followed by a frame, so the flag is raised
    // here and makes CollectSendResponse switch to collecting bytes.
    SendFrhCommand(s);
    s.FrameExpected = true;
}

void Fth(SendSession& s)
{
    s.FrameExpected = false;
    SendFthCommand(s);
}

void ArmMain(SendSession& s, int32_t ticks) { PortArmTimer(PortOf(s), s.Fax->MainTimer, ticks, true); }
void ArmOutFree(SendSession& s) { PortArmStatusTrigger(PortOf(s), s.Fax->OutFreeTrigger, 4096, true); }
void ArmDrained(SendSession& s) { PortArmStatusTrigger(PortOf(s), s.Fax->OutUsedTrigger, 0, true); }

// The next page-data event: once the buffer is down to its minimum when it
// holds more than that, else once 4096 bytes are free.  (An out-free trigger
// alone would fire again at once while the buffer is above its minimum, and
// the machine would spin until it drained.)
void ArmRoom(SendSession& s)
{
    const int32_t port = PortOf(s);
    // One trigger is disarmed as the other is armed, so a single event brings the next block. With
    // a minimum of 1000 and 3000 bytes queued, the machine sleeps until 1000 are left; with 800
    // queued it waits for 4096 free bytes instead.
    if (PortOutUsed(port) > s.BufferMinimum) {
        PortArmStatusTrigger(port, s.Fax->OutFreeTrigger, 4096, false);
        PortArmStatusTrigger(port, s.Fax->OutUsedTrigger, s.BufferMinimum, true);
    } else {
        PortArmStatusTrigger(port, s.Fax->OutUsedTrigger, 0, false);
        ArmOutFree(s);
    }
}

// The last bytes of a page or cover are queued: the page ends once the port
// has sent them all.
void AwaitDrain(SendSession& s)
{
    // If the port stops sending, this timer ends the wait in SndPageDrain with ecFatalTimeout. The
    // state is set last, once both of its possible events are armed.
    ArmMain(s, s.Modem->TransmitTimeout);
    ArmDrained(s);
    s.SendState = SndPageDrain;
}

void Changed(SendSession& s) { s.Fax->StatusChanged = true; }
void SetStatus(SendSession& s, uint16_t status) { s.Fax->Status = status; }

// The result is a character because it goes straight into the Class 2 capabilities command and is
// compared with ResolutionChar.
char PageResolution(const PageFile& p) { return (PageHeaderFlags(p) & pfFine) ? '1' : '0'; }

// The fine flag of every page of the open fax file (and of an FXI cover's
// page) must agree: a fax is never sent with pages the call cannot carry.
// 0, ecFaxMixedResolution, or the result of a failed read.
int CheckOneResolution(SendSession& s)
{
    FaxData& fd = *s.Fax;
    PageFile& pf = s.Pages;
    // -1 means that no page has been seen yet, so the first page sets the value the others are
    // compared with. It stays -1 for a cover sent alone, which skips the cover check below.
    int fine = -1;
    if (!fd.FaxFile.empty() && pf.DataFile) {
        const int count = FileHeaderPageCount(pf);
        for (int p = 1; p <= count; ++p) {
            int r = SeekSessionPage(s, p);
            if (r == 0)
                r = ReadSessionPageHeader(s);
            if (r != 0)
                return r;
            const int f = PageResolution(pf) == '1';
            if (fine >= 0 && f != fine)
                return ecFaxMixedResolution;
            fine = f;
        }
        // The walk has moved the file position and replaced the header held in s.Pages. Both are
        // brought back to the current page, because the later steps read the flags and length from
        // that header.
        int r = SeekSessionPage(s, fd.Page);
        if (r == 0)
            r = ReadSessionPageHeader(s);
        if (r != 0)
            return r;
    }
    // The cover's header is read through a separate file handle, so the open fax file keeps its
    // position. A cover that cannot be opened or parsed is passed over here; OpenCover deals with
    // it when the cover is needed.
    if (pf.FxiCover && !fd.CoverFile.empty() && fine >= 0) {
        std::FILE* f = std::fopen(fd.CoverFile.c_str(), "rb");
        if (f) {
            uint8_t head[kFxiFileHeaderSize];
            uint8_t page[kFxiPageHeaderSize];
            FxiFileHeader h;
            if (std::fread(head, 1, sizeof head, f) == sizeof head && h.Parse(head) &&
                std::fseek(f, static_cast<long>(h.FirstPageOffset), SEEK_SET) == 0 &&
                std::fread(page, 1, sizeof page, f) == sizeof page) {
                FxiPageHeader ph;
                ph.Parse(page);
                if (static_cast<int>(ph.Fine()) != fine) {
                    std::fclose(f);
                    return ecFaxMixedResolution;
                }
            }
            std::fclose(f);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The response reader of the reading states.

bool FrameArrived(SendSession& s)
{
    // Runs at the last byte of a frame. Both reader flags are dropped first, so the modem's next
    // characters are read as a text line again, such as the OK that closes the frame.
    ModemData& m = *s.Modem;
    s.InFrame = false;
    s.FrameExpected = false;
    bool retrain = false;
    bool final = false;
    const int r = ParseHdlcFrame(s, retrain, final);
    // Kept for the state that sees the following OK: after a final frame the line is turned round
    // and we send, otherwise Frh asks for the next frame.
    m.FinalFrame = final;
    TrimControls(s.Fax->RemoteID); // an id field comes padded with blanks
    // These two results end the call. Another non-zero result does not, and the state goes on
    // waiting for a usable frame or its timer.
    if (r == ecCancelRequested || r == ecFaxBadMachine) {
        Fail(s, r);
        return true;
    }
    // The receiver refused the training or the page: the speed goes down one step and the page
    // starts again from its top. When no lower speed is left, the call fails.
    if (retrain) {
        if (!StepDownSpeed(s)) {
            Fail(s, ecFaxTrainError);
            return true;
        }
        const int rr = RewindCurrentPage(s);
        if (rr != 0) {
            Fail(s, ReportedCode(rr));
            return true;
        }
        // The final mark belongs to the frame just handled and must not steer a later OK. An OK
        // still to come for that frame does no harm in SndC1SendDcs, which waits for the CONNECT
        // of the Fth sent here.
        m.FinalFrame = false;
        Fth(s);
        s.SendState = SndC1SendDcs;
    }
    return false;
}

// Reads until there is something to act on. True means a complete line or a failure, false that
// the port ran empty; the partial line or frame then stays in the session and the next data event
// carries on with it.
bool CollectSendResponse(SendSession& s, Event& ev)
{
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    ev.line = false;
    while (PortCharReady(port)) {
        char ch = 0;
        if (PortGetChar(port, ch) != 0)
            break;
        const auto c = static_cast<uint8_t>(ch);
        if (s.InFrame) {
            // ReplyLine is emptied at the first frame byte and not at the CONNECT, because
            // RunState still has to read the CONNECT line in the pass between the two.
            if (s.FrameFresh) {
                m.ReplyLine.clear();
                m.FrameDle = false;
                s.FrameFresh = false;
            }
            if (CollectFrameByte(m, c) && FrameArrived(s))
                return true;
            continue;
        }
        // Beyond the limit characters are dropped, but the line end is still looked for, so an
        // overlong line ends normally with its tail missing.
        if (m.ReplyLine.size() < kReplyLineMax)
            m.ReplyLine += ch;
        // The progress of the match is kept in LineMatch, so a line end split over two data events
        // is still found.
        if (!MatchStep(m.LineMatch, ch, "\r\n"))
            continue;
        TrimControls(m.ReplyLine);
        // Modems put a line end before a result as well as after it: "\r\nOK\r\n" gives an empty
        // line, passed over here, and then "OK".
        if (m.ReplyLine.empty())
            continue;
        ev.line = true;
        const uint8_t st = s.SendState;
        // An ERROR ends the call except where the state has its own use for it: SndC1PageResponse
        // repeats the post-page message, SndC20PageStatus takes it as a refused page, and
        // SndC1SendPostPage goes on waiting.
        if (ReplyIsError(m) && st != SndC1SendPostPage && st != SndC1PageResponse && st != SndC20PageStatus) {
            Fail(s, ecFaxBadModemResult);
        } else if (ReplyIsHangup(m) && st != SndC2PageStatus && st != SndC20PageStatus) {
            // In the two page-status states a hang-up line may come before the OK, so they note
            // the code themselves. Elsewhere the call is lost.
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

// ---------------------------------------------------------------------------
// State handlers

void BusyOrNoAnswer(SendSession& s, bool class1)
{
    FaxData& fd = *s.Fax;
    ++fd.DialCount;
    // Zero attempts means redialling without limit. With DialAttempts at 3, the first and second
    // busy results leave DialCount at 1 and 2 and lead to a redial; the third makes it 3 and the
    // fax is given up.
    if (fd.DialAttempts == 0 || fd.DialAttempts > fd.DialCount) {
        SetStatus(s, fsBusyWaiting);
        Changed(s);
        ArmMain(s, fd.DialRetryWait);
        s.SendState = SndRedialWait;
        return;
    }
    NotifyStatus(s, false, false);
    // With this option one unreachable number ends the whole session by way of Failed. Without it
    // the fax is closed and logged as failed here, and the queue goes on.
    if (fd.Options & foAbortNoConnect) {
        if (!class1)
            Changed(s);
        Fail(s, ecFaxBusy);
        return;
    }
    if (class1)
        SetStatus(s, fsInitializingModem);
    CloseSendFiles(s);
    // Reported directly and not through Fail, which would send the machine to SndFailed instead of
    // on to the next fax.
    NotifyError(s, ecFaxBusy);
    NotifyLog(s, lcSendFail);
    s.SendState = SndNextFax;
}

// Dial results shared by both answer states; true when the line was one.
bool DialResult(SendSession& s, bool class1)
{
    // When this returns true, the next state has already been chosen and the caller must leave
    // SendState alone. On false the answer states keep waiting.
    const std::string& line = s.Modem->ReplyLine;
    if (LineBegins(line, "BUSY") || LineBegins(line, "NO ANSWER")) {
        BusyOrNoAnswer(s, class1);
        return true;
    }
    if (LineBegins(line, "VOICE")) {
        Fail(s, ecFaxVoiceCall);
        return true;
    }
    // The short prefix covers both "NO DIALTONE" and "NO DIAL TONE".
    if (LineBegins(line, "NO DIAL")) {
        Fail(s, ecFaxNoDialTone);
        return true;
    }
    if (class1 && LineBegins(line, "NO CARRIER")) {
        Fail(s, ecFaxNoCarrier);
        return true;
    }
    return false;
}

void NextFax(SendSession& s)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    // The queue is asked before anything is reset, so when it is empty the values of the last fax
    // are still there for the closing reports.
    if (!AskNextFax(s)) {
        s.SendState = SndNoMoreFaxes;
        return;
    }
    // Logged before the checks below, so a job that fails one of them still has a start entry
    // ahead of its failure entry.
    NotifyLog(s, lcSendStart);
    fd.DialCount = 0;
    fd.PageCount = 0;
    fd.CoverPages = 0;
    s.PageRetries = 0;
    m.HangupCode = 0;
    fd.PageBytesDone = 0;
    fd.PageLength = 0;
    fd.CoverPending = false;
    s.Pages.FxiCover = false;
    fd.Page = 1;
    fd.RemoteID.clear();
    CloseSendFiles(s);
    // The trimming is done on a copy and serves only the test for an empty number; Dial uses
    // PhoneNumber as it was given.
    std::string phone = fd.PhoneNumber;
    TrimControls(phone);
    if (phone.empty()) {
        // Nothing can be sent without a number: a failure, never a success.
        Fail(s, ecBadArgument);
        return;
    }
    // A fax needs a file or a cover. With a cover alone no file is opened and PageCount stays 0.
    if (!fd.FaxFile.empty()) {
        const int r = OpenSendFile(s, fd.FaxFile);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            return;
        }
        fd.PageCount = FileHeaderPageCount(s.Pages);
    } else if (fd.CoverFile.empty()) {
        Fail(s, ecNoFilename);
        return;
    }
    s.SendState = SndPrepareFax;
    // Flow control stays off while commands and replies are exchanged, and is switched on just for
    // the training check and page data. SndWaitXon has to read the modem's DC1 as an ordinary
    // character.
    if (SoftwareFlow(s))
        PortXonXoffOff(PortOf(s));
}

void PrepareFax(SendSession& s)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    PageFile& pf = s.Pages;
    // The cast is needed because toupper is defined for unsigned char values, and a plain char
    // above 0x7F may be negative.
    for (char& c : fd.StationID)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The cover counts as one page beside those of the file. FxiCover later decides its path:
    // ready page data through SndPageData, or text turned into lines in SndTextCover.
    if (!fd.CoverFile.empty()) {
        fd.CoverPages = 1;
        fd.CoverPending = true;
        std::string ext = "." + fd.FaxFileExt;
        std::string name = fd.CoverFile;
        for (char& c : ext)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        pf.FxiCover = name.find(ext) != std::string::npos;
    }
    if (!fd.FaxFile.empty()) {
        int r = SeekSessionPage(s, fd.Page);
        if (r == 0)
            r = ReadSessionPageHeader(s);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            return;
        }
        // Done before the dial, so a file with mixed resolutions costs no call. On success the
        // header of the current page is back in s.Pages for the line that sets ResolutionChar.
        r = CheckOneResolution(s);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            return;
        }
        m.PrevResolutionChar = m.ResolutionChar;
        m.ResolutionChar = PageResolution(pf);
        // A blank means that no fax has been prepared in this session yet. A change of resolution
        // from one fax to the next is reported, but the fax still goes out.
        if (m.PrevResolutionChar != ' ' && m.PrevResolutionChar != m.ResolutionChar)
            NotifyError(s, ecFaxMixedResolution);
    } else {
        // A text cover goes in normal resolution. An FXI cover is opened just to read its
        // resolution and closed again, as SndOpenCover opens it anew; the pointer is cleared so
        // that no one closes the file twice.
        m.ResolutionChar = '0';
        if (pf.FxiCover) {
            const int r = OpenCover(s);
            if (r != 0) {
                Fail(s, ReportedCode(r));
                return;
            }
            m.ResolutionChar = PageResolution(pf);
            std::fclose(pf.DataFile);
            pf.DataFile = nullptr;
        }
    }
    SetStatus(s, fsInitializingModem);
    Changed(s);
    if (Class1(s)) {
        Command(s, "AT+FCLASS=1");
        s.SendState = SndClass1Ack;
    } else {
        Command(s, m.Class2Commands[c2Class]);
        s.SendState = SndClassAck;
    }
}

void Dial(SendSession& s)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    // With prefix "9," and number 5551234 a tone-dialling modem gets "ATDT9,5551234". Command
    // clears FrameExpected, so the flag for Class 1 has to be set after this call.
    Command(s, std::string(m.ToneDial ? "ATDT" : "ATDP") + m.DialPrefix + fd.PhoneNumber);
    // After the dial a Class 1 modem hands on the answering machine's first frame.
    s.FrameExpected = Class1(s);
    ArmMain(s, m.DialWait);
    SetStatus(s, fsDialing);
    Changed(s);
    s.SendState = Class1(s) ? SndC1Answer : SndC2Answer;
}

void FaxDone(SendSession& s)
{
    FaxData& fd = *s.Fax;
    CloseSendFiles(s);
    s.PageRetries = 0;
    fd.CoverPending = false;
    SetStatus(s, fsFinished);
    Changed(s);
    // NoMoreFaxes reads this count to tell a session that sent something from one that did
    // nothing.
    ++s.FaxesSent;
    NotifyLog(s, lcSendOk);
    SwitchBaud(s, false);
    s.SendState = SndNextFax;
}

void NoMoreFaxes(SendSession& s)
{
    FaxData& fd = *s.Fax;
    // A session that sent nothing and met no failure still did not succeed.
    if (s.FaxesSent == 0 && fd.LastError == 0)
        NotifyError(s, ecNoFilename);
    NotifyStatus(s, false, true);
    // Clearing Initialised afterwards makes the next PrepareSend send the modem its set-up strings
    // again.
    EndSession(s);
    s.Modem->Initialised = false;
    s.SendState = SndFinished;
}

void Failed(SendSession& s, bool cancel)
{
    FaxData& fd = *s.Fax;
    CloseSendFiles(s);
    // A failure can strike in the middle of a frame. Without this reset, replies of the next call
    // would be collected as frame bytes.
    s.InFrame = false;
    s.FrameExpected = false;
    NotifyLog(s, lcSendFail);
    HangUpSend(s);
    // Either option, or a cancel, ends the session here; otherwise one failed fax does not keep
    // the rest of the queue from being sent.
    if ((fd.Options & (foExitOnError | foAbortNoConnect)) || cancel) {
        NotifyStatus(s, false, true);
        EndSession(s);
        s.Modem->Initialised = false;
        s.SendState = SndFinished;
    } else {
        s.SendState = SndNextFax;
    }
    SwitchBaud(s, false);
}

// The receiver's verdict on the page just sent, whichever way the modem asks for it:
// the OK that follows still decides the next step, unless the page is to go
// again or the call is over.
void TakePageStatus(SendSession& s)
{
    std::string p = s.Modem->ReplyLine;
    StripReplyPrefix(p);
    // A reply with nothing after its prefix gives 0, which falls through to the page error at the
    // end.
    const char c = p.empty() ? 0 : p[0];
    if (c == '1' || c == '3') {
        SetStatus(s, fsPageAccepted);
        Changed(s);
        ExpectReply(s);
    } else if (c == '2') {
        SetStatus(s, fsPageSendError);
        Changed(s);
        ExpectReply(s);
        // The state changes before the OK has come, so that this OK sets off the resend in
        // SndC2Retransmit and is not taken as the page's acceptance.
        s.SendState = SndC2Retransmit;
    } else if (c == '4' || c == '5') {
        Changed(s);
        Fail(s, ecCancelRequested);
    } else {
        Changed(s);
        Fail(s, ecFaxPageError);
    }
}

// The modem hung up (a non-zero hang-up code) before it reported the page's
// status: the far end never confirmed the page, so the OK that ends the
// command does not make the page sent.
bool CallEndedBeforePageStatus(SendSession& s)
{
    // Status doubles as the marker: SndC2PageEnd sets fsSendingEop and TakePageStatus replaces it
    // once a verdict arrives. Setting Status to something else in between would disable this
    // check.
    if (s.Modem->HangupCode == 0 || s.Fax->Status != fsSendingEop)
        return false;
    Changed(s);
    Fail(s, ecFaxSessionError);
    return true;
}

// Performs one step of the current state. A break without a new SendState means "keep waiting",
// which is how the reading states treat an event that brought no complete line.
void RunState(SendSession& s, const Event& ev, bool cancel)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    const bool line = ev.line;
    switch (s.SendState) {
    case SndNextFax: NextFax(s); break;
    case SndPrepareFax: PrepareFax(s); break;
    case SndClass1Ack:
        if (!line)
            break;
        if (ReplyIsOk(m))
            s.SendState = SndDial;
        else
            Fail(s, ecFaxInitError);
        break;
    case SndClassAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            // The head is held to 15 characters and head plus id to 35, so a 20-character id fits
            // after the longest head. The last limit of 36 leaves room for the closing quote,
            // without which the modem would not see the string end.
            std::string cmd = CutText(m.Class2Commands[c2LocalId] + "=\"", 15);
            cmd = CutText(cmd + fd.StationID, 35);
            cmd = CutText(cmd + "\"", 36);
            Command(s, cmd);
            // Class 2.0 takes two more commands, for flow control and for reporting, before it
            // joins the common path at SndSetupAck.
            s.SendState = Class20(s) ? SndLocalIdAck : SndSetupAck;
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case SndLocalIdAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            Command(s, "AT+FLO=2");
            s.SendState = SndFlowAck;
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case SndFlowAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            Command(s, "AT+FNR=1,1,1,0");
            s.SendState = SndSetupAck;
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case SndSetupAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            const char wide = (PageHeaderFlags(s.Pages) & pfWide) ? '1' : '0';
            // With fine resolution, rate digit 3, normal width and EcChar '0' the value sent is
            // "1,3,0,2,0,0,0,0". The field order is fixed by the command, so an added or dropped
            // comma would shift the later settings.
            std::string cmd = m.Class2Commands[c2Capabilities] + "=" + m.ResolutionChar + "," + RateDigit(s) + "," +
                              wide + ",2,0," + m.EcChar + ",0,0";
            Command(s, cmd);
            s.SendState = SndParamsAck;
        } else {
            Fail(s, ecFaxInitError);
        }
        break;
    case SndParamsAck:
        if (!line)
            break;
        if (ReplyIsOk(m))
            s.SendState = SndDial;
        else
            Fail(s, ecFaxInitError);
        break;
    case SndDial: Dial(s); break;
    // DialCount is not reset on this path, so the attempts for one fax keep adding up until
    // BusyOrNoAnswer gives up.
    case SndRedialWait: s.SendState = SndDial; break;
    case SndC1Answer:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            ExpectReply(s);
        } else if (ReplyIsOk(m)) {
            // The receiver may send several frames in a row, such as its station id before its
            // capabilities. While the last one is not marked final it still holds the line, so
            // another Frh is due; after the final one we wait out the turnaround and transmit.
            if (m.FinalFrame) {
                DelayMs(kTurnaroundDelayMs);
                Fth(s);
                m.FinalFrame = false;
                s.SendState = SndC1SendTsi;
            } else {
                Frh(s);
            }
        } else if (!DialResult(s, true)) {
            ExpectReply(s);
        }
        break;
    case SndC1SendTsi:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            SendTsiFrame(s);
            ExpectReply(s);
            // No new Fth is sent: after a frame that is not the last one the modem gives another
            // CONNECT by itself, and SndC1SendDcs waits for that. The retrain paths, which skip
            // this state, send their own Fth.
            s.SendState = SndC1SendDcs;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1SendDcs:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            SendCapabilityFrame(s, false);
            ExpectReply(s);
            s.SendState = SndC1DcsAck;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1DcsAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            FrameCommand(s, "AT+FTM=" + m.SpeedString);
            s.SendState = SndC1SendTcf;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1SendTcf:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            // The training data may come faster than the line takes it, so the modem must be able
            // to pause us. SndC1TcfAck turns this off again before replies are read as frames.
            if (SoftwareFlow(s))
                PortXonXoffOn(port, 0, 0, xoObeyRemote);
            SendTrainingCheck(s);
            ExpectReply(s);
            s.SendState = SndC1TcfAck;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1TcfAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            if (SoftwareFlow(s))
                PortXonXoffOff(port);
            DelayMs(kTurnaroundDelayMs);
            Frh(s);
            // A confirmation left over from an earlier training would let the page go at a speed
            // the receiver has not accepted.
            m.CfrSeen = false;
            s.SendState = SndC1TrainResult;
        } else {
            // Another line before the OK: dropped, the wait goes on.
            m.ReplyLine.clear();
        }
        break;
    case SndC1TrainResult:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            if (m.FinalFrame) {
                DelayMs(kTurnaroundDelayMs);
                // With the confirmation the page's modulation is started. A final frame without it
                // leads back to the DCS and a new training; a refusal has already been dealt with
                // in FrameArrived, which changed the state itself.
                if (m.CfrSeen) {
                    FrameCommand(s, "AT+FTM=" + PageModulation(m.SpeedString));
                    m.FinalFrame = false;
                    s.SendState = SndC1PageConnect;
                } else {
                    Fth(s);
                    s.SendState = SndC1SendDcs;
                }
            } else {
                Frh(s);
            }
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1PageConnect:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            ArmMain(s, 18);
            s.SendState = SndWaitXon;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC2Answer:
        if (!line)
            break;
        // ReplyTimeout replaces the longer wait for an answer, and the state changes so that the
        // receiver's reports that follow are decoded.
        if (ReplyIs(m, c2ConnectReply)) {
            ArmMain(s, m.ReplyTimeout);
            m.ReplyLine.clear();
            s.SendState = SndC2Negotiate;
        } else if (!DialResult(s, false)) {
            ExpectReply(s);
        }
        break;
    // Serves the first negotiation and also the start of each later page or resend, as those send
    // "AT+FDT" and come back here for the CONNECT.
    case SndC2Negotiate:
        if (!line)
            break;
        if (ReplyIs(m, c2RemoteCapsReply)) {
            std::string p = m.ReplyLine;
            StripReplyPrefix(p);
            DecodeClass2Params(s, p);
            const uint16_t flags = PageHeaderFlags(s.Pages);
            // Checked before "AT+FDT", while the call can still be ended without sending part of a
            // page. CheckOneResolution made sure that this page's fine flag holds for the rest of
            // the file.
            if (((flags & pfWide) && !m.RemoteWide) || ((flags & pfFine) && !m.RemoteFine)) {
                Fail(s, ecFaxBadMachine);
                break;
            }
            SetStatus(s, fsGettingParams);
            Changed(s);
            ExpectReply(s);
        } else if (ReplyIs(m, c2CsiReply)) {
            std::string id = m.ReplyLine;
            StripReplyPrefix(id);
            TrimStationId(id);
            // The id comes from the remote side and may hold bytes that do not print. Those
            // outside 0x20 to 0x7E become blanks before it is cut to length and published.
            for (char& c : id)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    c = ' ';
            fd.RemoteID = CutText(id, kStationIdMax);
            SetStatus(s, fsGotStationID);
            Changed(s);
            ExpectReply(s);
        } else if (ReplyIs(m, c2SessionParamsReply)) {
            std::string p = m.ReplyLine;
            StripReplyPrefix(p);
            DecodeClass2Params(s, p);
            SetStatus(s, fsGettingParams);
            Changed(s);
            ExpectReply(s);
        } else if (ReplyIsOk(m)) {
            Command(s, "AT+FDT");
            // 546 ticks of 55 ms are about 30 seconds. MainTimer and ReplyTimer get the same span,
            // so both allow for the training that comes before the CONNECT.
            ArmMain(s, 546);
            StartTickTimer(m.ReplyTimer, 546);
        } else if (ReplyIsConnect(m)) {
            // A Class 2.0 page may start as soon as the port has room; for Class 2 the modem's DC1
            // is waited for first.
            if (Class20(s)) {
                ArmOutFree(s);
                ArmMain(s, m.TransmitTimeout);
                s.SendState = SndWaitOutRoom;
            } else {
                ArmMain(s, 18);
                s.SendState = SndWaitXon;
            }
        } else {
            ExpectReply(s);
        }
        break;
    case SndWaitXon:
        if (ev.kind == Ev::Data) {
            char c = 0;
            if (PortCharReady(port) && PortGetChar(port, c) == 0 && c == 0x11) {
                ArmOutFree(s);
                ArmMain(s, m.TransmitTimeout);
                s.SendState = SndWaitOutRoom;
            }
        } else if (ev.kind == Ev::Timer) {
            ArmOutFree(s);
            ArmMain(s, m.TransmitTimeout);
            s.SendState = SndWaitOutRoom;
        }
        break;
    case SndWaitOutRoom:
        if (ev.kind == Ev::OutFree) {
            SetStatus(s, fsSendingPage);
            // Switched on after the wait for DC1 is over and before the first page byte, so the
            // modem can hold back the data from here on.
            if (SoftwareFlow(s))
                PortXonXoffOn(port, 0, 0, xoObeyRemote);
            s.SendState = SndPageHeader;
        } else if (ev.kind == Ev::Timer) {
            Fail(s, ecFatalTimeout);
        }
        break;
    case SndPageHeader: {
        const int r = SendPageTop(s);
        if (r != 0) {
            Fail(s, r);
            break;
        }
        s.SendState = fd.CoverFile.empty() ? SndPageBegin : SndOpenCover;
        break;
    }
    case SndOpenCover: {
        fd.PageBytesDone = 0;
        const int r = OpenCover(s);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            break;
        }
        if (s.Pages.FxiCover) {
            s.SendState = SndPageBegin;
        } else {
            ArmMain(s, m.TransmitTimeout);
            ArmOutFree(s);
            SetStatus(s, fsSendingPage);
            s.SendState = SndTextCover;
        }
        break;
    }
    case SndTextCover:
        if (ev.kind == Ev::OutFree) {
            const int r = SendTextCoverLines(s);
            // A negative result is an error code, 1 means that the last line is queued, and
            // anything else that more lines follow. The timer is armed anew after each block, so
            // it limits a standstill and not the length of the whole cover.
            if (r < 0) {
                Fail(s, r);
            } else if (r == 1) {
                AwaitDrain(s);
            } else {
                ArmMain(s, m.TransmitTimeout);
                // Lines go out while more than 4096 bytes are free.
                PortArmStatusTrigger(port, fd.OutFreeTrigger, 4097, true);
            }
        } else if (ev.kind == Ev::Timer) {
            Changed(s);
            Fail(s, ecFatalTimeout);
        }
        break;
    case SndPageBegin:
        fd.PageBytesDone = 0;
        // Length and count are set together before the change is flagged, so a progress display
        // does not mix this page's length with the last page's count.
        fd.PageLength = static_cast<int32_t>(PageHeaderLength(s.Pages));
        Changed(s);
        ArmMain(s, m.TransmitTimeout);
        ArmOutFree(s);
        s.SendState = SndPageData;
        break;
    case SndPageData:
        // ArmRoom arms one of the two triggers depending on how full the buffer is, so either
        // event means that the next block may go.
        if (ev.kind == Ev::OutFree || ev.kind == Ev::Drained) {
            const int r = SendPageData(s);
            if (r < 0) {
                Fail(s, r);
            } else if (r == 1) {
                AwaitDrain(s);
            } else {
                ArmMain(s, m.TransmitTimeout);
                ArmRoom(s);
            }
        } else if (ev.kind == Ev::Timer) {
            Changed(s);
            Fail(s, ecFatalTimeout);
        } else if (ev.kind == Ev::Data) {
            // Characters that come in during the page are not taken as reply lines, as this state
            // waits for buffer events.
            DrainInput(s);
        }
        break;
    case SndPageDrain:
        // The end of the page may be marked once the buffer is empty. Flow control goes off first,
        // so that the reply after it is read without the driver stepping in.
        if (ev.kind == Ev::Drained) {
            if (SoftwareFlow(s))
                PortXonXoffOff(port);
            if (Class1(s)) {
                ExpectReply(s);
                ArmMain(s, m.TransmitTimeout);
                s.SendState = SndC1PageAck;
            } else {
                // DLE starts the end mark. Class 2 closes with ETX and learns in SndC2SendFet
                // whether pages follow; Class 2.0 says it in the mark itself, ',' for more and '.'
                // for the last page, and needs no such command.
                PortPutChar(port, static_cast<char>(DLE));
                if (Class20(s))
                    PortPutChar(port, MorePagesToSend(s) ? ',' : '.');
                else
                    PortPutChar(port, static_cast<char>(ETX));
                s.SendState = SndC2PageEnd;
            }
            Changed(s);
            SetStatus(s, fsSendingPage);
        } else if (ev.kind == Ev::Timer) {
            Changed(s);
            Fail(s, ecFatalTimeout);
        } else if (ev.kind == Ev::Data || ev.kind == Ev::OutFree) {
            DrainInput(s);
        }
        break;
    case SndC1PageAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            // The tries are counted per page, from the moment the modem has sent all of it.
            m.TryCount = 0;
            SetStatus(s, fsSendingEop);
            s.SendState = SndC1PostPageTurn;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1PostPageTurn:
        // The count is raised before the test, so the message goes out on entries 1, 2 and 3 and
        // the fourth ends the call. Besides SndC1PageAck, an ERROR or a timeout while waiting for
        // the response leads here.
        if (++m.TryCount > 3) {
            Changed(s);
            Fail(s, ecFatalTimeout);
            break;
        }
        DelayMs(500);
        Fth(s);
        s.SendState = SndC1SendPostPage;
        break;
    case SndC1SendPostPage:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            SendCommandFrame(s, MorePagesToSend(s) ? fcfMPS : fcfEOP);
            ExpectReply(s);
            s.SendState = SndC1PostPageAck;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1PostPageAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            DelayMs(kTurnaroundDelayMs);
            Frh(s);
            // This sets the wait for the receiver's response. When it runs out, SendMachine
            // repeats the post-page message instead of failing.
            ArmMain(s, kPostPageTicks);
            s.SendState = SndC1PageResponse;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1PageResponse:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            ExpectReply(s);
        } else if (ReplyIsError(m)) {
            s.SendState = SndC1PostPageTurn;
        } else if (ReplyIsOk(m)) {
            if (!m.FinalFrame) {
                Frh(s);
                break;
            }
            m.FinalFrame = false;
            // The lowest bit is masked off because it may differ with the direction of the call:
            // 0x8D and 0x8C both give 0x8C.
            const uint8_t kind = static_cast<uint8_t>(m.LastFcf & 0xFE);
            // Another frame leaves the state as it is, and if no usable response follows, the
            // timer brings the repeat.
            if (kind != fcfRxMCF && kind != fcfRxRTP)
                break;
            if (!MorePagesToSend(s)) {
                Fth(s);
                s.SendState = SndC1SendDcn;
                break;
            }
            // Moves on to the next page before the modem is told to transmit, so a read error ends
            // the call with no carrier started.
            const int r = NextPageOrFile(s);
            if (r != 0) {
                Fail(s, ReportedCode(r));
                break;
            }
            // MCF confirms the page at the present speed, so the next one starts directly. The
            // other response accepts the page but asks for new training, so the DCS goes out again
            // first.
            if (kind == fcfRxMCF) {
                FrameCommand(s, "AT+FTM=" + PageModulation(m.SpeedString));
                s.SendState = SndC1PageConnect;
            } else {
                Fth(s);
                s.SendState = SndC1SendDcs;
            }
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1SendDcn:
        if (!line)
            break;
        if (ReplyIsConnect(m)) {
            SendCommandFrame(s, fcfDCN);
            s.SendState = SndC1DcnAck;
        }
        ExpectReply(s);
        break;
    case SndC1DcnAck:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            Command(s, "ATH");
            // A missing OK is no failure at this point, as the pages are already confirmed: on the
            // timeout SendMachine hangs up itself and still goes to SndFaxDone.
            ArmMain(s, 26);
            s.SendState = SndC1HangupAck;
        } else {
            ExpectReply(s);
        }
        break;
    case SndC1HangupAck:
        if (!line)
            break;
        if (ReplyIsOk(m))
            s.SendState = SndFaxDone;
        else
            ExpectReply(s);
        break;
    case SndC2PageEnd:
        m.ReplyLine.clear();
        ArmMain(s, m.TransmitTimeout);
        // CallEndedBeforePageStatus relies on this value staying in place until a verdict arrives.
        SetStatus(s, fsSendingEop);
        Changed(s);
        s.SendState = Class20(s) ? SndC20PageStatus : SndC2SendFet;
        s.RetransmitAsked = false;
        break;
    case SndC2SendFet:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            // 0 announces another page and 2 the end of the fax; the modem passes this on to the
            // receiver and then reports the verdict on the page.
            Command(s, MorePagesToSend(s) ? "AT+FET=0" : "AT+FET=2");
            ArmMain(s, m.TransmitTimeout);
            s.SendState = SndC2PageStatus;
        } else {
            Fail(s, ecFaxSessionError);
        }
        break;
    case SndC2PageStatus:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            // An OK without a hang-up code, or one after an accepting verdict, lets the fax go on.
            // With a code noted and no verdict seen, the page counts as unconfirmed.
            if (CallEndedBeforePageStatus(s))
                break;
            s.SendState = SndC2NextPage;
        } else if (ReplyIsHangup(m)) {
            m.HangupCode = ParseHangupCode(m);
            ExpectReply(s);
        } else if (ReplyIs(m, c2PageStatusReply)) {
            TakePageStatus(s);
        } else {
            Changed(s);
            Fail(s, ecFaxPageError);
        }
        break;
    case SndC2Retransmit:
        if (!line)
            break;
        if (ReplyIsOk(m)) {
            // With a limit of 2 the page is sent again at counts 1 and 2, and the third refusal
            // ends the call.
            if (++s.PageRetries > s.PageRetryLimit) {
                PutModemString(s, Class20(s) ? "AT+FKS\r" : "AT+FK\r"); // Class 2 has no +FKS
                Changed(s);
                Fail(s, ecFaxSessionError);
                break;
            }
            Command(s, "AT+FDT");
            // The page is set back to its start before the CONNECT is handled in SndC2Negotiate,
            // so the resend begins with its first byte.
            const int r = RewindCurrentPage(s);
            if (r != 0) {
                Fail(s, ReportedCode(r));
                break;
            }
            s.SendState = SndC2Negotiate;
        } else if (ReplyIs(m, c2PageStatusReply) || ReplyIsHangup(m)) {
            // The page status the retransmission was asked for with ("AT+FPS?").
            ExpectReply(s);
        } else {
            Changed(s);
            Fail(s, ecFaxSessionError);
        }
        break;
    case SndC2NextPage:
        if (MorePagesToSend(s)) {
            const int r = NextPageOrFile(s);
            if (r != 0) {
                Fail(s, ReportedCode(r));
                break;
            }
            Command(s, "AT+FDT");
            s.SendState = SndC2Negotiate;
        } else {
            // No "ATH" is sent as in Class 1: after the last page the modem itself ends the call
            // with the receiver.
            s.SendState = SndFaxDone;
        }
        break;
    case SndC20PageStatus:
        if (!line)
            break;
        if (ReplyIs(m, c2PageStatusReply)) {
            // The page status comes before the OK.
            TakePageStatus(s);
        } else if (ReplyIsOk(m)) {
            // In Class 2.0 the OK alone accepts the page, so no separate verdict is needed, unless
            // a hang-up code came before it.
            if (CallEndedBeforePageStatus(s))
                break;
            SetStatus(s, fsPageAccepted);
            Changed(s);
            s.SendState = SndC2NextPage;
        } else if (ReplyIsError(m)) {
            // ERROR means that the receiver refused the page. The query's own status line is
            // passed over in SndC2Retransmit, and the OK after it starts the resend.
            Command(s, "AT+FPS?");
            SetStatus(s, fsPageSendError);
            Changed(s);
            s.SendState = SndC2Retransmit;
        } else if (ReplyIsHangup(m)) {
            m.HangupCode = ParseHangupCode(m);
            ExpectReply(s);
        } else {
            Changed(s);
            Fail(s, ecFaxPageError);
        }
        break;
    case SndFaxDone: FaxDone(s); break;
    case SndNoMoreFaxes: NoMoreFaxes(s); break;
    case SndFailed: Failed(s, cancel); break;
    default: break;
    }
}

} // namespace

void PrepareSend(FaxSession& session)
{
    // StartSession hands over the base type; the cast holds because StartSendSession, which passes
    // this function on, accepts a SendSession.
    auto& s = static_cast<SendSession&>(session);
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = fd.Port;
    // The blank tells PrepareFax that there is no earlier fax to compare resolutions with.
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
    if (fd.FaxClass == fcUnknown)
        fd.FaxClass = fcDetect;
    // Detection has to come before the set-up below, which builds its command table and asks for
    // speeds according to the class found.
    if (fd.FaxClass == fcDetect && DetectFaxClass(s, fcDetect) == fcUnknown) {
        NotifyError(s, ecFaxBadModemResult);
        return;
    }
    if (!m.Initialised) {
        // Sent once and then skipped while Initialised stays set; the end of a session clears it.
        // An empty ModemInit is left out, but InitString is sent in either case.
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
    // Set last, so the early returns above do not mark a session as running whose modem could not
    // be readied.
    fd.Running = true;
}

void SendMachine(uintptr_t /*value*/, uint16_t message, int32_t trigger, uint32_t data)
{
    // The port number is in the upper half of data: 0x00030000 gives port 3.
    const int32_t port = static_cast<int32_t>(data >> 16);
    SendSession* sp = SendSessionOfPort(port);
    if (!sp)
        return;
    SendSession& s = *sp;
    FaxData& fd = *s.Fax;
    int32_t trig = SessionTriggerOf(fd, message, trigger);
    // Messages with no trigger of this session are dropped, as are late ones for a session that
    // has ended or not begun.
    if (trig < 0 || s.SendState == SndFailed || s.SendState == SndFinished || s.SendState == 0)
        return;
    const bool cancel = message == FXM_CANCEL;
    for (;;) {
        Event ev;
        if (trig == fd.DataTrigger)
            ev.kind = Ev::Data;
        else if (trig == fd.MainTimer)
            ev.kind = Ev::Timer;
        else if (trig == fd.OutFreeTrigger)
            ev.kind = Ev::OutFree;
        else if (trig == fd.OutUsedTrigger)
            ev.kind = Ev::Drained;

        // A cancel overrides whatever state is current. RunState then runs Failed with cancel set,
        // which hangs up and ends the session whatever the options say.
        if (cancel) {
            SetStatus(s, fsUserAbort);
            fd.LastError = ecCancelRequested;
            s.SendState = SndFailed;
        } else {
            // A true result means that the event has been dealt with, so the state does not see
            // it.
            if (HandleStatusEvent(s, trig))
                return;
            if (IsReadingState(s.SendState)) {
                if (ev.kind == Ev::Data) {
                    if (!CollectSendResponse(s, ev))
                        return;
                } else if (ev.kind == Ev::Timer) {
                    if (s.SendState == SndC1PageResponse) {
                        s.InFrame = s.FrameExpected = false;
                        // Any character sent to a Class 1 modem breaks off a pending receive
                        // command. Without this the modem would still be listening when the
                        // post-page message is repeated.
                        PortPutChar(port, ' ');
                        s.SendState = SndC1PostPageTurn;
                    } else if (s.SendState == SndC1HangupAck) {
                        HangUpSend(s);
                        s.SendState = SndFaxDone;
                    } else {
                        Fail(s, ecFatalTimeout);
                    }
                }
            }
        }
        // Also runs when the code above has just failed the session, so that Failed cleans up in
        // this same call. A state left at SndFailed would be ignored by the check at the entry.
        RunState(s, ev, cancel);

        const uint8_t st = s.SendState;
        if (Waits(st))
            return;
        if (RunsAtOnce(st)) {
            // The message's trigger has been used up. A further pass counts as a data event, so a
            // reading state looks at the port and a waiting timer is not acted on twice.
            trig = fd.DataTrigger;
            if (cancel && st != SndFailed)
                return;
            continue;
        }
        // Several replies can arrive together, such as a page status and its OK. The loop takes
        // them one line at a time, as the second might otherwise lie unread until new data comes.
        if (!PortCharReady(port))
            return;
        trig = fd.DataTrigger;
        if (cancel)
            return;
    }
}

// Registers the set-up and the message handler as a pair; SendMachine relies on the state that
// PrepareSend leaves behind.
void StartSendSession(SendSession& session) { StartSession(session, PrepareSend, SendMachine); }
