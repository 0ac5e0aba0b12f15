// The Class 2 and Class 2.0 send and receive machines through the termios
// port and the soft Class 2 modem (spandsp's T.30 engine behind a pty), in
// real time: spandsp's T.30 terminal at the far end receives our pages into
// a TIFF or sends a TIFF that our machine writes into a fax file.  Each test
// runs a table of calls side by side.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "faximage/fxiformat.h"
#include "faximage/textreader.h"
#include "faximage/unpacker.h"
#include "faxprotocol/recvmachine.h"
#include "faxprotocol/sendmachine.h"
#include "faxprotocol/tests/sendfake.h"
#include "faxprotocol/tests/softmodem/waitingsink.h"
#include "platform/serial/termiosport.h"
#include "testing/fxitiff.h"
#include "testing/softmodem/softmodemclient.h"

namespace {

using testing_fx::Row;

constexpr int kCallSeconds = 75;   // the longest call of these tables
constexpr int kModemSeconds = 100; // the soft modem's own time limit

struct Folder {
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/class2soft-XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path = buf.data();
    }
    ~Folder()
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string File(const std::string& name)
    {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

int FontRows(bool fine)
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    LoadGlyphTable(st, "FXFAX.FNT", 16, fine);
    const int rows = static_cast<TextReaderState*>(st->ReaderState)->Metrics.RowsPerGlyph;
    FreeTextReader(st);
    return rows;
}

const char* ClassArg(TFaxClass c) { return c == fcClass2_0 ? "--class=2.0" : "--class=2"; }
const char* ClassName(TFaxClass c) { return c == fcClass2_0 ? "Class 2.0" : "Class 2"; }

bool Saw(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string Find(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return l;
    return {};
}

[[maybe_unused]] int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// ---------------------------------------------------------------------------
// Sending

class SendSink final : public WaitingSinkBase {
public:
    std::string phone, file;

protected:
    NoticeReply Answer(FaxSession& s, uint16_t msg, int32_t) override
    {
        if (msg != FXM_NEXTFAX || handedOut)
            return {true, 0, {}};
        handedOut = true;
        SetSendFiles(s, phone, file, "");
        return {true, 1, {}};
    }

private:
    bool handedOut = false;
};

struct SendCase {
    const char* name;
    TFaxClass faxClass;
    uint16_t bps;
    bool fine;
    bool ecm;
    std::vector<std::string> farOptions;
};

struct SendResult {
    bool finished = false;
    int finishCode = 1;
    std::vector<int> logs, errors;
    std::vector<std::string> lines; // the soft modem's
    std::vector<std::vector<Row>> farPages;
    std::vector<bool> farFine;
    double seconds = 0;
};

std::vector<std::vector<Row>> ReadTiffPages(const std::string& path, std::vector<bool>* fine)
{
    std::vector<std::vector<Row>> pages;
    if (access(path.c_str(), R_OK) != 0)
        return pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return pages;
    do {
        uint32_t h = 0;
        float yres = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        fine->push_back(unit == RESUNIT_CENTIMETER ? yres > 60 : yres > 150);
        std::vector<Row> rows;
        Row r(static_cast<size_t>(TIFFScanlineSize(t)));
        for (uint32_t y = 0; y < h && TIFFReadScanline(t, r.data(), y, 0) >= 0; ++y)
            rows.emplace_back(r.begin(), r.begin() + 216);
        pages.push_back(rows);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

SendResult Send(const SendCase& c, const std::vector<sendtest::TestPage>& pages)
{
    SendResult out;
    const auto start = std::chrono::steady_clock::now();
    Folder dir;
    const std::string fax = dir.File("send.FXI");
    const std::string rx = dir.File("far.tif");
    sendtest::WriteFxi(fax, pages);
    SoftModemProcess modem;
    std::vector<std::string> args = {ClassArg(c.faxClass), "--far=fax-receive", "--ident=SOFT RECEIVER",
                                     "--time-limit=" + std::to_string(kModemSeconds), "--rx-file=" + rx};
    args.insert(args.end(), c.farOptions.begin(), c.farOptions.end());
    if (!modem.Start(args))
        return out;
    SerialPortOptions o;
    o.HardwareFlow = false;
    const int32_t port = OpenSerialPort(modem.Pty(), o);
    if (port <= 0)
        return out;
    SendSink sink;
    sink.phone = "5550100";
    sink.file = fax;
    std::unique_ptr<SendSession> session;
    if (CreateSendSession(session, "MORVANE C2", port, &sink) != 0)
        return out;
    session->Fax->FaxClass = c.faxClass;
    session->Fax->DialAttempts = 1;
    session->Modem->DesiredBPS = c.bps;
    session->Modem->EcChar = c.ecm ? '1' : '0';
    SetSessionHeaderLine(*session, "PAGE $P OF $N");
    StartSendSession(*session);
    out.finished = sink.WaitFinished(kCallSeconds);
    if (!out.finished)
        RequestCancel(*session);
    modem.WaitFor("PHASE-E", out.finished ? 15000 : 1000);
    CloseSerialPort(port);
    session.reset();
    modem.Stop();
    out.finishCode = sink.finishCode;
    out.logs = sink.Logs();
    out.errors = sink.Errors();
    out.lines = modem.Lines();
    out.farPages = ReadTiffPages(rx, &out.farFine);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

template <typename Case, typename Result, typename Run>
std::vector<Result> RunSideBySide(const std::vector<Case>& cases, Run run)
{
    std::vector<Result> results(cases.size());
    std::vector<std::thread> calls;
    for (size_t i = 0; i < cases.size(); ++i)
        calls.emplace_back([&, i] { results[i] = run(cases[i]); });
    for (auto& t : calls)
        t.join();
    return results;
}

std::vector<sendtest::TestPage> TwoPages(bool fine)
{
    const uint16_t flags = fine ? pfFine : 0;
    return {sendtest::PatternPage(120, 1, flags), sendtest::PatternPage(90, 2, flags)};
}

// Both pages arrived whole: our blank rows, the header rows, then every row.
void ExpectPagesArrived(const SendResult& r, bool fine, size_t count = 2)
{
    const size_t top = 8 + size_t(FontRows(fine));
    const std::vector<int> rows = {120, 90};
    ASSERT_EQ(r.farPages.size(), count) << Joined(r.lines);
    for (size_t p = 0; p < count; ++p) {
        SCOPED_TRACE(p + 1);
        const auto want = sendtest::PatternRows(rows[p], int(p) + 1);
        const auto& got = r.farPages[p];
        EXPECT_EQ(r.farFine[p], fine);
        ASSERT_EQ(got.size(), top + want.size());
        for (size_t y = 0; y < want.size(); ++y)
            ASSERT_EQ(got[top + y], want[y]) << "row " << y;
    }
}

void ExpectNoRefusedCommand(const std::vector<std::string>& lines)
{
    for (const auto& l : lines) {
        EXPECT_NE(l.rfind("CMD-ERROR", 0), 0u) << l;
        EXPECT_NE(l.rfind("CMD-UNKNOWN", 0), 0u) << l;
    }
}

void PrintTime(const char* what, const char* name, double seconds)
{
    std::printf("[ call     ] %s %s: %.1f s\n", what, name, seconds);
}

} // namespace

// Two pages at 14400 and 9600 bit/s, normal and fine, with and without ECM.
TEST(SoftModemClass2, SendsTwoPages)
{
    InitFaxEngineUnit();
    std::vector<SendCase> cases;
    for (TFaxClass cls : {fcClass2, fcClass2_0}) {
        cases.push_back({"14400 normal", cls, 14400, false, false, {}});
        cases.push_back({"9600 fine", cls, 9600, true, false, {}});
        cases.push_back({"14400 fine ECM", cls, 14400, true, true, {"--ecm"}});
        cases.push_back({"9600 normal ECM", cls, 9600, false, true, {"--ecm"}});
    }
    const auto results = RunSideBySide<SendCase, SendResult>(cases, [](const SendCase& c) {
        return Send(c, TwoPages(c.fine));
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        const SendCase& c = cases[i];
        const SendResult& r = results[i];
        SCOPED_TRACE(std::string(ClassName(c.faxClass)) + " " + c.name);
        PrintTime(ClassName(c.faxClass), c.name, r.seconds);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.finishCode, 0) << Joined(r.lines);
        EXPECT_EQ(r.errors, std::vector<int>{});
        EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendOk}));
        const std::string e = Find(r.lines, "PHASE-E");
        EXPECT_NE(e.find("PHASE-E 0 pages=2"), std::string::npos) << e;
        EXPECT_NE(e.find("speed=" + std::to_string(c.bps)), std::string::npos) << e;
        // ECM pages end with PPS, the others with MPS and EOP.
        EXPECT_EQ(Saw(r.lines, "FAR-RX PPS"), c.ecm) << Joined(r.lines);
        EXPECT_EQ(Saw(r.lines, "FAR-RX MPS") && Saw(r.lines, "FAR-RX EOP"), !c.ecm) << Joined(r.lines);
        ExpectNoRefusedCommand(r.lines);
        ExpectPagesArrived(r, c.fine);
    }
}
