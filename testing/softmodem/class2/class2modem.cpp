// A soft Class 2 or Class 2.0 fax modem on a pseudo-terminal, for tests.
//
// The DTE side speaks the Class 2 command set (the older draft: +FDIS, +FDCC,
// +FCON, +FDCS:, +FPTS:, +FHNG:) or the Class 2.0 one (ITU-T T.32: +FIS, +FCC,
// +FCO, +FCS:, +FPS:, +FHS:).  The fax procedure itself is spandsp's T.30
// engine, joined in real time (160 samples every 20 ms, a line delay each way)
// to a spandsp T.30 terminal at the far end, the same line the Class 1 modem
// has.
//
// The engine asks for each page when it wants to send it and hands over each
// received page at its end (virtualtiff.h).  Where it needs what only the DTE
// can give (the next page, the post-page command, the DTE's leave to answer
// the post-page message), the line stands still: neither end's samples are
// made, so neither end's timers run, while the DTE is served alone.  To the
// far end this modem looks like one with an endless buffer; to the DTE like a
// real modem with a small one: page data is taken at the line's speed (XOFF
// holds the DTE back, the page's OK waits for its line time), and received
// pages reach the DTE at the page's end, at the line's speed, coded again in
// one dimension (T.4 MH).  Sent pages are decoded and coded anew by the
// engine.  The +FDCS: / +FCS: answer to +FDT is the session the engine is
// going to choose (it has not sent the DCS yet when the DTE's page is due).
//
// Bit order of page data on the DTE link (+FBOR / +FBO, phase C bits): Class
// 2.0 value 0 is direct (the first bit on the line is bit 0 of the byte, as
// in Class 1) both ways, 1 reverses both ways.  Class 2 modems of the draft
// deliver received data reversed at value 0 and take sent data direct; value 1
// turns both.
//
// Event lines on standard output, as the Class 1 modem's: READY <pty>, DIAL
// <number>, RING, CONNECTED, FAR-RX <frame>, FAR-TX <frame>, FAULT <what>,
// DTE-CLOSED, DTR-OFF/DTR-ON, ONHOOK, PHASE-E <code> pages=<n> speed=<bps>
// <text> (the far end's verdict), STOP <reason>; and of this modem:
//   CMD <command>          a command line from the DTE
//   CMD-ERROR <command>    a command answered ERROR (out of range, wrong
//                          class or state)
//   CMD-UNKNOWN <name>     an extended command this class does not have
//   PAGE-IN <n> rows=<r>   the DTE's page n, decoded
//   PAGE-OUT <n> rows=<r>  received page n, given to the DTE
//   HANGUP <code>          the hang-up code reported to the DTE

#include <tiffio.h>
#include <spandsp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "testing/softmodem/class2/virtualtiff.h"

#include "testing/softmodem/softmodemline.h"

namespace {

using namespace softmodem;

constexpr char kTxName[] = "virtual:class2-tx"; // the engine's pages to send
constexpr char kRxName[] = "virtual:class2-rx"; // the engine's received pages
constexpr char kDecodeName[] = "virtual:class2-decode";
constexpr char kEncodeName[] = "virtual:class2-encode";
constexpr char DLE = 0x10, ETX = 0x03, DC1 = 0x11, DC2 = 0x12, DC3 = 0x13;
constexpr size_t kMaxPageBytes = 4u << 20; // a DTE that never ends its page
constexpr int kModemBuffer = 256;          // bytes of page data the modem takes ahead of the line
constexpr int64_t kPostPageGapMs = 300;    // between a received page's end and its reports
constexpr int64_t kRtnNoiseFromMs = 1500;  // after the frame before the page
constexpr int64_t kRtnNoiseMs = 800;
constexpr int64_t kFarGraceMs = 60000; // line time the far end has for its verdict after our end

volatile sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}

