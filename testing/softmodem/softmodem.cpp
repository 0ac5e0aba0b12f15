// A soft Class 1 fax modem on a pseudo-terminal, for tests.
//
// spandsp's T.31 modem sits behind the pty master; the program under test opens
// the slave as its serial port.  The modem's audio is joined in real time (160
// samples every 20 ms, with a line delay each way) either to a spandsp T.30 fax
// terminal (the far end) or to a second T.31 modem on a second pty.  Real time
// matters: spandsp's timers count samples while the fax engine counts
// wall-clock time.
//
// One line per event goes to standard output, for tests to read:
//   READY <pty>            the modem is listening on <pty>
//   READY-PEER <pty>       the second modem (--far=t31)
//   DIAL <number>          the DTE dialled
//   RING                   the DTE is rung
//   CONNECTED              the line is up
//   FAR-RX <frame>         the far end received a T.30 frame (DIS, DCS, MPS, ...)
//   FAR-TX <frame>         the far end sent one
//   FAULT <what>           an injected fault, or a DTE that stalls in a data mode
//   DTR-OFF / DTR-ON       the DTE dropped / raised DTR (speed B0 on the pty)
//   DTE-CLOSED             the DTE closed the port (a call ends with it)
//   ONHOOK                 the call ended on our side
//   PHASE-E <code> pages=<n> speed=<bps> <text>   the far end's verdict
//   TX-DATA bytes=<n> max=<m> dropped=<d> xoffs=<x>   (--pace=xon-xoff) a
//                          transmission from the DTE ended: its bytes, the most
//                          that waited in the modem's buffer, those lost to
//                          overflow, and the XOFFs sent meanwhile
//   STOP <reason>          the program ends (time limit, signal)
//
// Pacing of the DTE.  By default the modem reads the pty only while its T.31
// takes data (CTS), so what it cannot take yet waits in the pty.  With
// --pace=xon-xoff it reads the pty at once into a bounded transmit buffer, as
// a modem with a buffer of its own does, and paces the DTE with XOFF and XON
// only: XOFF once the buffer is half full, XON once it is down to an eighth.
// A DTE that sends on after the XOFF overflows the buffer and loses data.
//
// --far-max-bps=N limits what the far end offers in its DIS: 9600 or 7200
// V.27 ter and V.29, 4800 V.27 ter, 2400 the V.27 ter fall-back rate alone
// (the DIS's rate bits are cleared on its way to the DTE, since spandsp's
// T.30 has no setting for that).

#include <tiffio.h>
#include <spandsp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "testing/softmodem/softmodemline.h"

namespace {

using namespace softmodem;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}

struct Options {
    std::string far = "fax-receive"; // fax-receive, fax-send, t31, none
    std::string rxFile = "softmodem-rx.tif";
    std::string txFile;
    std::string ident = "SOFTMODEM FAR END";
    bool busy = false;
    bool noAnswer = false;
    bool silentAnswer = false;
    bool refuse = false;
    bool noFine = false;
    bool slow = false;
    bool ecm = false;
    int64_t cutAfterMs = -1;
    std::string cutAfterFrame;
    int cutCalls = -1;                              // the cuts apply to this many calls, counted from the first; -1 all
    int64_t cutDelayMs = 0;                         // after that frame, so that the cut falls inside the next page
    std::vector<std::pair<int64_t, int64_t>> noise; // start, length (ms after connect)
    int delayMs = 30;
    int timeLimitS = 120;
    int64_t dteStallMs = 5000;
    int64_t ringIdleMs = 500;
    int maxRings = 10;
    int calls = 1; // incoming calls (--far=fax-send) before the far end stops calling
    int64_t answerAfterMs = 1000;
    int64_t noAnswerAfterMs = 4000;
    bool verbose = false;
    bool paceXonXoff = false;
    size_t txBuffer = 16384;
    int farMaxBps = 14400;
};

class SoftModem;

