// The send machine's small steps and the states that every fax class passes:
// taking the next fax, the set-up command steps, the dial and its redial,
// the page output, and the end of a fax either way.

#include "faxprotocol/send/sendstates.h"

#include <array>
#include <cctype>
#include <cstring>

#include "faximage/fxiformat.h"
#include "platform/base/fxerrors.h"
#include "platform/files/paths.h"
#include "platform/text/asciitext.h"

namespace sendstate {

int32_t PortOf(const SendSession& s)
{
    return s.Fax->Port;
}
bool SoftwareFlow(const SendSession& s)
{
    return (s.Fax->Options & foSoftwareFlow) != 0;
}
bool Class1(const SendSession& s)
{
    return s.Fax->FaxClass == fcClass1;
}
bool Class20(const SendSession& s)
{
    return s.Fax->FaxClass == fcClass2_0;
}

// Skips leading spaces and control characters, such as a CR or LF left in front of a modem reply,
// then compares only as many characters as the prefix has. "NO DIAL" therefore matches "NO
// DIALTONE" and "NO DIAL TONE" alike. A blank line matches no non-empty prefix.
bool LineBegins(const std::string& line, const char* prefix)
{
    std::size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ')
        ++i;
    return line.compare(i, std::strlen(prefix), prefix) == 0;
}

// The slot indexes Class2Commands directly, so it must be a valid entry. An empty entry counts as
// no match, whatever the modem replied.
bool ReplyIs(const ModemData& m, int slot)
{
    const std::string& r = m.Class2Commands[static_cast<std::size_t>(slot)];
    return !r.empty() && LineStartsWithResult(m.ReplyLine, r);
}

// SendState is saved in FailedState before it is overwritten, so the state that failed stays
// known. Callers return at once or leave SendState alone afterwards; setting it again would skip
// StateFailed and its clean-up.
void Fail(SendSession& s, int code)
{
    NotifyError(s, code);
    s.FailedState = s.SendState;
    s.SendState = SndFailed;
}

// Clearing FrameExpected keeps a CONNECT that answers an ordinary command from being taken as the
// start of a frame. A caller that does expect a frame must set the flag after this call, as
// StateDial does.
void Command(SendSession& s, const std::string& text)
{
    s.FrameExpected = false;
    SendCommand(s, text);
}

void FrameCommand(SendSession& s, const std::string& text)
{
    s.FrameExpected = false;
    SendFrameCommand(s, text);
}

// The one command helper here that leaves FrameExpected set: the CONNECT that answers this command
// opens a received frame, whose bytes belong to the frame collector.
void Frh(SendSession& s)
{
    SendFrhCommand(s);
    s.FrameExpected = true;
}

void Fth(SendSession& s)
{
    s.FrameExpected = false;
    SendFthCommand(s);
}

void ArmMain(SendSession& s, int32_t ticks)
{
    PortArmTimer(PortOf(s), s.Fax->MainTimer, ticks, true);
}
void ArmOutFree(SendSession& s)
{
    PortArmStatusTrigger(PortOf(s), s.Fax->OutFreeTrigger, kOutRoomBytes, true);
}
void Changed(SendSession& s)
{
    s.Fax->StatusChanged = true;
}
void SetStatus(SendSession& s, uint16_t status)
{
    s.Fax->Status = status;
}

// Both ways out of this wait are armed before the state changes: the output-free trigger leads on
// to the page header, and the main timer makes StateWaitOutRoom fail the fax.
void AwaitOutRoom(SendSession& s)
{
    ArmOutFree(s);
    ArmMain(s, s.Modem->TransmitTimeout);
    s.SendState = SndWaitOutRoom;
}

// Estimates how long the line still needs for the bytes already handed to the port. For 36000
// bytes at 14400 bps the page takes 20000 ms; with 5000 ms gone, 15000 ms are left, which gives
// 274 ticks. An unknown speed or an empty page gives 0.
int32_t LineTicksLeft(const SendSession& s)
{
    const int32_t bps = s.Modem->BPS;
    if (bps <= 0 || s.PageOutBytes <= 0)
        return 0;
    const int64_t needMs = s.PageOutBytes * 8 * 1000 / bps;
    // The difference is cut to 32 unsigned bits before it is widened, so the elapsed time stays
    // right when the millisecond clock wraps past zero during a page.
    const int64_t leftMs = needMs - static_cast<int64_t>(static_cast<uint32_t>(MsClock() - s.PageOutStartMs));
    if (leftMs <= 0)
        return 0;
    // 1675 ticks are 92 s.
    return static_cast<int32_t>((leftMs * 1675 + 91999) / 92000);
}

// An empty port buffer does not mean that the page has left the modem. The time the line still
// needs is added to the normal timeout, so a slow call does not time out while its last bytes are
// being carried.
void ArmPageEndWait(SendSession& s)
{
    ArmMain(s, s.Modem->TransmitTimeout + LineTicksLeft(s));
}

namespace {

void ArmDrained(SendSession& s)
{
    PortArmStatusTrigger(PortOf(s), s.Fax->OutUsedTrigger, 0, true);
}

// The next page-data event: once the buffer is down to its minimum when it
// holds more than that, else once a block's room is free.  (An out-free
// trigger alone would fire again at once while the buffer is above its
// minimum, and the machine would spin until it drained.)
void ArmRoom(SendSession& s)
{
    // One trigger is switched off whenever the other is armed, so a single condition wakes
    // StatePageData. With a minimum of 1000 and 3000 bytes queued, the next event comes when the
    // level has fallen to 1000.
    const int32_t port = PortOf(s);
    if (PortOutUsed(port) > s.BufferMinimum) {
        PortArmStatusTrigger(port, s.Fax->OutFreeTrigger, kOutRoomBytes, false);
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
    // Re-arming the used-bytes trigger at level 0 replaces the BufferMinimum level that ArmRoom
    // may have set; with the old level the page would be ended while bytes were still queued.
    ArmMain(s, s.Modem->TransmitTimeout);
    ArmDrained(s);
    s.SendState = SndPageDrain;
}

// Judges the page header read last, so ReadSessionPageHeader or OpenCover must have run for the
// page in question.
char PageResolution(const PageFile& p)
{
    return (PageHeaderFlags(p) & pfFine) ? '1' : '0';
}

// The fine flag of every page of the open fax file (and of an FXI cover's
// page) must agree: a fax is never sent with pages the call cannot carry.
// 0, ecFaxMixedResolution, or the result of a failed read.
int CheckOneResolution(SendSession& s)
{
    FaxData& fd = *s.Fax;
    PageFile& pf = s.Pages;
    // -1 means that no page has been seen yet. The first page sets the value and each later one is
    // compared with it; if it is still -1 after the loop, the cover has nothing to be compared
    // with.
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
        // The loop leaves the file at its last page. Going back to the current page and reading
        // its header again restores what StatePrepareFax had set up, which it relies on for the
        // resolution it reads next.
        int r = SeekSessionPage(s, fd.Page);
        if (r == 0)
            r = ReadSessionPageHeader(s);
        if (r != 0)
            return r;
    }
    // The cover is read through a handle of its own, so the position of the fax file stays
    // untouched. A cover that cannot be opened or parsed is not compared and does not fail this
    // check.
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

void BusyOrNoAnswer(SendSession& s, bool class1)
{
    FaxData& fd = *s.Fax;
    ++fd.DialCount;
    // DialAttempts of 0 means redial without limit. With 3, the first two busy results wait and
    // dial again, and the third makes DialCount equal to the limit and gives up.
    if (fd.DialAttempts == 0 || fd.DialAttempts > fd.DialCount) {
        SetStatus(s, fsBusyWaiting);
        Changed(s);
        ArmMain(s, fd.DialRetryWait);
        s.SendState = SndRedialWait;
        return;
    }
    NotifyStatus(s, false, false);
    if (fd.Options & foAbortNoConnect) {
        if (!class1)
            Changed(s);
        Fail(s, ecFaxBusy);
        return;
    }
    // Giving up here goes straight to the next fax without passing StateFailed, so the files are
    // closed and the failure is logged on the spot.
    if (class1)
        SetStatus(s, fsInitializingModem);
    CloseSendFiles(s);
    NotifyError(s, ecFaxBusy);
    NotifyLog(s, lcSendFail);
    s.SendState = SndNextFax;
}

// The set-up command steps: each state waits for the OK of the command the
// step before it sent, then sends its own and goes on.  Any other reply
// ends the fax.
struct SetupStep {
    uint8_t state;
    std::string (*command)(const SendSession&); // none: the set-up is complete
    uint8_t nextClass2;                         // Class 1 goes the Class 2 way
    uint8_t nextClass20;
};

std::string FlowCommand(const SendSession&)
{
    return "AT+FLO=2";
}
std::string ReportingCommand(const SendSession&)
{
    return "AT+FNR=1,1,1,0";
}

// Class 2 goes from SndClassAck through SndSetupAck and SndParamsAck to the dial. Class 2.0 takes
// the detour over SndLocalIdAck and SndFlowAck to send its flow and reporting commands first.
// Class 1 needs only the OK to its class command. A null command sends nothing and moves straight
// on to SndDial.
constexpr std::array<SetupStep, 6> kSetupSteps = {{
    {SndClass1Ack, nullptr, SndDial, SndDial},
    {SndClassAck, LocalIdCommand, SndSetupAck, SndLocalIdAck},
    {SndLocalIdAck, FlowCommand, SndFlowAck, SndFlowAck},
    {SndFlowAck, ReportingCommand, SndSetupAck, SndSetupAck},
    {SndSetupAck, CapabilitiesCommand, SndParamsAck, SndParamsAck},
    {SndParamsAck, nullptr, SndDial, SndDial},
}};

} // namespace

// True means that the reply ended the dial and the next state is already set, so the caller must
// not change it. False leaves the line for the caller to interpret; outside Class 1 that includes
// NO CARRIER.
bool DialResult(SendSession& s, bool class1)
{
    const std::string& line = s.Modem->ReplyLine;
    if (LineBegins(line, "BUSY") || LineBegins(line, "NO ANSWER")) {
        BusyOrNoAnswer(s, class1);
        return true;
    }
    if (LineBegins(line, "VOICE")) {
        Fail(s, ecFaxVoiceCall);
        return true;
    }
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

// ---------------------------------------------------------------------------
// States

void StateNextFax(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    if (!AskNextFax(s)) {
        s.SendState = SndNoMoreFaxes;
        return;
    }
    // The start is logged before the number and files are checked, so a fax rejected below still
    // has a start entry before the failure entry that StateFailed writes.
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
    // The trimmed copy serves only the test for emptiness; StateDial uses fd.PhoneNumber itself.
    std::string phone = fd.PhoneNumber;
    TrimControls(phone);
    if (phone.empty()) {
        // Nothing can be sent without a number: a failure, never a success.
        Fail(s, ecBadArgument);
        return;
    }
    // A fax file, a cover or both will do. PageCount comes from the fax file alone, and a fax with
    // only a cover keeps 0.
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
    PaceOutputOff(s);
    if (SoftwareFlow(s))
        PortXonXoffOff(PortOf(s));
}

void StatePrepareFax(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    PageFile& pf = s.Pages;
    fd.StationID = AsciiUpper(fd.StationID);
    if (!fd.CoverFile.empty()) {
        fd.CoverPages = 1;
        fd.CoverPending = true;
        // A cover is a fax image file by its own extension, in any letter case;
        // the folders it sits in say nothing about it.
        pf.FxiCover = HasExtension(fd.CoverFile, "." + fd.FaxFileExt);
    }
    if (!fd.FaxFile.empty()) {
        int r = SeekSessionPage(s, fd.Page);
        if (r == 0)
            r = ReadSessionPageHeader(s);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            return;
        }
        r = CheckOneResolution(s);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            return;
        }
        m.PrevResolutionChar = m.ResolutionChar;
        m.ResolutionChar = PageResolution(pf);
        // A change of resolution from the previous fax is reported but does not stop this one,
        // unlike mixed pages within one fax. A space means that there is no earlier value to
        // compare.
        if (m.PrevResolutionChar != ' ' && m.PrevResolutionChar != m.ResolutionChar)
            NotifyError(s, ecFaxMixedResolution);
    } else {
        m.ResolutionChar = '0';
        if (pf.FxiCover) {
            // With no fax file, an image cover decides the resolution. It is opened just to read
            // its page header and closed again; StateOpenCover opens it anew when it is to be
            // sent. A text cover alone keeps '0'.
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

// Serves all the states listed in kSetupSteps: it finds the row of the current state, demands an
// OK, sends that row's command and moves to the state that waits for its reply.
void StateSetupAck(SendSession& s, const Event&)
{
    for (const SetupStep& step : kSetupSteps) {
        if (step.state != s.SendState)
            continue;
        if (!ReplyIsOk(*s.Modem)) {
            Fail(s, ecFaxInitError);
            return;
        }
        if (step.command)
            Command(s, step.command(s));
        s.SendState = Class20(s) ? step.nextClass20 : step.nextClass2;
        return;
    }
}

void StateDial(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    Command(s, std::string(m.ToneDial ? "ATDT" : "ATDP") + m.DialPrefix + fd.PhoneNumber);
    // These flags describe one call, so each dial, a redial included, starts with both cleared.
    s.DisSeen = s.DcnSent = false;
    // After the dial a Class 1 modem hands on the answering machine's first frame.
    s.FrameExpected = Class1(s);
    ArmMain(s, m.DialWait);
    SetStatus(s, fsDialing);
    Changed(s);
    s.SendState = Class1(s) ? SndC1Answer : SndC2Answer;
}

// The retry wait normally ends with its timer; any other event that reaches
// the state ends it early.
void StateRedialWait(SendSession& s, const Event&)
{
    s.SendState = SndDial;
}

void StateWaitXon(SendSession& s, const Event& ev)
{
    if (ev.kind == Ev::Data) {
        const int32_t port = PortOf(s);
        char c = 0;
        // 0x11 is XON. One character is taken per event, and any other character is dropped while
        // the wait goes on.
        if (PortCharReady(port) && PortGetChar(port, c) == 0 && c == 0x11)
            AwaitOutRoom(s);
    } else if (ev.kind == Ev::Timer) {
        // A missing XON is not a failure: when the timer runs out, the page goes ahead as if it
        // had come.
        AwaitOutRoom(s);
    }
}

void StateWaitOutRoom(SendSession& s, const Event& ev)
{
    if (ev.kind == Ev::OutFree) {
        SetStatus(s, fsSendingPage);
        PaceOutputOn(s, false);
        s.SendState = SndPageHeader;
    } else if (ev.kind == Ev::Timer) {
        Fail(s, ecFatalTimeout);
    }
}

void StatePageHeader(SendSession& s, const Event&)
{
    // Both values are reset before SendPageTop, because the blank lines, fill and header line
    // count as page bytes; LineTicksLeft later works from them.
    s.PageOutBytes = 0;
    s.PageOutStartMs = MsClock();
    const int r = SendPageTop(s);
    if (r != 0) {
        Fail(s, r);
        return;
    }
    s.SendState = s.Fax->CoverFile.empty() ? SndPageBegin : SndOpenCover;
}

void StateOpenCover(SendSession& s, const Event&)
{
    s.Fax->PageBytesDone = 0;
    const int r = OpenCover(s);
    if (r != 0) {
        Fail(s, ReportedCode(r));
        return;
    }
    // An image cover is sent by the same states as a normal page, starting from the header
    // OpenCover has read. A text cover is drawn line by line in a state of its own.
    if (s.Pages.FxiCover) {
        s.SendState = SndPageBegin;
    } else {
        ArmMain(s, s.Modem->TransmitTimeout);
        ArmOutFree(s);
        SetStatus(s, fsSendingPage);
        s.SendState = SndTextCover;
    }
}

void StateTextCover(SendSession& s, const Event& ev)
{
    if (ev.kind == Ev::OutFree) {
        const int r = SendTextCoverLines(s);
        if (r < 0) {
            Fail(s, r);
        } else if (r == 1) {
            AwaitDrain(s);
        } else {
            ArmMain(s, s.Modem->TransmitTimeout);
            // Lines go out while more than a block's room is free.
            PortArmStatusTrigger(PortOf(s), s.Fax->OutFreeTrigger, kOutRoomBytes + 1, true);
        }
    } else if (ev.kind == Ev::Timer) {
        Changed(s);
        Fail(s, ecFatalTimeout);
    }
}

void StatePageBegin(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    fd.PageBytesDone = 0;
    fd.PageLength = static_cast<int32_t>(PageHeaderLength(s.Pages));
    Changed(s);
    ArmMain(s, s.Modem->TransmitTimeout);
    ArmOutFree(s);
    s.SendState = SndPageData;
}

void StatePageData(SendSession& s, const Event& ev)
{
    // Either event can mean that there is room again: ArmRoom waits for a fall to BufferMinimum or
    // for a free block, depending on how full the buffer was.
    if (ev.kind == Ev::OutFree || ev.kind == Ev::Drained) {
        const int r = SendPageData(s);
        if (r < 0) {
            Fail(s, r);
        } else if (r == 1) {
            AwaitDrain(s);
        } else {
            ArmMain(s, s.Modem->TransmitTimeout);
            ArmRoom(s);
        }
    } else if (ev.kind == Ev::Timer) {
        Changed(s);
        Fail(s, ecFatalTimeout);
    } else if (ev.kind == Ev::Data) {
        DrainInput(s);
    }
}

void StatePageDrain(SendSession& s, const Event& ev)
{
    const int32_t port = PortOf(s);
    if (ev.kind == Ev::Drained) {
        PaceOutputOff(s);
        if (Class1(s)) {
            ExpectReply(s);
            ArmPageEndWait(s);
            s.SendState = SndC1PageAck;
        } else {
            // The end mark is put out directly rather than through SendStuffedBlock, which would
            // double its DLE. Class 2.0 says in the mark itself whether another page follows (',')
            // or the document ends ('.'); Class 2 gets DLE ETX in both cases.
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
}

void StateFaxDone(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    PaceOutputOff(s);
    CloseSendFiles(s);
    s.PageRetries = 0;
    fd.CoverPending = false;
    SetStatus(s, fsFinished);
    Changed(s);
    // Counted only here, on the success path. StateNoMoreFaxes uses the count to tell a session
    // that sent something from one that was given nothing.
    ++s.FaxesSent;
    NotifyLog(s, lcSendOk);
    SwitchBaud(s, false);
    s.SendState = SndNextFax;
}

void StateNoMoreFaxes(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    // A session that sent nothing and met no failure still did not succeed.
    if (s.FaxesSent == 0 && fd.LastError == 0)
        NotifyError(s, ecNoFilename);
    NotifyStatus(s, false, true);
    EndSession(s);
    s.Modem->Initialised = false;
    s.SendState = SndFinished;
}

void StateFailed(SendSession& s, const Event& ev)
{
    FaxData& fd = *s.Fax;
    // While a closing DCN is under way, the rest of the clean-up has to wait, so the line is not
    // hung up before the frame is out.
    if (BeginFailureDcn(s, ev))
        return;
    PaceOutputOff(s);
    CloseSendFiles(s);
    s.InFrame = false;
    s.FrameExpected = false;
    NotifyLog(s, lcSendFail);
    HangUpSend(s);
    // A cancel or either option ends the whole session. Otherwise only this fax is lost and the
    // machine goes on with the next.
    if ((fd.Options & (foExitOnError | foAbortNoConnect)) || ev.cancel) {
        NotifyStatus(s, false, true);
        EndSession(s);
        s.Modem->Initialised = false;
        s.SendState = SndFinished;
    } else {
        s.SendState = SndNextFax;
    }
    SwitchBaud(s, false);
}

} // namespace sendstate