uint8_t Reverse(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct Options {
    bool class20 = false;
    std::string far = "fax-receive"; // fax-receive, fax-send, none
    std::string rxFile = "softmodem-rx.tif";
    std::string txFile;
    std::string ident = "SOFTMODEM FAR END";
    bool busy = false;
    bool noAnswer = false;
    bool refuse = false;
    bool noFine = false;
    bool slow = false;
    bool ecm = false;
    int rtnPage = 0; // the far end answers this page RTN (once)
    int64_t cutAfterMs = -1;
    std::string cutAfterFrame; // the line goes silent this long after the far end's frame
    int64_t cutFrameDelayMs = 0;
    int cutCalls = -1;                              // the cuts apply to this many calls, counted from the first; -1 all
    std::vector<std::pair<int64_t, int64_t>> noise; // line ms after connect, length
    int delayMs = 30;
    int timeLimitS = 120;
    int64_t ringIdleMs = 500;
    int maxRings = 10;
    int calls = 1;
    int64_t answerAfterMs = 1000;
    int64_t noAnswerAfterMs = 4000;
    bool verbose = false;
};

// The T.30 parameters of +FDIS / +FDCC (+FIS / +FCC): VR, BR, WD, LN, DF, EC, BF, ST.
struct Params {
    int v[8] = {1, 5, 0, 2, 0, 0, 0, 0}; // the modem's own: fine, 14400, A4, unlimited, MH
    static constexpr int kMax[8] = {1, 5, 2, 2, 1, 2, 1, 7};
    // "a,b,c": the values given replace those in their places; an empty
    // place keeps its value.
    bool Set(const std::string& text)
    {
        Params n = *this;
        size_t i = 0, pos = 0;
        for (;;) {
            const size_t comma = text.find(',', pos);
            const std::string f = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (i >= 8)
                return false; // more values than parameters
            if (!f.empty()) {
                if (f.find_first_not_of("0123456789") != std::string::npos || f.size() > 3)
                    return false;
                const int x = std::atoi(f.c_str());
                if (x > kMax[i])
                    return false;
                n.v[i] = x;
            }
            ++i;
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
        }
        *this = n;
        return true;
    }
    std::string Text() const
    {
        char b[64];
        std::snprintf(b, sizeof b, "%d,%d,%d,%d,%d,%d,%d,%d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        return b;
    }
};

int RateDigitOf(int bps)
{
    switch (bps) {
    case 2400: return 0;
    case 4800: return 1;
    case 7200: return 2;
    case 9600: return 3;
    case 12000: return 4;
    default: return 5;
    }
}

int BpsOfDigit(int d)
{
    static const int bps[] = {2400, 4800, 7200, 9600, 12000, 14400};
    return bps[std::clamp(d, 0, 5)];
}

bool FrameBit(const std::vector<uint8_t>& f, int bit)
{
    const size_t octet = 3 + size_t(bit - 1) / 8; // address, control, FCF, then the FIF
    return octet < f.size() && (f[octet] & (1 << ((bit - 1) % 8))) != 0;
}

int FrameRateBits(const std::vector<uint8_t>& f)
{
    return (FrameBit(f, 11) ? 8 : 0) | (FrameBit(f, 12) ? 4 : 0) | (FrameBit(f, 13) ? 2 : 0) |
           (FrameBit(f, 14) ? 1 : 0);
}

// The highest speed a DIS offers (bits 11 to 14, ITU-T T.30 Table 2): bit 14
// is set with V.17, bit 11 with V.29, bit 12 with V.27 ter.
int DisMaxBps(const std::vector<uint8_t>& dis)
{
    const int r = FrameRateBits(dis);
    if (r & 1)
        return 14400;
    if (r & 8)
        return 9600;
    if (r & 4)
        return 4800;
    return 2400;
}

int DcsBps(const std::vector<uint8_t>& dcs)
{
    switch (FrameRateBits(dcs)) {
    case 0x0: return 2400;
    case 0x4: return 4800;
    case 0x8: return 9600;
    case 0xC: return 7200;
    case 0x1: return 14400;
    case 0x5: return 12000;
    case 0x9: return 14400;
    case 0xD: return 12000;
    case 0xB: return 9600;
    case 0xF: return 7200;
    default: return 2400;
    }
}

// A T.30 frame as the Class 2 parameter list of +FDIS: / +FDCS:.
std::string FrameParams(const std::vector<uint8_t>& f, bool dis)
{
    Params p;
    p.v[0] = FrameBit(f, 15) ? 1 : 0;
    p.v[1] = RateDigitOf(dis ? DisMaxBps(f) : DcsBps(f));
    // Width (bits 17, 18) and length (bits 19, 20) as the Class 2 codes:
    // WD 0 215 mm, 1 255 mm, 2 303 mm; LN 0 A4, 1 B4, 2 unlimited.
    p.v[2] = FrameBit(f, 17) ? 1 : (FrameBit(f, 18) ? 2 : 0);
    p.v[3] = FrameBit(f, 19) ? 2 : (FrameBit(f, 20) ? 1 : 0);
    p.v[4] = dis && FrameBit(f, 16) ? 1 : 0; // received data reaches the DTE in one dimension
    p.v[5] = FrameBit(f, 27) ? 1 : 0;
    p.v[6] = 0;
    p.v[7] = 0;
    return p.Text();
}

// Class 2 hang-up codes (the draft's decimal ones; T.32 writes the same digits).
int HangupCode(int t30, bool sending)
{
    switch (t30) {
    case T30_ERR_OK: return 0;
    case T30_ERR_T0_EXPIRED:
    case T30_ERR_T1_EXPIRED:
    case T30_ERR_CEDTONE: return 11;
    case T30_ERR_INCOMPATIBLE:
    case T30_ERR_RX_INCAPABLE:
    case T30_ERR_TX_INCAPABLE:
    case T30_ERR_NORESSUPPORT:
    case T30_ERR_NOSIZESUPPORT: return 21;
    case T30_ERR_CANNOT_TRAIN: return 27;
    case T30_ERR_TX_PHBDEAD: return 25;
    case T30_ERR_TX_GOTDCN:
    case T30_ERR_TX_NODIS: return 20;
    case T30_ERR_TX_PHDDEAD: return 52;
    case T30_ERR_TX_INVALRSP:
    case T30_ERR_TX_BADPG: return 53;
    case T30_ERR_RX_T2EXPFAX:
    case T30_ERR_RX_T2EXPMPS:
    case T30_ERR_RX_NOFAX: return 73;
    case T30_ERR_RX_NOCARRIER:
    case T30_ERR_RX_NOEOL: return 90;
    case T30_ERR_RX_DCNDATA:
    case T30_ERR_RX_DCNFAX:
    case T30_ERR_RX_DCNPHD: return 100;
    case T30_ERR_RX_DCNWHY:
    case T30_ERR_RX_T2EXP: return 70;
    default: return sending ? 50 : 100;
    }
}

class Class2Modem final : public VirtualTiffSource, public VirtualTiffSink {
public:
    explicit Class2Modem(const Options& o) : opt_(o) {}
    ~Class2Modem() override;
    int Run();

    // VirtualTiffSource: the pages the engine sends, taken from the DTE.
    bool HasPage(int index) override;
    VirtualPage Format(int index) override;
    const VirtualPage& Content(int index) override;
    // VirtualTiffSink: the pages the engine received.
    void PageWritten(const VirtualPage& page) override;

    // spandsp callbacks
    void Frame(bool ours, int direction, const uint8_t* msg, int len);
    int PhaseB(bool ours, int result);
    int PhaseD(bool ours, int result);
    void PhaseE(bool ours, int code);

private:
    enum class Call { Idle, Dialling, RingingIn, Connected };
    enum class In { Command, PageData, WaitDc2, Sending };
    // What the DTE is waiting for, or what the line waits for from it.
    enum class Job { None, Dial, Answer, PageConnect, NextPage, PostPage, HangupReport };

    bool OpenPty();
    void ReadDte();
    void Pace();
    void WriteDte();
    void DteByte(char c);
    void DteLine(const std::string& line);
    void Reply(const std::string& text);
    void Final(const char* result);
    // Runs one command of a line; false ends the line with ERROR.  A command
    // whose answer comes later sets pending_.
    bool Execute(const std::string& cmd);
    bool Extended(const std::string& name, char op, const std::string& value);
    std::string Name(const char* class2, const char* class20) const { return opt_.class20 ? class20 : class2; }
    bool Is(const std::string& name, const char* class2, const char* class20) const
    {
        return name == Name(class2, class20);
    }

    void Dial(const std::string& number);
    void Answer();
    void StartLine(bool calling);
    void StopLine();
    void HangUp(const char* why, int code, bool report);
    void Tick(int64_t now);
    void Audio();
    void WatchDte();
    // Serves the DTE alone (the line stands still) until done() or the call ends.
    void Hold(const std::function<bool()>& done);
    void ServeDte(int waitMs);

    bool CutsApply() const { return opt_.cutCalls < 0 || connects_ <= opt_.cutCalls; }
    void ApplyDteParams();
    std::string PredictedDcs() const;
    void StartPageToDte();
    void SendPageToDte();
    void PageFromDte();
    void ReportHangup(int code);

    Options opt_;
    int master_ = -1;
    std::string slave_;
    bool dteOpen_ = false, dteSeen_ = false, dtrOff_ = false;
    int64_t lastDteMs_ = 0;
    std::string toDte_;

    // DTE settings
    std::string fclass_ = "0";
    bool echo_ = true;
    std::string localId_, pollId_;
    Params dis_, dcc_;
    int bor_ = 0, lpl_ = 0, cr_ = 1, aa_ = 0, cq_ = 0, flo_ = 0;
    int nfr_[4] = {1, 1, 1, 0}; // +FNR: receiver, transmitter parameters, ids, NSF reports
    int fet_ = -1;              // the DTE's post-page command for the page in hand
    int rxPageStatus_ = 1;

    // DTE input
    In in_ = In::Command;
    std::string line_;
    bool dle_ = false;
    std::string pageBytes_;
    bool pageDone_ = false;
    bool pageRequested_ = false; // the DTE has asked to send a page (+FDT)
    bool moreAnnounced_ = false;
    double bufferLevel_ = 0; // page bytes in the modem's buffer
    int64_t levelAt_ = 0;
    bool xoff_ = false;
    int64_t pageStartMs_ = 0; // when the DTE's page data began
    int64_t pageOkAt_ = -1;   // when the page's OK is due
    std::string pacedOut_;    // received page data not yet given to the DTE
    int64_t pacedAt_ = 0;
    int pacedBps_ = 9600;
    int pageBps_ = 9600;
    Job pending_ = Job::None;
    bool abort_ = false; // the DTE ended the call (+FK, ATH, closed, DTR)

    // The call and the line
    Call call_ = Call::Idle;
    bool sending_ = false;
    int incomingCalls_ = 0;
    int connects_ = 0; // calls connected so far
    int64_t callAt_ = 0;
    int rings_ = 0;
    int64_t lineMs_ = 0; // line time since the connect (it stands while the DTE is served)
    bool cut_ = false;
    bool fconSent_ = false;
    bool lastPageSent_ = false;
    bool rtnDone_ = false;
    int farPageStartMs_ = -1;
    bool farDone_ = false;   // the far end has come to its verdict
    int64_t cutAtMs_ = -1;   // line time of a cut after a frame
    int64_t endedAtMs_ = -1; // line time when our side of the call ended
    fax_state_t* dce_ = nullptr;
    fax_state_t* far_ = nullptr;
    LineDirection toFar_, fromFar_;
    awgn_state_t* noise_ = nullptr;
    std::vector<uint8_t> farDis_, farDcs_;

    // Pages
    std::vector<VirtualPage> txPages_; // the DTE's pages, by the engine's page index
    int txGiven_ = 0;                  // DTE pages taken so far
    bool txFresh_ = true;              // the engine's next page request takes a new DTE page
    VirtualPage lastDecoded_;
    std::deque<VirtualPage> rxPages_; // received, not yet given to the DTE
    int rxGiven_ = 0;
    size_t lastOutRows_ = 0;   // rows of the last page given to the DTE
    bool inPageWrite_ = false; // a page decode of our own is being written
};

// The DTE's page as one page source for spandsp's T.4 coder.
struct OnePage final : VirtualTiffSource {
    const VirtualPage* page = nullptr;
    bool HasPage(int index) override { return index == 0; }
    VirtualPage Format(int) override { return *page; }
    const VirtualPage& Content(int) override { return *page; }
};

struct Decoded final : VirtualTiffSink {
    VirtualPage page;
    bool got = false;
    void PageWritten(const VirtualPage& p) override
    {
        page = p;
        got = true;
    }
};

// T.4 data (one or two dimensions) as rows, decoded by spandsp's T.4 decoder.
bool DecodeT4(const std::string& data, bool fine, bool twoD, VirtualPage& out)
{
    Decoded sink;
    RegisterVirtualTiffSink(kDecodeName, &sink);
    t4_state_t* t4 = t4_rx_init(nullptr, kDecodeName, T4_COMPRESSION_ITU_T4_1D);
    bool ok = false;
    if (t4) {
        t4_rx_set_rx_encoding(t4, twoD ? T4_COMPRESSION_ITU_T4_2D : T4_COMPRESSION_ITU_T4_1D);
        t4_rx_set_image_width(t4, 1728);
        t4_rx_set_x_resolution(t4, T4_X_RESOLUTION_R8);
        t4_rx_set_y_resolution(t4, fine ? T4_Y_RESOLUTION_FINE : T4_Y_RESOLUTION_STANDARD);
        t4_rx_start_page(t4);
        t4_rx_put_chunk(t4, reinterpret_cast<const uint8_t*>(data.data()), int(data.size()));
        t4_rx_end_page(t4);
        t4_rx_free(t4);
        ok = sink.got;
    }
    RegisterVirtualTiffSink(kDecodeName, nullptr);
    if (ok) {
        out = sink.page;
        out.Fine = fine;
    }
    return ok;
}

// Rows as T.4 one-dimensional data with EOLs and RTC, the first bit of the
// line in bit 0 of each byte.
std::string EncodeT4(const VirtualPage& page)
{
    OnePage src;
    src.page = &page;
    RegisterVirtualTiffSource(kEncodeName, &src);
    std::string out;
    t4_state_t* t4 = t4_tx_init(nullptr, kEncodeName, -1, -1);
    if (t4) {
        t4_tx_set_tx_encoding(t4, T4_COMPRESSION_ITU_T4_1D);
        t4_tx_set_min_bits_per_row(t4, 0);
        if (t4_tx_start_page(t4) == 0) {
            uint8_t buf[4096];
            for (;;) {
                const int n = t4_tx_get_chunk(t4, buf, int(sizeof buf));
                out.append(reinterpret_cast<char*>(buf), size_t(std::max(n, 0)));
                if (n < int(sizeof buf))
                    break;
            }
            t4_tx_end_page(t4);
        }
        t4_tx_free(t4);
    }
    RegisterVirtualTiffSource(kEncodeName, nullptr);
    // The coder fills the last byte after RTC with ones; a receiver may take
    // them for a line, so they become fill zeros (the run of ones at the end
    // keeps its first bit, the end of the last EOL).
    size_t bit = out.size() * 8;
    auto at = [&](size_t i) { return (uint8_t(out[i / 8]) >> (i % 8)) & 1; };
    while (bit > 1 && at(bit - 1) && at(bit - 2)) {
        --bit;
        out[bit / 8] = char(uint8_t(out[bit / 8]) & ~(1 << (bit % 8)));
    }
    return out;
}

void FrameThunkOurs(t30_state_t*, void* u, int dir, const uint8_t* m, int len)
{
    static_cast<Class2Modem*>(u)->Frame(true, dir, m, len);
}
void FrameThunkFar(t30_state_t*, void* u, int dir, const uint8_t* m, int len)
{
    static_cast<Class2Modem*>(u)->Frame(false, dir, m, len);
}
int PhaseBOurs(t30_state_t*, void* u, int r)
{
    return static_cast<Class2Modem*>(u)->PhaseB(true, r);
}
int PhaseBFar(t30_state_t*, void* u, int r)
{
    return static_cast<Class2Modem*>(u)->PhaseB(false, r);
}
int PhaseDOurs(t30_state_t*, void* u, int r)
{
    return static_cast<Class2Modem*>(u)->PhaseD(true, r);
}
void PhaseEOurs(t30_state_t*, void* u, int c)
{
    static_cast<Class2Modem*>(u)->PhaseE(true, c);
}
void PhaseEFar(t30_state_t*, void* u, int c)
{
    static_cast<Class2Modem*>(u)->PhaseE(false, c);
}

Class2Modem::~Class2Modem()
{
    StopLine();
    if (master_ >= 0)
        close(master_);
    if (noise_)
        awgn_free(noise_);
    RegisterVirtualTiffSource(kTxName, nullptr);
    RegisterVirtualTiffSink(kRxName, nullptr);
}

bool Class2Modem::OpenPty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return false;
    slave_ = ptsname(master_);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(master_, TCSANOW, &t);
    // Open and close the slave once: from now on the master reports a hang-up
    // whenever no DTE holds the slave, which tells us when the DTE is there.
    int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0)
        close(fd);
    return true;
}