// A T.31 modem behind a pty master.
struct PtyModem {
    SoftModem* owner = nullptr;
    const char* name = "";
    int master = -1;
    std::string slave;
    t31_state_t* t31 = nullptr;
    bool cts = true;
    std::string toDte;   // bytes the pty would not take yet
    std::string fromDte; // read but not yet taken by the T.31
    bool dteOpen = false;
    bool justClosed = false; // the DTE closed the port since the last look
    bool dteSeen = false;    // the DTE has sent something since it opened the port
    int64_t lastDteMs = 0;
    bool dtrOff = false;
    std::string commandLine; // the DTE's current command line (outside data modes)
    std::string lastCommand;
    std::string replyLine;   // the modem's current reply line
    bool txDataMode = false; // between CONNECT of +FTM/+FTH and the final result
    bool dataDle = false;
    bool dataEnded = false; // the DTE's DLE ETX of the transmission came
    bool stallReported = false;
    // --pace=xon-xoff: fromDte is the bounded transmit buffer.
    bool paceXonXoff = false;
    size_t txCapacity = 0;
    bool xoffSent = false;
    size_t txBytes = 0, txMax = 0, txDropped = 0, txXoffs = 0;
    // --far-max-bps=2400: the far end's DIS on its way to the DTE offers 2400 only.
    bool dis2400Only = false;
    bool frameFollows = false; // a CONNECT for received frames was reported
    bool inFrame = false;
    bool frameDle = false;
    std::string frame; // the received frame as the modem delivers it
    std::string filterLine;

    bool Open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        slave = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        tcsetattr(master, TCSANOW, &t);
        // Open and close the slave once: from now on the master reports a hang-up
        // whenever no DTE holds the slave, which tells us when the DTE is there.
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (fd >= 0)
            close(fd);
        return true;
    }

    void FlushToDte()
    {
        while (!toDte.empty()) {
            ssize_t n = write(master, toDte.data(), toDte.size());
            if (n <= 0)
                break;
            toDte.erase(0, size_t(n));
        }
    }

    void WatchReply(const uint8_t* buf, size_t len)
    {
        for (size_t i = 0; i < len; ++i) {
            char c = char(buf[i]);
            if (c == '\r' || c == '\n') {
                if (!replyLine.empty()) {
                    if (replyLine == "CONNECT" &&
                        (lastCommand.rfind("AT+FTM", 0) == 0 || lastCommand.rfind("AT+FTH", 0) == 0)) {
                        txDataMode = true;
                        stallReported = false;
                        dataDle = dataEnded = false;
                        txBytes = txMax = txDropped = txXoffs = 0;
                    } else if (replyLine == "OK" || replyLine == "ERROR" || replyLine == "NO CARRIER") {
                        if (txDataMode && paceXonXoff && lastCommand.rfind("AT+FTM", 0) == 0)
                            Say("TX-DATA bytes=%zu max=%zu dropped=%zu xoffs=%zu", txBytes, txMax, txDropped, txXoffs);
                        txDataMode = false;
                    }
                }
                replyLine.clear();
            } else if (replyLine.size() < 64) {
                replyLine += c;
            }
        }
    }

    void WatchCommand(char c)
    {
        if (txDataMode) {
            // DLE ETX ends the DTE's data; a doubled DLE is data.
            if (dataDle)
                dataEnded = dataEnded || c == '\x03';
            dataDle = !dataDle && c == '\x10';
            return;
        }
        if (c == '\r') {
            if (!commandLine.empty()) {
                lastCommand = commandLine;
                for (auto& ch : lastCommand)
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
            }
            commandLine.clear();
        } else if (static_cast<unsigned char>(c) >= 32 && commandLine.size() < 128) {
            commandLine += c;
        }
    }

    // The modem's XOFF or XON goes to the DTE ahead of anything still queued.
    void SendFlowByte(char c)
    {
        toDte.insert(toDte.begin(), c);
        FlushToDte();
    }

    // --pace=xon-xoff: everything the DTE sent comes into the bounded buffer
    // at once; the T.31 takes it from there while it has room (CTS).
    void ReadDteAtOnce()
    {
        for (;;) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            dteSeen = true;
            lastDteMs = NowMs();
            const size_t room = txCapacity - std::min(txCapacity, fromDte.size());
            const size_t take = std::min(room, size_t(n));
            fromDte.append(buf, take);
            if (txDataMode) {
                txBytes += size_t(n);
                txDropped += size_t(n) - take;
            }
            txMax = std::max(txMax, fromDte.size());
            // The XOFF goes as soon as the buffer is half full, not after
            // whatever else the DTE has sent meanwhile.
            if (!xoffSent && fromDte.size() >= txCapacity / 2) {
                SendFlowByte('\x13');
                xoffSent = true;
                ++txXoffs;
            }
        }
        while (cts && !fromDte.empty()) {
            size_t n = std::min<size_t>(fromDte.size(), 32);
            for (size_t i = 0; i < n; ++i)
                WatchCommand(fromDte[i]);
            t31_at_rx(t31, fromDte.data(), int(n));
            fromDte.erase(0, n);
        }
        if (xoffSent && fromDte.size() <= txCapacity / 8) {
            SendFlowByte('\x11');
            xoffSent = false;
        }
    }

    // The frames the modem hands the DTE after a CONNECT for received frames
    // pass here: a DIS is made to offer the V.27 ter fall-back rate alone.
    std::string FilterToDte(const uint8_t* buf, size_t len)
    {
        std::string out;
        for (size_t i = 0; i < len; ++i) {
            const char c = char(buf[i]);
            if (inFrame) {
                frame += c;
                if (frameDle) {
                    frameDle = false;
                    if (c == '\x03') {
                        out += RewriteDis(frame);
                        frame.clear();
                        inFrame = false;
                    }
                } else if (c == '\x10') {
                    frameDle = true;
                }
                if (frame.size() > 1024) { // no frame is that long: hand it on as it is
                    out += frame;
                    frame.clear();
                    inFrame = false;
                }
                continue;
            }
            if (frameFollows && c != '\r' && c != '\n') {
                frameFollows = false;
                inFrame = true;
                frameDle = c == '\x10';
                frame.assign(1, c);
                continue;
            }
            out += c;
            if (c == '\r' || c == '\n') {
                if (filterLine == "CONNECT" && (lastCommand.rfind("AT+FRH", 0) == 0 ||
                                                lastCommand.rfind("ATD", 0) == 0 || lastCommand.rfind("ATA", 0) == 0))
                    frameFollows = true;
                filterLine.clear();
            } else if (filterLine.size() < 64) {
                filterLine += c;
            }
        }
        return out;
    }

    static std::string RewriteDis(const std::string& wire)
    {
        std::vector<uint8_t> f;
        for (size_t i = 0; i + 2 < wire.size(); ++i) { // the closing DLE ETX stays out
            if (wire[i] == '\x10')
                ++i;
            f.push_back(uint8_t(wire[i]));
        }
        if (f.size() < 5 || (f[2] & 0xFE) != 0x80)
            return wire;
        const bool withFcs = f.size() >= 7 && crc_itu16_check(f.data(), int(f.size()));
        if (withFcs)
            f.resize(f.size() - 2);
        f[4] = uint8_t(f[4] & ~0x3C); // bits 11-14: 0000, V.27 ter fall-back (2400)
        if (withFcs) {
            f.resize(f.size() + 2);
            crc_itu16_append(f.data(), int(f.size() - 2));
        }
        std::string out;
        for (uint8_t b : f) {
            if (b == 0x10)
                out += '\x10';
            out += char(b);
        }
        return out + "\x10\x03";
    }

    // Takes what the DTE sent, in small pieces, while the T.31 has room (CTS).
    void ReadDte()
    {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 0);
        const bool open = !(p.revents & POLLHUP);
        if (open != dteOpen) {
            if (dteOpen)
                justClosed = true;
            dteOpen = open;
            dteSeen = false;
        }
        if (!open)
            return;
        if (paceXonXoff) {
            ReadDteAtOnce();
            return;
        }
        while (cts) {
            if (fromDte.empty()) {
                char buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                fromDte.assign(buf, size_t(n));
                dteSeen = true;
                lastDteMs = NowMs();
            }
            // The T.31 of this version drops what passes its 4096-byte buffer:
            // feed it a little at a time and look at CTS in between.
            size_t n = std::min<size_t>(fromDte.size(), 32);
            for (size_t i = 0; i < n; ++i)
                WatchCommand(fromDte[i]);
            t31_at_rx(t31, fromDte.data(), int(n));
            fromDte.erase(0, n);
        }
    }
};

class SoftModem {
public:
    explicit SoftModem(const Options& o) : opt_(o) {}
    ~SoftModem()
    {
        StopFarEnd();
        for (PtyModem* m : {&a_, &b_}) {
            if (m->t31)
                t31_free(m->t31);
            if (m->master >= 0)
                close(m->master);
        }
        if (noise_)
            awgn_free(noise_);
    }
    int Run();