// ---------------------------------------------------------------------------
// The DTE link

void Class2Modem::Reply(const std::string& text)
{
    toDte_ += "\r\n" + text + "\r\n";
}

void Class2Modem::Final(const char* result)
{
    Reply(result);
    if (!std::strcmp(result, "ERROR"))
        Say("CMD-ERROR %s", line_.c_str());
}

void Class2Modem::ReadDte()
{
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 0);
    const bool open = !(p.revents & POLLHUP);
    if (open != dteOpen_) {
        if (dteOpen_) {
            Say("DTE-CLOSED");
            in_ = In::Command;
            line_.clear();
            fclass_ = "0";
            if (call_ != Call::Idle) {
                abort_ = true;
                HangUp("closed", 2, false);
            }
        }
        dteOpen_ = open;
        dteSeen_ = false;
    }
    if (!open)
        return;
    char buf[512];
    for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        dteSeen_ = true;
        lastDteMs_ = NowMs();
        for (ssize_t i = 0; i < n; ++i) {
            if (in_ == In::PageData)
                bufferLevel_ += 1;
            DteByte(buf[i]);
        }
        Pace();
        WriteDte();
    }
}

// Page data leaves the modem's buffer at the line's speed; the DTE is held
// back with XOFF while the buffer is three quarters full, as a real modem
// with a small buffer holds it.
void Class2Modem::Pace()
{
    const int64_t now = NowMs();
    bufferLevel_ = std::max(0.0, bufferLevel_ - double(now - levelAt_) * pageBps_ / 8000.0);
    levelAt_ = now;
    if (in_ == In::PageData && !xoff_ && bufferLevel_ > kModemBuffer * 3 / 4) {
        toDte_ += DC3;
        xoff_ = true;
        if (opt_.verbose)
            std::fprintf(stderr, "%lld XOFF level %.0f\n", (long long)now, bufferLevel_);
    } else if (xoff_ && (in_ != In::PageData || bufferLevel_ < kModemBuffer / 4)) {
        toDte_ += DC1;
        xoff_ = false;
        if (opt_.verbose)
            std::fprintf(stderr, "%lld XON level %.0f\n", (long long)now, bufferLevel_);
    }
}