    // spandsp callbacks
    int ModemControl(PtyModem& m, int op, const char* num);
    void FarFrame(int direction, const uint8_t* msg, int len);
    void FarPhaseE(int code);
    int FarPhaseB(int result);

private:
    enum class Call { Idle, Dialling, RingingIn, Connected };
    bool Setup(PtyModem& m, const char* name);
    void StartFarEnd(bool calling);
    void StopFarEnd();
    void Connect();
    void HangUp(const char* why);
    void Cut(const char* why);
    void Tick(int64_t now);
    void Audio(int64_t now);
    void WatchDtr(PtyModem& m);
    void WatchStall(PtyModem& m, int64_t now);

    Options opt_;
    PtyModem a_, b_;
    bool peer_ = false;
    fax_state_t* fax_ = nullptr;
    bool farActive_ = false;
    Call call_ = Call::Idle;
    int incomingCalls_ = 0;
    int64_t callAt_ = 0; // when the pending call step is due
    int64_t connectedAt_ = 0;
    int64_t cutAt_ = -1; // a cut due at this time (-1: none)
    int connects_ = 0;
    int rings_ = 0;
    bool cut_ = false;
    LineDirection ab_, ba_; // a -> far, far -> a
    awgn_state_t* noise_ = nullptr;
};

int AtTx(at_state_t*, void* user, const uint8_t* buf, size_t len)
{
    auto* m = static_cast<PtyModem*>(user);
    m->WatchReply(buf, len);
    if (m->dis2400Only)
        m->toDte += m->FilterToDte(buf, len);
    else
        m->toDte.append(reinterpret_cast<const char*>(buf), len);
    m->FlushToDte();
    return int(len);
}

int ModemControlThunk(t31_state_t*, void* user, int op, const char* num)
{
    auto* m = static_cast<PtyModem*>(user);
    return m->owner->ModemControl(*m, op, num);
}

void FrameThunk(t30_state_t*, void* user, int direction, const uint8_t* msg, int len)
{
    static_cast<SoftModem*>(user)->FarFrame(direction, msg, len);
}

void PhaseEThunk(t30_state_t*, void* user, int code)
{
    static_cast<SoftModem*>(user)->FarPhaseE(code);
}

int PhaseBThunk(t30_state_t*, void* user, int result)
{
    return static_cast<SoftModem*>(user)->FarPhaseB(result);
}

bool SoftModem::Setup(PtyModem& m, const char* name)
{
    m.owner = this;
    m.name = name;
    m.paceXonXoff = opt_.paceXonXoff;
    m.txCapacity = opt_.txBuffer;
    m.dis2400Only = opt_.farMaxBps < 4800 && &m == &a_;
    if (!m.Open())
        return false;
    m.t31 = t31_init(nullptr, AtTx, &m, ModemControlThunk, &m, nullptr, nullptr);
    if (!m.t31)
        return false;
    t31_set_transmit_on_idle(m.t31, 1);
    if (opt_.verbose) {
        logging_state_t* log = t31_get_logging_state(m.t31);
        span_log_set_level(log, int(SPAN_LOG_DEBUG) | int(SPAN_LOG_SHOW_TAG));
        span_log_set_tag(log, name);
    }
    return true;
}

int SoftModem::ModemControl(PtyModem& m, int op, const char* num)
{
    const bool isA = &m == &a_;
    if (opt_.verbose)
        std::fprintf(stderr, "control %s op %d num %p\n", m.name, op, static_cast<const void*>(num));
    switch (op) {
    case AT_MODEM_CONTROL_CALL:
        Say("DIAL %s", num ? num : "");
        if (!isA)
            break; // only the first modem dials
        call_ = Call::Dialling;
        callAt_ = NowMs() + (opt_.busy ? 1000 : opt_.noAnswer ? opt_.noAnswerAfterMs : opt_.answerAfterMs);
        if (peer_) {
            rings_ = 0;
            callAt_ = NowMs(); // ring the peer at once
        }
        break;
    case AT_MODEM_CONTROL_ANSWER:
        // In this T.31, ANSWERED is the event of the side that answers (it sends
        // CED and then its DIS) and CONNECTED that of the caller (CNG, then it
        // listens for the DIS).
        if (isA && call_ == Call::RingingIn) {
            t31_call_event(a_.t31, AT_CALL_EVENT_ANSWERED);
            StartFarEnd(true);
            Connect();
        } else if (!isA && peer_ && call_ == Call::Dialling) {
            t31_call_event(b_.t31, AT_CALL_EVENT_ANSWERED);
            t31_call_event(a_.t31, AT_CALL_EVENT_CONNECTED);
            Connect();
        }
        break;
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK:
        // A line that only rings is on hook already: a DTE that resets its
        // modem meanwhile does not stop the caller, whose rings go on.
        if (call_ != Call::Idle && call_ != Call::RingingIn)
            HangUp(isA ? "a" : "b");
        break;
    case AT_MODEM_CONTROL_CTS: m.cts = reinterpret_cast<intptr_t>(num) != 0; break;
    default: break;
    }
    return 0;
}

void SoftModem::StartFarEnd(bool calling)
{
    StopFarEnd();
    if (opt_.far != "fax-receive" && opt_.far != "fax-send")
        return;
    if (opt_.silentAnswer)
        return;
    fax_ = fax_init(nullptr, calling ? 1 : 0);
    if (!fax_)
        return;
    t30_state_t* t30 = fax_get_t30_state(fax_);
    t30_set_tx_ident(t30, opt_.ident.c_str());
    if (opt_.far == "fax-send")
        t30_set_tx_file(t30, opt_.txFile.c_str(), -1, -1);
    else
        t30_set_rx_file(t30, opt_.rxFile.c_str(), -1);
    t30_set_ecm_capability(t30, opt_.ecm ? 1 : 0);
    t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
    int res = T30_SUPPORT_STANDARD_RESOLUTION;
    if (!opt_.noFine)
        res |= T30_SUPPORT_FINE_RESOLUTION;
    t30_set_supported_resolutions(t30, res);
    int modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17;
    if (opt_.slow || opt_.farMaxBps < 7200)
        modems = T30_SUPPORT_V27TER;
    else if (opt_.farMaxBps < 12000)
        modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29;
    t30_set_supported_modems(t30, modems);
    t30_set_real_time_frame_handler(t30, FrameThunk, this);
    t30_set_phase_e_handler(t30, PhaseEThunk, this);
    t30_set_phase_b_handler(t30, PhaseBThunk, this);
    fax_set_transmit_on_idle(fax_, 1);
    if (opt_.verbose) {
        span_log_set_level(t30_get_logging_state(t30), int(SPAN_LOG_DEBUG) | int(SPAN_LOG_SHOW_TAG));
        span_log_set_tag(t30_get_logging_state(t30), "far");
    }
    farActive_ = true;
}

void SoftModem::StopFarEnd()
{
    if (fax_) {
        fax_free(fax_);
        fax_ = nullptr;
    }
    farActive_ = false;
}

void SoftModem::Connect()
{
    call_ = Call::Connected;
    connectedAt_ = NowMs();
    ++connects_;
    cut_ = false;
    cutAt_ = -1;
    ab_.Reset(opt_.delayMs);
    ba_.Reset(opt_.delayMs);
    Say("CONNECTED");
}

void SoftModem::HangUp(const char*)
{
    call_ = Call::Idle;
    Say("ONHOOK");
    if (peer_) {
        t31_call_event(a_.t31, AT_CALL_EVENT_HANGUP);
        t31_call_event(b_.t31, AT_CALL_EVENT_HANGUP);
    }
    // The far end hears silence from now on and comes to its own verdict.
}

void SoftModem::Cut(const char* why)
{
    if (cut_ || call_ != Call::Connected)
        return;
    if (opt_.cutCalls >= 0 && connects_ > opt_.cutCalls)
        return;
    cut_ = true;
    Say("FAULT cut %s", why);
}

void SoftModem::FarFrame(int direction, const uint8_t* msg, int len)
{
    if (len < 3)
        return;
    const char* name = t30_frametype(msg[2]);
    Say("%s %s", direction ? "FAR-RX" : "FAR-TX", name);
    if (!opt_.cutAfterFrame.empty() && opt_.cutAfterFrame == name && !cut_ && cutAt_ < 0) {
        if (opt_.cutDelayMs > 0)
            cutAt_ = NowMs() + opt_.cutDelayMs;
        else
            Cut(name);
    }
}