void Class2Modem::WriteDte()
{
    while (!toDte_.empty()) {
        const ssize_t n = write(master_, toDte_.data(), toDte_.size());
        if (n <= 0)
            break;
        toDte_.erase(0, size_t(n));
    }
}

void Class2Modem::WatchDte()
{
    Pace();
    if (!pacedOut_.empty()) {
        // Received page data goes out at the line's speed, as it would come in.
        const int64_t now = NowMs();
        const size_t n = std::min(pacedOut_.size(), size_t(std::max<int64_t>(0, (now - pacedAt_) * pacedBps_ / 8000)));
        if (n > 0) {
            toDte_ += pacedOut_.substr(0, n);
            pacedOut_.erase(0, n);
            pacedAt_ = now;
        }
    }
    if (pageOkAt_ >= 0 && NowMs() >= pageOkAt_) {
        pageOkAt_ = -1;
        pending_ = Job::None;
        Final("OK");
    }
    WriteDte();
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        const bool off = cfgetospeed(&t) == B0;
        if (off != dtrOff_) {
            dtrOff_ = off;
            Say(off ? "DTR-OFF" : "DTR-ON");
            if (off && call_ != Call::Idle) {
                abort_ = true;
                HangUp("dtr", 2, false);
            }
        }
    }
}

void Class2Modem::DteByte(char c)
{
    switch (in_) {
    case In::PageData:
        if (dle_) {
            dle_ = false;
            if (c == DLE) {
                pageBytes_ += DLE;
            } else if (c == ETX || (opt_.class20 && (c == ',' || c == '.'))) {
                in_ = In::Command;
                line_.clear();
                PageFromDte();
                if (opt_.class20) {
                    // DLE ',' another page follows, DLE '.' (or DLE ETX) the last.
                    fet_ = c == ',' ? 0 : 2;
                    pending_ = Job::PostPage;
                } else {
                    // The page is taken; its OK comes once it would have left
                    // the modem at the line's speed, and +FET follows.
                    const int64_t lineTime = int64_t(pageBytes_.size()) * 8000 / std::max(pageBps_, 2400);
                    pageOkAt_ = std::max(NowMs(), pageStartMs_ + lineTime);
                }
            }
            // DLE with any other character is a command we do not have: dropped.
        } else if (c == DLE) {
            dle_ = true;
        } else if (pageBytes_.size() < kMaxPageBytes) {
            pageBytes_ += c;
        }
        return;
    case In::WaitDc2:
        if (c == DC2) {
            in_ = In::Sending;
            if (!rxPages_.empty())
                SendPageToDte();
        }
        return;
    case In::Sending: return; // a CAN or flow character: nothing to do here
    case In::Command: break;
    }
    if (c == '\r') {
        if (echo_)
            toDte_ += line_ + "\r";
        const std::string l = line_;
        if (!l.empty())
            DteLine(l);
        line_.clear();
    } else if (c == '\b' || c == 0x7F) {
        if (!line_.empty())
            line_.pop_back();
    } else if (static_cast<unsigned char>(c) >= 32 && line_.size() < 256) {
        line_ += c;
    }
}

void Class2Modem::DteLine(const std::string& text)
{
    Say("CMD %s", text.c_str());
    const std::string u = Upper(text);
    if (u.size() < 2 || u.compare(0, 2, "AT") != 0)
        return; // not a command: modems ignore it
    if (pending_ != Job::None && pending_ != Job::HangupReport) {
        // A command while one is still running: the running one ends.
        Final("ERROR");
        return;
    }
    std::string body = text.substr(2);
    size_t pos = 0;
    while (pos < body.size()) {
        const char c = char(std::toupper(static_cast<unsigned char>(body[pos])));
        if (c == ' ' || c == ';') {
            ++pos;
            continue;
        }
        size_t end = pos + 1;
        if (c == '+') {
            bool quoted = false;
            while (end < body.size() && (quoted || body[end] != ';')) {
                if (body[end] == '"')
                    quoted = !quoted;
                ++end;
            }
        } else if (c == 'D') {
            end = body.size();
        } else if (c == '&') {
            end = std::min(body.size(), pos + 2);
            while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end])))
                ++end;
        } else if (c == 'S') {
            while (end < body.size() &&
                   (std::isdigit(static_cast<unsigned char>(body[end])) || body[end] == '=' || body[end] == '?'))
                ++end;
        } else {
            while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end])))
                ++end;
        }
        const std::string cmd = body.substr(pos, end - pos);
        pos = end;
        if (!Execute(cmd)) {
            Final("ERROR");
            return;
        }
        if (pending_ != Job::None)
            return; // its answer comes later
    }
    Final("OK");
}

bool Class2Modem::Execute(const std::string& cmd)
{
    const char c = char(std::toupper(static_cast<unsigned char>(cmd[0])));
    if (c == '+') {
        size_t n = 1;
        while (n < cmd.size() && (std::isalnum(static_cast<unsigned char>(cmd[n]))))
            ++n;
        const std::string name = Upper(cmd.substr(0, n));
        char op = 0;
        std::string value;
        if (n < cmd.size() && cmd[n] == '?') {
            op = '?';
        } else if (n + 1 < cmd.size() && cmd[n] == '=' && cmd[n + 1] == '?') {
            op = 't';
        } else if (n < cmd.size() && cmd[n] == '=') {
            op = '=';
            value = cmd.substr(n + 1);
        } else if (n < cmd.size()) {
            return false;
        }
        return Extended(name, op, value);
    }
    switch (c) {
    case 'E': echo_ = cmd.size() < 2 || cmd[1] != '0'; return true;
    case 'V':
    case 'Q':
    case 'X':
    case 'L':
    case 'M':
    case 'B':
    case 'W':
    case '&':
    case 'S':
    case 'I': return true;
    case 'Z':
        echo_ = true;
        fclass_ = "0";
        return true;
    case 'H':
        if (call_ != Call::Idle) {
            abort_ = true;
            HangUp("ath", 2, false);
        }
        return true;
    case 'A':
        // A caller that has not rung yet is answered as well (a DTE started
        // on the ring, as a getty starts it).
        if (fclass_ == "0" || !(call_ == Call::RingingIn || (call_ == Call::Idle && !dce_ && opt_.far == "fax-send" &&
                                                             incomingCalls_ < opt_.calls)))
            return false;
        if (call_ == Call::Idle)
            ++incomingCalls_;
        Answer();
        return true;
    case 'D': {
        if (fclass_ == "0" || call_ != Call::Idle)
            return false;
        std::string number = cmd.substr(1);
        if (!number.empty() && (std::toupper(static_cast<unsigned char>(number[0])) == 'T' ||
                                std::toupper(static_cast<unsigned char>(number[0])) == 'P'))
            number.erase(0, 1);
        Dial(number);
        return true;
    }
    default: return false;
    }
}