void SoftModem::FarPhaseE(int code)
{
    t30_stats_t st{};
    t30_get_transfer_statistics(fax_get_t30_state(fax_), &st);
    const int pages = opt_.far == "fax-send" ? st.pages_tx : st.pages_rx;
    Say("PHASE-E %d pages=%d speed=%d %s", code, pages, st.bit_rate, t30_completion_code_to_str(code));
}

int SoftModem::FarPhaseB(int)
{
    if (opt_.refuse) {
        Say("FAULT refuse");
        return T30_ERR_INCOMPATIBLE;
    }
    return T30_ERR_OK;
}

void SoftModem::WatchDtr(PtyModem& m)
{
    termios t{};
    if (tcgetattr(m.master, &t) != 0)
        return;
    const bool off = cfgetospeed(&t) == B0;
    if (off == m.dtrOff)
        return;
    m.dtrOff = off;
    Say(off ? "DTR-OFF" : "DTR-ON");
    if (off && call_ != Call::Idle && call_ != Call::RingingIn) {
        // A modem set to hang up on DTR loss (&D2) drops the call and returns to command mode.
        t31_call_event(m.t31, AT_CALL_EVENT_HANGUP);
        if (call_ != Call::Idle)
            HangUp("dtr");
    }
}

void SoftModem::WatchStall(PtyModem& m, int64_t now)
{
    // The T.31 here has no time-out of its own for a DTE that stops feeding a
    // transmission; a real modem would end it, so do that.
    if (m.txDataMode && !m.dataEnded && !m.stallReported && m.fromDte.empty() && now - m.lastDteMs > opt_.dteStallMs) {
        m.stallReported = true;
        Say("FAULT dte-stall");
        t31_call_event(m.t31, AT_CALL_EVENT_HANGUP);
        if (call_ != Call::Idle)
            HangUp("stall");
    }
}

void SoftModem::Tick(int64_t now)
{
    switch (call_) {
    case Call::Idle:
        // An incoming call rings once the DTE has the port open and has gone quiet.
        if (opt_.far == "fax-send" && incomingCalls_ < opt_.calls && a_.dteOpen && a_.dteSeen && !a_.dtrOff &&
            now - a_.lastDteMs >= opt_.ringIdleMs) {
            call_ = Call::RingingIn;
            ++incomingCalls_;
            rings_ = 0;
            callAt_ = now;
        }
        break;
    case Call::RingingIn:
        if (now >= callAt_) {
            if (rings_ >= opt_.maxRings) {
                Say("FAULT unanswered");
                call_ = Call::Idle;
                break;
            }
            ++rings_;
            Say("RING");
            t31_call_event(a_.t31, AT_CALL_EVENT_ALERTING);
            callAt_ = now + 3000;
        }
        break;
    case Call::Dialling:
        if (now < callAt_)
            break;
        if (peer_) {
            if (rings_ >= opt_.maxRings) {
                t31_call_event(a_.t31, AT_CALL_EVENT_NO_ANSWER);
                call_ = Call::Idle;
                break;
            }
            ++rings_;
            Say("RING");
            t31_call_event(b_.t31, AT_CALL_EVENT_ALERTING);
            callAt_ = now + 3000;
        } else if (opt_.busy) {
            Say("FAULT busy");
            t31_call_event(a_.t31, AT_CALL_EVENT_BUSY);
            call_ = Call::Idle;
        } else if (opt_.noAnswer) {
            Say("FAULT no-answer");
            t31_call_event(a_.t31, AT_CALL_EVENT_NO_ANSWER);
            call_ = Call::Idle;
        } else {
            t31_call_event(a_.t31, AT_CALL_EVENT_CONNECTED);
            StartFarEnd(false);
            Connect();
        }
        break;
    case Call::Connected:
        if (opt_.cutAfterMs >= 0 && now - connectedAt_ >= opt_.cutAfterMs)
            Cut("time");
        if (cutAt_ >= 0 && now >= cutAt_)
            Cut("after-frame");
        break;
    }
}

void SoftModem::Audio(int64_t now)
{
    int16_t fromA[kChunk] = {}, fromFar[kChunk] = {}, toA[kChunk], toFar[kChunk];
    int n = t31_tx(a_.t31, fromA, kChunk);
    std::fill(fromA + n, fromA + kChunk, int16_t(0));
    if (peer_) {
        n = t31_tx(b_.t31, fromFar, kChunk);
        std::fill(fromFar + n, fromFar + kChunk, int16_t(0));
    } else if (farActive_) {
        n = fax_tx(fax_, fromFar, kChunk);
        std::fill(fromFar + n, fromFar + kChunk, int16_t(0));
    }
    const bool up = call_ == Call::Connected && !cut_;
    if (!up) {
        std::fill(fromA, fromA + kChunk, int16_t(0));
        std::fill(fromFar, fromFar + kChunk, int16_t(0));
    } else {
        const int64_t t = now - connectedAt_;
        for (const auto& [start, len] : opt_.noise) {
            if (t >= start && t < start + len) {
                for (int i = 0; i < kChunk; ++i) {
                    fromA[i] = int16_t(std::clamp(fromA[i] + awgn(noise_), -32768, 32767));
                    fromFar[i] = int16_t(std::clamp(fromFar[i] + awgn(noise_), -32768, 32767));
                }
            }
        }
    }
    ab_.Push(fromA, kChunk);
    ba_.Push(fromFar, kChunk);
    ba_.Pop(toA, kChunk);
    ab_.Pop(toFar, kChunk);
    t31_rx(a_.t31, toA, kChunk);
    if (peer_)
        t31_rx(b_.t31, toFar, kChunk);
    else if (farActive_)
        fax_rx(fax_, toFar, kChunk);
}

int SoftModem::Run()
{
    peer_ = opt_.far == "t31";
    if (!Setup(a_, "a") || (peer_ && !Setup(b_, "b"))) {
        Say("STOP no-pty");
        return 1;
    }
    noise_ = awgn_init_dbm0(nullptr, 1234567, -15.0f);
    ab_.Reset(opt_.delayMs);
    ba_.Reset(opt_.delayMs);
    // READY comes last, so a reader that has it knows both ptys.
    if (peer_)
        Say("READY-PEER %s", b_.slave.c_str());
    Say("READY %s", a_.slave.c_str());

    const int64_t start = NowMs();
    int64_t next = start;
    while (!g_stop) {
        const int64_t now = NowMs();
        if (now - start >= int64_t(opt_.timeLimitS) * 1000) {
            Say("STOP time-limit");
            return 0;
        }
        if (now >= next) {
            for (PtyModem* m : {&a_, &b_}) {
                if (!m->t31)
                    continue;
                WatchDtr(*m);
                WatchStall(*m, now);
                m->FlushToDte();
                // A modem with a buffer of its own takes the DTE's bytes as
                // they come, however busy its line is.
                if (m->paceXonXoff)
                    m->ReadDte();
            }
            Tick(now);
            Audio(now);
            next += kChunkMs;
            if (now - next > 200)
                next = now; // we fell far behind (a stopped process): do not race to catch up
            continue;
        }
        // Between audio chunks, take what the DTEs send as soon as it comes.
        pollfd fds[2];
        nfds_t nf = 0;
        for (PtyModem* m : {&a_, &b_})
            if (m->t31 && (m->cts || m->paceXonXoff) && m->dteOpen)
                fds[nf++] = pollfd{m->master, POLLIN, 0};
        if (nf > 0)
            poll(fds, nf, int(std::max<int64_t>(next - now, 0)));
        else
            usleep(useconds_t(std::max<int64_t>(next - now, 0) * 1000));
        for (PtyModem* m : {&a_, &b_}) {
            if (!m->t31)
                continue;
            m->ReadDte();
            if (m->justClosed) {
                // Closing the port drops DTR (HUPCL): the modem ends its call.
                m->justClosed = false;
                Say("DTE-CLOSED");
                if (call_ != Call::Idle) {
                    t31_call_event(m->t31, AT_CALL_EVENT_HANGUP);
                    if (call_ != Call::Idle)
                        HangUp("closed");
                }
            }
        }
    }
    Say("STOP signal");
    return 0;
}

void Usage()
{
    std::fprintf(
        stderr,
        "usage: morvane_softmodem [--class=1|2|2.0] [--far=fax-receive|fax-send|t31|none] [--rx-file=F] [--tx-file=F]\n"
        "  [--ident=ID] [--busy] [--no-answer] [--silent-answer] [--refuse] [--no-fine] [--slow]\n"
        "  [--ecm] [--cut-after-ms=N] [--cut-after-frame=NAME] [--cut-delay-ms=N] [--cut-calls=N]\n"
        "  [--noise=START_MS:LEN_MS]...\n"
        "  [--delay-ms=20..50] [--time-limit=S] [--dte-stall-ms=N] [--ring-idle-ms=N]\n"
        "  [--max-rings=N] [--answer-after-ms=N] [--calls=N] [--pace=xon-xoff] [--tx-buffer=BYTES]\n"
        "  [--far-max-bps=2400|4800|9600|14400]\n");
}

} // namespace