bool Class2Modem::Extended(const std::string& name, char op, const std::string& value)
{
    const std::string ours = opt_.class20 ? "2.0" : "2";
    auto unquote = [](std::string v) {
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        return v.substr(0, 20);
    };
    auto number = [&](int max, int& into) {
        if (op == '?') {
            Reply(std::to_string(into));
            return true;
        }
        if (op == 't') {
            Reply("(0-" + std::to_string(max) + ")");
            return true;
        }
        if (op != '=' || value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int x = std::atoi(value.c_str());
        if (x > max)
            return false;
        into = x;
        return true;
    };
    if (name == "+FCLASS") {
        if (op == '?') {
            Reply(fclass_);
            return true;
        }
        if (op == 't') {
            Reply("0," + ours);
            return true;
        }
        if (op == '=' && (value == "0" || value == ours)) {
            fclass_ = value;
            return true;
        }
        return false;
    }
    // The identification queries answer in any class.
    if (Is(name, "+FMFR", "+FMI") && op == '?') {
        Reply("MORVANE");
        return true;
    }
    if (Is(name, "+FMDL", "+FMM") && op == '?') {
        Reply(opt_.class20 ? "SOFT CLASS 2.0 MODEM" : "SOFT CLASS 2 MODEM");
        return true;
    }
    if (Is(name, "+FREV", "+FMR") && op == '?') {
        Reply("1.0");
        return true;
    }
    if (fclass_ != ours)
        return false;
    if (Is(name, "+FLID", "+FLI") || Is(name, "+FCIG", "+FPI")) {
        std::string& id = Is(name, "+FLID", "+FLI") ? localId_ : pollId_;
        if (op == '?')
            Reply("\"" + id + "\"");
        else if (op == 't')
            Reply("(20)(32-127)");
        else if (op == '=')
            id = unquote(value);
        else
            return false;
        return true;
    }
    if (Is(name, "+FDIS", "+FIS") || Is(name, "+FDCC", "+FCC")) {
        const bool caps = Is(name, "+FDCC", "+FCC");
        Params& p = caps ? dcc_ : dis_;
        if (op == '?') {
            Reply(p.Text());
            return true;
        }
        if (op == 't') {
            Reply("(0,1),(0-5),(0-2),(0-2),(0,1),(0-2),(0,1),(0-7)");
            return true;
        }
        if (op != '=' || !p.Set(value))
            return false;
        if (caps)
            dis_ = dcc_; // the session parameters follow the capabilities
        return true;
    }
    if (Is(name, "+FDCS", "+FCS") && op == '?') {
        Reply(dis_.Text());
        return true;
    }
    if (Is(name, "+FLPL", "+FLP"))
        return number(1, lpl_);
    if (Is(name, "+FBOR", "+FBO"))
        return number(3, bor_);
    if (name == "+FCR")
        return number(1, cr_);
    if (name == "+FAA")
        return number(1, aa_);
    if (name == "+FCQ")
        return number(2, cq_);
    if (Is(name, "+FPHCTO", "+FCT")) {
        int t = 30;
        return number(255, t);
    }
    if (opt_.class20 && name == "+FIP" && op == 0) {
        // Back to the modem's own parameters.
        dis_ = dcc_ = Params{};
        localId_.clear();
        pollId_.clear();
        bor_ = lpl_ = aa_ = cq_ = flo_ = 0;
        cr_ = 1;
        return true;
    }
    if (opt_.class20 && name == "+FLO")
        return number(2, flo_);
    if (opt_.class20 && name == "+FNR") {
        if (op == '?') {
            Reply(std::to_string(nfr_[0]) + "," + std::to_string(nfr_[1]) + "," + std::to_string(nfr_[2]) + "," +
                  std::to_string(nfr_[3]));
            return true;
        }
        if (op == 't') {
            Reply("(0,1),(0,1),(0,1),(0,1)");
            return true;
        }
        int v[4] = {nfr_[0], nfr_[1], nfr_[2], nfr_[3]};
        if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) < 1)
            return false;
        for (int i = 0; i < 4; ++i)
            nfr_[i] = v[i] ? 1 : 0;
        return true;
    }
    if (opt_.class20 && (name == "+FAP" || name == "+FNS" || name == "+FIE" || name == "+FPP" || name == "+FRQ" ||
                         name == "+FMS" || name == "+FEA" || name == "+FND" || name == "+FBU" || name == "+FIT"))
        return op != 0;
    if (!opt_.class20 && (name == "+FBUG" || name == "+FTBC" || name == "+FSPL" || name == "+FECM" ||
                          name == "+FMINSP" || name == "+FREL" || name == "+FAXERR"))
        return op != 0;
    if (Is(name, "+FPTS", "+FPS") && op == '=')
        return number(5, rxPageStatus_);
    if (Is(name, "+FK", "+FKS") && op == 0) {
        if (call_ != Call::Idle) {
            abort_ = true;
            HangUp("fk", 2, true);
            pending_ = Job::HangupReport;
        }
        return true;
    }
    if (name == "+FDT" && op == 0) {
        if (call_ != Call::Connected || !sending_ || lastPageSent_)
            return false;
        // The line waits in the engine's page request; the page is taken now.
        Reply((opt_.class20 ? "+FCS:" : "+FDCS:") + PredictedDcs());
        Reply("CONNECT");
        if (!opt_.class20)
            toDte_ += DC1; // ready for the data
        in_ = In::PageData;
        pageRequested_ = true;
        bufferLevel_ = 0;
        levelAt_ = NowMs();
        pageStartMs_ = levelAt_;
        pageBps_ = std::min(BpsOfDigit(dis_.v[1]), DisMaxBps(farDis_));
        dle_ = false;
        pageBytes_.clear();
        pageDone_ = false;
        fet_ = -1;
        pending_ = Job::NextPage;
        return true;
    }
    if (name == "+FET" && op == '=' && !opt_.class20) {
        if (call_ != Call::Connected || !sending_ || !pageDone_)
            return false;
        int v = -1;
        if (!number(5, v))
            return false;
        fet_ = v;
        moreAnnounced_ = v == 0;
        pending_ = Job::PostPage;
        return true;
    }
    if (name == "+FDR" && op == 0) {
        if (call_ != Call::Connected || sending_)
            return false;
        pending_ = Job::PageConnect;
        if (lastPageSent_)
            pending_ = Job::HangupReport; // the end of the document: the call's end follows
        else if (!rxPages_.empty())
            StartPageToDte();
        return true;
    }
    Say("CMD-UNKNOWN %s", name.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Calls

void Class2Modem::ApplyDteParams()
{
    if (!dce_)
        return;
    t30_state_t* t = fax_get_t30_state(dce_);
    const int bps = BpsOfDigit(dis_.v[1]);
    int modems = T30_SUPPORT_V27TER;
    if (bps >= 7200)
        modems |= T30_SUPPORT_V29;
    if (bps >= 12000)
        modems |= T30_SUPPORT_V17;
    t30_set_supported_modems(t, modems);
    t30_set_supported_resolutions(t, T30_SUPPORT_STANDARD_RESOLUTION | (dis_.v[0] ? T30_SUPPORT_FINE_RESOLUTION : 0));
    t30_set_ecm_capability(t, dis_.v[5] > 0);
}

std::string Class2Modem::PredictedDcs() const
{
    Params p = dis_;
    const int bps = std::min(BpsOfDigit(dis_.v[1]), DisMaxBps(farDis_));
    p.v[1] = RateDigitOf(bps);
    p.v[4] = 0;
    p.v[5] = dis_.v[5] > 0 && FrameBit(farDis_, 27) ? 1 : 0;
    p.v[7] = 0;
    return p.Text();
}

void Class2Modem::Dial(const std::string& number)
{
    Say("DIAL %s", number.c_str());
    call_ = Call::Dialling;
    sending_ = true;
    pending_ = Job::Dial;
    callAt_ = NowMs() + (opt_.busy ? 1000 : opt_.noAnswer ? opt_.noAnswerAfterMs : opt_.answerAfterMs);
}

void Class2Modem::Answer()
{
    sending_ = false;
    pending_ = Job::Answer;
    StartLine(false);
}

void Class2Modem::StartLine(bool calling)
{
    StopLine();
    call_ = Call::Connected;
    lineMs_ = 0;
    cut_ = false;
    abort_ = false;
    fconSent_ = false;
    lastPageSent_ = false;
    rtnDone_ = false;
    farPageStartMs_ = -1;
    farDone_ = false;
    endedAtMs_ = -1;
    cutAtMs_ = -1;
    farDis_.clear();
    farDcs_.clear();
    txPages_.clear();
    txGiven_ = 0;
    txFresh_ = true;
    pageRequested_ = false;
    pageDone_ = false;
    rxPages_.clear();
    rxGiven_ = 0;
    moreAnnounced_ = false;
    toFar_.Reset(opt_.delayMs);
    fromFar_.Reset(opt_.delayMs);
    ++connects_;
    Say("CONNECTED");

    dce_ = fax_init(nullptr, calling ? 1 : 0);
    t30_state_t* t = fax_get_t30_state(dce_);
    t30_set_tx_ident(t, localId_.c_str());
    if (calling)
        t30_set_tx_file(t, kTxName, -1, -1);
    else
        t30_set_rx_file(t, kRxName, -1);
    t30_set_supported_compressions(t, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
    ApplyDteParams();
    t30_set_real_time_frame_handler(t, FrameThunkOurs, this);
    t30_set_phase_b_handler(t, PhaseBOurs, this);
    t30_set_phase_d_handler(t, PhaseDOurs, this);
    t30_set_phase_e_handler(t, PhaseEOurs, this);
    fax_set_transmit_on_idle(dce_, 1);

    if (opt_.far != "fax-receive" && opt_.far != "fax-send")
        return;
    far_ = fax_init(nullptr, calling ? 0 : 1);
    t30_state_t* f = fax_get_t30_state(far_);
    t30_set_tx_ident(f, opt_.ident.c_str());
    if (opt_.far == "fax-send")
        t30_set_tx_file(f, opt_.txFile.c_str(), -1, -1);
    else
        t30_set_rx_file(f, opt_.rxFile.c_str(), -1);
    t30_set_ecm_capability(f, opt_.ecm ? 1 : 0);
    t30_set_supported_compressions(f, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
    t30_set_supported_resolutions(f, T30_SUPPORT_STANDARD_RESOLUTION | (opt_.noFine ? 0 : T30_SUPPORT_FINE_RESOLUTION));
    t30_set_supported_modems(f,
                             opt_.slow ? T30_SUPPORT_V27TER : T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
    t30_set_real_time_frame_handler(f, FrameThunkFar, this);
    t30_set_phase_b_handler(f, PhaseBFar, this);
    t30_set_phase_e_handler(f, PhaseEFar, this);
    fax_set_transmit_on_idle(far_, 1);
    if (opt_.verbose) {
        span_log_set_level(t30_get_logging_state(f), int(SPAN_LOG_FLOW) | int(SPAN_LOG_SHOW_TAG));
        span_log_set_tag(t30_get_logging_state(f), "far");
        span_log_set_level(t30_get_logging_state(t), int(SPAN_LOG_FLOW) | int(SPAN_LOG_SHOW_TAG));
        span_log_set_tag(t30_get_logging_state(t), "dce");
    }
}

void Class2Modem::StopLine()
{
    // Freed after the call returns to the loop, never inside a callback of theirs.
    if (dce_)
        fax_free(dce_);
    if (far_)
        fax_free(far_);
    dce_ = far_ = nullptr;
}

void Class2Modem::ReportHangup(int code)
{
    char b[32];
    std::snprintf(b, sizeof b, opt_.class20 ? "+FHS:%02d" : "+FHNG:%d", code);
    Reply(b);
    Say("HANGUP %d", code);
}

// The call ends on our side: the far end hears silence from now on.
void Class2Modem::HangUp(const char* why, int code, bool report)
{
    if (call_ == Call::Idle)
        return;
    if (opt_.verbose)
        std::fprintf(stderr, "hang-up: %s\n", why);
    call_ = Call::Idle;
    cut_ = true;
    in_ = In::Command;
    pageOkAt_ = -1;
    Say("ONHOOK");
    if (report)
        ReportHangup(code);
}

void Class2Modem::Tick(int64_t now)
{
    switch (call_) {
    case Call::Idle:
        // An incoming call rings once the DTE has the port open and has gone quiet.
        if (opt_.far == "fax-send" && incomingCalls_ < opt_.calls && dteOpen_ && dteSeen_ && !dtrOff_ &&
            fclass_ != "0" && now - lastDteMs_ >= opt_.ringIdleMs && pending_ == Job::None && !dce_) {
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
            Reply("RING");
            callAt_ = now + 3000;
        }
        break;
    case Call::Dialling:
        if (now < callAt_)
            break;
        pending_ = Job::None;
        if (opt_.busy) {
            Say("FAULT busy");
            call_ = Call::Idle;
            Reply("BUSY");
        } else if (opt_.noAnswer) {
            Say("FAULT no-answer");
            call_ = Call::Idle;
            Reply("NO ANSWER");
        } else {
            pending_ = Job::Dial;
            StartLine(true);
        }
        break;
    case Call::Connected:
        if (opt_.cutAfterMs >= 0 && lineMs_ >= opt_.cutAfterMs && !cut_ && CutsApply()) {
            cut_ = true;
            Say("FAULT cut time");
        }
        if (cutAtMs_ >= 0 && lineMs_ >= cutAtMs_ && !cut_) {
            cut_ = true;
            Say("FAULT cut %s", opt_.cutAfterFrame.c_str());
        }
        break;
    }
}

// One chunk of line time.
void Class2Modem::Audio()
{
    if (!dce_)
        return;
    int16_t fromUs[kChunk] = {}, fromThem[kChunk] = {}, toUs[kChunk], toThem[kChunk];
    int n = fax_tx(dce_, fromUs, kChunk);
    std::fill(fromUs + std::max(n, 0), fromUs + kChunk, int16_t(0));
    if (far_) {
        n = fax_tx(far_, fromThem, kChunk);
        std::fill(fromThem + std::max(n, 0), fromThem + kChunk, int16_t(0));
    }
    if (cut_) {
        std::fill(fromUs, fromUs + kChunk, int16_t(0));
        std::fill(fromThem, fromThem + kChunk, int16_t(0));
    } else {
        bool noisy = false;
        for (const auto& [start, len] : opt_.noise)
            noisy = noisy || (lineMs_ >= start && lineMs_ < start + len);
        // The RTN page: a burst over the middle of its data, which begins once
        // the far end's CFR or MCF (a second of preamble and frame) and the
        // training are over.
        if (farPageStartMs_ >= 0 && lineMs_ >= farPageStartMs_ + kRtnNoiseFromMs &&
            lineMs_ < farPageStartMs_ + kRtnNoiseFromMs + kRtnNoiseMs)
            noisy = true;
        if (noisy) {
            for (int i = 0; i < kChunk; ++i)
                fromUs[i] = int16_t(std::clamp(fromUs[i] + awgn(noise_), -32768, 32767));
        }
    }
    toFar_.Push(fromUs, kChunk);
    fromFar_.Push(fromThem, kChunk);
    fromFar_.Pop(toUs, kChunk);
    toFar_.Pop(toThem, kChunk);
    fax_rx(dce_, toUs, kChunk);
    if (far_ && dce_)
        fax_rx(far_, toThem, kChunk);
    lineMs_ += kChunkMs;
}

void Class2Modem::ServeDte(int waitMs)
{
    WatchDte();
    pollfd p{master_, POLLIN, 0};
    if (dteOpen_)
        poll(&p, 1, waitMs);
    else if (waitMs > 0)
        usleep(useconds_t(waitMs) * 1000);
    ReadDte();
    WatchDte();
}

void Class2Modem::Hold(const std::function<bool()>& done)
{
    while (!g_stop && !abort_ && call_ == Call::Connected && !done())
        ServeDte(20);
}

// ---------------------------------------------------------------------------
// Pages the DTE sends

void Class2Modem::PageFromDte()
{
    std::string data = pageBytes_;
    if (bor_ & 1) // sent data is direct at 0 in both classes
        for (char& c : data)
            c = char(Reverse(uint8_t(c)));
    VirtualPage page;
    if (!DecodeT4(data, dis_.v[0] != 0, dis_.v[4] != 0, page) || page.Rows.empty()) {
        page = VirtualPage{};
        page.Fine = dis_.v[0] != 0;
        page.Rows.assign(1, std::vector<uint8_t>(216, 0));
    }
    lastDecoded_ = page;
    pageDone_ = true;

    Say("PAGE-IN %d rows=%zu", txGiven_ + 1, page.Rows.size());
}

bool Class2Modem::HasPage(int index)
{
    if (index < int(txPages_.size()))
        return true;
    // The next page exists once the DTE has said that one follows.
    return index == int(txPages_.size()) && (index == 0 || moreAnnounced_);
}

VirtualPage Class2Modem::Format(int index)
{
    if (index < int(txPages_.size()) && !txFresh_)
        return txPages_[size_t(index)];
    VirtualPage p;
    p.Fine = dis_.v[0] != 0;
    return p;
}

const VirtualPage& Class2Modem::Content(int index)
{
    if (index < int(txPages_.size()) && !txFresh_)
        return txPages_[size_t(index)];
    // The engine starts a page: the line stands until the DTE has sent it
    // with its post-page command.
    Hold([&] { return pageDone_ && fet_ >= 0; });
    VirtualPage page = lastDecoded_;
    if (!pageDone_) {
        page = VirtualPage{};
        page.Rows.assign(1, std::vector<uint8_t>(216, 0));
    }
    if (index >= int(txPages_.size()))
        txPages_.resize(size_t(index) + 1);
    txPages_[size_t(index)] = page;
    ++txGiven_;
    txFresh_ = false;
    pageDone_ = false;
    pageRequested_ = false;
    lastPageSent_ = fet_ != 0 && fet_ != 1;
    moreAnnounced_ = fet_ == 0;
    return txPages_[size_t(index)];
}

// ---------------------------------------------------------------------------
// Pages the engine received

void Class2Modem::PageWritten(const VirtualPage& page)
{
    rxPages_.push_back(page);
}

void Class2Modem::StartPageToDte()
{
    pending_ = Job::None;
    Reply("CONNECT");
    in_ = In::WaitDc2;
}

void Class2Modem::SendPageToDte()
{
    const VirtualPage page = rxPages_.front();
    rxPages_.pop_front();
    std::string data = EncodeT4(page);
    const bool reversed = opt_.class20 ? (bor_ & 1) != 0 : (bor_ & 1) == 0;
    std::string out;
    for (char c : data) {
        const char b = reversed ? char(Reverse(uint8_t(c))) : c;
        out += b;
        if (b == DLE)
            out += DLE;
    }
    out += DLE;
    out += ETX;
    pacedOut_ += out;
    pacedAt_ = NowMs();
    pacedBps_ = farDcs_.empty() ? 9600 : DcsBps(farDcs_);
    ++rxGiven_;
    lastOutRows_ = page.Rows.size();
    Say("PAGE-OUT %d rows=%zu", rxGiven_, page.Rows.size());
    in_ = In::Command;
}

// ---------------------------------------------------------------------------
// spandsp's callbacks

void Class2Modem::Frame(bool ours, int direction, const uint8_t* msg, int len)
{
    if (len < 3)
        return;
    const uint8_t fcf = msg[2] & 0xFE;
    const std::vector<uint8_t> f(msg, msg + len);
    if (ours) {
        if (direction && !fconSent_) {
            fconSent_ = true;
            Reply(opt_.class20 ? "+FCO" : "+FCON");
        }
        if (direction && fcf == T30_DIS)
            farDis_ = f;
        if (direction && fcf == T30_DCS)
            farDcs_ = f;
        // Our CFR, or our MCF after an MPS: the far end's page follows.
        if (!direction && !sending_ && (fcf == T30_CFR || fcf == T30_MCF)) {
            if (pending_ == Job::PageConnect)
                StartPageToDte();
        }
        return;
    }
    const char* name = t30_frametype(msg[2]);
    Say("%s %s", direction ? "FAR-RX" : "FAR-TX", name);
    if (!opt_.cutAfterFrame.empty() && opt_.cutAfterFrame == name && !cut_ && cutAtMs_ < 0 && CutsApply())
        cutAtMs_ = lineMs_ + opt_.cutFrameDelayMs;
    // The page to answer RTN: its data starts after the far end's CFR (the
    // first page) or MCF (the next ones).
    if (opt_.rtnPage > 0 && !rtnDone_ && !direction) {
        t30_stats_t st{};
        t30_get_transfer_statistics(fax_get_t30_state(far_), &st);
        if ((fcf == T30_CFR || fcf == T30_MCF) && st.pages_rx + 1 == opt_.rtnPage)
            farPageStartMs_ = int(lineMs_);
        if (fcf == T30_RTN) {
            rtnDone_ = true;
            farPageStartMs_ = -1;
        }
    }
}

int Class2Modem::PhaseB(bool ours, int)
{
    if (!ours) {
        if (opt_.refuse) {
            Say("FAULT refuse");
            return T30_ERR_INCOMPATIBLE;
        }
        return T30_ERR_OK;
    }
    t30_state_t* t = fax_get_t30_state(dce_);
    if (sending_) {
        // The far end's DIS: reported, and the line stands until the DTE asks
        // for the page (it may change the session parameters first).
        if (!opt_.class20 || nfr_[2]) {
            const char* id = t30_get_rx_ident(t);
            if (id && *id)
                Reply(std::string(opt_.class20 ? "+FCI:\"" : "+FCSI:\"") + id + "\"");
        }
        if (!opt_.class20 || nfr_[0])
            Reply((opt_.class20 ? "+FIS:" : "+FDIS:") + FrameParams(farDis_, true));
        pending_ = Job::None;
        Final("OK");
        // (The page itself may follow +FDT within the same read.)
        Hold([&] { return pageRequested_; });
        if (abort_ || call_ != Call::Connected)
            return T30_ERR_CALLDROPPED;
        ApplyDteParams();
        return T30_ERR_OK;
    }
    // The caller's DCS: reported; the line stands until the DTE takes the page.
    if (!opt_.class20 || nfr_[2]) {
        const char* id = t30_get_rx_ident(t);
        if (id && *id)
            Reply(std::string(opt_.class20 ? "+FTI:\"" : "+FTSI:\"") + id + "\"");
    }
    if (!opt_.class20 || nfr_[1])
        Reply((opt_.class20 ? "+FCS:" : "+FDCS:") + FrameParams(farDcs_, false));
    if (pending_ == Job::Answer) {
        pending_ = Job::None;
        Final("OK");
    }
    Hold([&] { return pending_ == Job::PageConnect; });
    if (abort_ || call_ != Call::Connected)
        return T30_ERR_CALLDROPPED;
    return T30_ERR_OK;
}

int Class2Modem::PhaseD(bool ours, int fcf)
{
    if (!ours)
        return T30_ERR_OK;
    if (sending_) {
        // The response to our post-page message.
        int ppr = 1;
        switch (fcf & 0xFE) {
        case T30_MCF: ppr = 1; break;
        case T30_RTN: ppr = 2; break;
        case T30_RTP: ppr = 3; break;
        case T30_PIN: ppr = 4; break;
        case T30_PIP: ppr = 5; break;
        default: ppr = 1; break;
        }
        txFresh_ = true;
        char b[32];
        std::snprintf(b, sizeof b, opt_.class20 ? "+FPS:%d" : "+FPTS:%d", ppr);
        Reply(b);
        if (ppr == 2) {
            // The same page is due again: the DTE sends it again or ends the call.
            lastPageSent_ = false;
            moreAnnounced_ = false;
        }
        if (lastPageSent_ && (ppr == 1 || ppr == 3)) {
            pending_ = Job::HangupReport; // OK after the hang-up code, at the call's end
        } else {
            pending_ = Job::None;
            Final("OK");
        }
        return T30_ERR_OK;
    }
    // The caller's post-page message: the page goes to the DTE, with its
    // status and the post-page command, and the line stands until the DTE
    // has taken it and asked for what follows.
    int fet = 0;
    switch (fcf & 0xFE) {
    case T30_MPS: fet = 0; break;
    case T30_EOM: fet = 1; break;
    case T30_EOP: fet = 2; break;
    case T30_PRI_MPS: fet = 3; break;
    case T30_PRI_EOM: fet = 4; break;
    case T30_PRI_EOP: fet = 5; break;
    default: fet = 2; break;
    }
    farPageStartMs_ = -1;
    Hold([&] { return in_ == In::Sending || rxPages_.empty(); });
    if (abort_ || call_ != Call::Connected)
        return T30_ERR_OK;
    if (in_ == In::Sending) {
        if (rxPages_.empty()) {
            pacedOut_ += DLE; // nothing arrived: an empty page
            pacedOut_ += ETX;
            in_ = In::Command;
            lastOutRows_ = 0;
        } else {
            SendPageToDte();
        }
    }
    // The page's end and the reports that follow it come apart, as they do
    // from a modem that hears the post-page message after the page's carrier.
    Hold([&] { return pacedOut_.empty(); });
    const int64_t reportAt = NowMs() + kPostPageGapMs;
    Hold([&] { return NowMs() >= reportAt; });
    char b[64];
    std::snprintf(b, sizeof b, opt_.class20 ? "+FPS:%d,%zu,0,0,0" : "+FPTS:%d,%zu,0,0,0", rxPageStatus_, lastOutRows_);
    Reply(b);
    std::snprintf(b, sizeof b, "+FET:%d", fet);
    Reply(b);
    pending_ = Job::None;
    Final("OK");
    lastPageSent_ = fet == 2 || fet == 5;
    rxPageStatus_ = 1;
    Hold([&] { return pending_ == Job::PageConnect || pending_ == Job::HangupReport; });
    return T30_ERR_OK;
}

void Class2Modem::PhaseE(bool ours, int code)
{
    if (!ours) {
        farDone_ = true;
        t30_stats_t st{};
        t30_get_transfer_statistics(fax_get_t30_state(far_), &st);
        const int pages = opt_.far == "fax-send" ? st.pages_tx : st.pages_rx;
        Say("PHASE-E %d pages=%d speed=%d %s", code, pages, st.bit_rate, t30_completion_code_to_str(code));
        return;
    }
    if (call_ == Call::Idle)
        return; // we hung up: reported then
    // The engine has ended the call (its last frame still goes out).
    int hc = HangupCode(code, sending_);
    if (hc == 52 && lastPageSent_)
        hc = 54; // no response to EOP
    call_ = Call::Idle;
    pageOkAt_ = -1;
    Say("ONHOOK");
    ReportHangup(hc);
    if (pending_ != Job::None) {
        pending_ = Job::None;
        Final("OK");
    }
    in_ = In::Command;
}

int Class2Modem::Run()
{
    if (!OpenPty()) {
        Say("STOP no-pty");
        return 1;
    }
    RegisterVirtualTiffSource(kTxName, this);
    RegisterVirtualTiffSink(kRxName, this);
    noise_ = awgn_init_dbm0(nullptr, 1234567, -10.0f);
    Say("READY %s", slave_.c_str());

    const int64_t start = NowMs();
    int64_t next = start;
    while (!g_stop) {
        const int64_t now = NowMs();
        if (now - start >= int64_t(opt_.timeLimitS) * 1000) {
            Say("STOP time-limit");
            return 0;
        }
        if (now >= next) {
            WatchDte();
            Tick(now);
            if (dce_)
                Audio();
            if (call_ == Call::Idle && dce_) {
                if (pending_ == Job::HangupReport) {
                    pending_ = Job::None;
                    Final("OK");
                }
                // The far end runs on to its verdict (it may still hear our last
                // frame, or time out on the silence); the engines are freed here,
                // outside their callbacks.
                if (endedAtMs_ < 0)
                    endedAtMs_ = lineMs_;
                if (farDone_ || !far_ || lineMs_ - endedAtMs_ > kFarGraceMs)
                    StopLine();
            }
            next += kChunkMs;
            const int64_t after = NowMs();
            if (after - next > 200)
                next = after; // we fell far behind (or the line stood): do not race to catch up
            continue;
        }
        ServeDte(int(std::max<int64_t>(next - now, 0)));
    }
    Say("STOP signal");
    return 0;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: morvane_softmodem --class=2|2.0 [--far=fax-receive|fax-send|none] [--rx-file=F]\n"
                 "  [--tx-file=F] [--ident=ID] [--busy] [--no-answer] [--refuse] [--no-fine] [--slow] [--ecm]\n"
                 "  [--rtn-page=N] [--cut-after-ms=N] [--cut-after-frame=NAME] [--cut-delay-ms=N] [--cut-calls=N]\n"
                 "  [--noise=START_MS:LEN_MS]...\n"
                 "  [--delay-ms=20..50] [--time-limit=S] [--ring-idle-ms=N] [--max-rings=N]\n"
                 "  [--answer-after-ms=N] [--calls=N] [--verbose]\n");
}

} // namespace

// spandsp keeps a queue that its free functions do not give back; that is the
// library's, not ours (read by LeakSanitizer when it is linked in).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libspandsp\n";
}

int main(int argc, char** argv)
{
    Options o;
    bool classGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = nullptr;
        if (StartsWith(a, "--class=", v)) {
            if (!std::strcmp(v, "2"))
                o.class20 = false;
            else if (!std::strcmp(v, "2.0"))
                o.class20 = true;
            else {
                Usage();
                return 2;
            }
            classGiven = true;
        } else if (StartsWith(a, "--far=", v))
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
        else if (!std::strcmp(a, "--refuse"))
            o.refuse = true;
        else if (!std::strcmp(a, "--no-fine"))
            o.noFine = true;
        else if (!std::strcmp(a, "--slow"))
            o.slow = true;
        else if (!std::strcmp(a, "--ecm"))
            o.ecm = true;
        else if (StartsWith(a, "--rtn-page=", v))
            o.rtnPage = std::max(0, std::atoi(v));
        else if (StartsWith(a, "--cut-after-ms=", v))
            o.cutAfterMs = std::atoll(v);
        else if (StartsWith(a, "--cut-after-frame=", v))
            o.cutAfterFrame = v;
        else if (StartsWith(a, "--cut-delay-ms=", v))
            o.cutFrameDelayMs = std::atoll(v);
        else if (StartsWith(a, "--cut-calls=", v))
            o.cutCalls = std::max(0, std::atoi(v));
        else if (StartsWith(a, "--noise=", v)) {
            long long s = 0, l = 0;
            if (std::sscanf(v, "%lld:%lld", &s, &l) == 2)
                o.noise.emplace_back(s, l);
        } else if (StartsWith(a, "--delay-ms=", v))
            o.delayMs = std::clamp(std::atoi(v), 20, 50);
        else if (StartsWith(a, "--time-limit=", v))
            o.timeLimitS = std::max(1, std::atoi(v));
        else if (StartsWith(a, "--ring-idle-ms=", v))
            o.ringIdleMs = std::atoll(v);
        else if (StartsWith(a, "--max-rings=", v))
            o.maxRings = std::max(1, std::atoi(v));
        else if (StartsWith(a, "--calls=", v))
            o.calls = std::max(0, std::atoi(v));
        else if (StartsWith(a, "--answer-after-ms=", v))
            o.answerAfterMs = std::atoll(v);
        else if (!std::strcmp(a, "--verbose"))
            o.verbose = true;
        else {
            Usage();
            return 2;
        }
    }
    if (!classGiven || (o.far == "fax-send" && o.txFile.empty())) {
        Usage();
        return 2;
    }
    // Ends with the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    Class2Modem modem(o);
    return modem.Run();
}