// spandsp keeps a queue of its T.31 that t31_free does not give back; that
// is the library's, not ours (read by LeakSanitizer when it is linked in).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libspandsp\n";
}

// "--class=2" and "--class=2.0" are the Class 2 modem, a program of its own
// beside this one.
void RunClassTwoModem(char** argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    std::string path(self, size_t(n));
    path = path.substr(0, path.rfind('/') + 1) + "morvane_class2modem";
    argv[0] = const_cast<char*>(path.c_str());
    execv(path.c_str(), argv);
    std::perror(path.c_str());
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--class=", 8) && std::strcmp(argv[i] + 8, "1") != 0) {
            RunClassTwoModem(argv);
            return 2;
        }
    }
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = nullptr;
        if (StartsWith(a, "--far=", v))
            o.far = v;
        else if (StartsWith(a, "--rx-file=", v))
            o.rxFile = v;
        else if (StartsWith(a, "--tx-file=", v))
            o.txFile = v;
        else if (StartsWith(a, "--ident=", v))
            o.ident = v;
        else if (!std::strcmp(a, "--busy"))
            o.busy = true;
        else if (!std::strcmp(a, "--no-answer"))
            o.noAnswer = true;
        else if (!std::strcmp(a, "--silent-answer"))
            o.silentAnswer = true;
        else if (!std::strcmp(a, "--refuse"))
            o.refuse = true;
        else if (!std::strcmp(a, "--no-fine"))
            o.noFine = true;
        else if (!std::strcmp(a, "--slow"))
            o.slow = true;
        else if (!std::strcmp(a, "--ecm"))
            o.ecm = true;
        else if (StartsWith(a, "--cut-after-ms=", v))
            o.cutAfterMs = std::atoll(v);
        else if (StartsWith(a, "--cut-after-frame=", v))
            o.cutAfterFrame = v;
        else if (StartsWith(a, "--cut-calls=", v))
            o.cutCalls = std::max(0, std::atoi(v));
        else if (StartsWith(a, "--cut-delay-ms=", v))
            o.cutDelayMs = std::atoll(v);
        else if (StartsWith(a, "--noise=", v)) {
            long long s = 0, l = 0;
            if (std::sscanf(v, "%lld:%lld", &s, &l) == 2)
                o.noise.emplace_back(s, l);
        } else if (StartsWith(a, "--delay-ms=", v))
            o.delayMs = std::clamp(std::atoi(v), 20, 50);
        else if (StartsWith(a, "--time-limit=", v))
            o.timeLimitS = std::max(1, std::atoi(v));
        else if (StartsWith(a, "--dte-stall-ms=", v))
            o.dteStallMs = std::atoll(v);
        else if (StartsWith(a, "--ring-idle-ms=", v))
            o.ringIdleMs = std::atoll(v);
        else if (StartsWith(a, "--max-rings=", v))
            o.maxRings = std::max(1, std::atoi(v));
        else if (StartsWith(a, "--calls=", v))
            o.calls = std::max(0, std::atoi(v));
        else if (StartsWith(a, "--answer-after-ms=", v))
            o.answerAfterMs = std::atoll(v);
        else if (!std::strcmp(a, "--pace=xon-xoff"))
            o.paceXonXoff = true;
        else if (StartsWith(a, "--tx-buffer=", v))
            o.txBuffer = size_t(std::max(256, std::atoi(v)));
        else if (StartsWith(a, "--far-max-bps=", v))
            o.farMaxBps = std::atoi(v);
        else if (!std::strcmp(a, "--verbose"))
            o.verbose = true;
        else if (!std::strcmp(a, "--class=1"))
            continue;
        else {
            Usage();
            return 2;
        }
    }
    if (o.far == "fax-send" && o.txFile.empty()) {
        std::fprintf(stderr, "--far=fax-send needs --tx-file\n");
        return 2;
    }
    // Ends with the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    SoftModem modem(o);
    return modem.Run();
}
