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

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/textreader.h"
#include "faxprotocol/receive/recvmachine.h"
#include "faxprotocol/send/sendmachine.h"
#include "faxprotocol/tests/sendfake.h"
#include "faxprotocol/tests/softmodem/waitingsink.h"
#include "platform/serial/termiosport.h"
#include "testing/image/fxitiff.h"
#include "testing/image/decoderows.h"
#include "testing/softmodem/softmodemclient.h"
#include "testing/util/tempdir.h"

namespace {

using testing_fx::Row;

// Shorter than the modem's limit, so a stuck call is cancelled from our side at 75 s while the
// modem still has 25 s in which to report how it ended.
constexpr int kCallSeconds = 75;   // the longest call of these tables
constexpr int kModemSeconds = 100; // the soft modem's own time limit

// Height of one text line in the fax font. ExpectPagesArrived uses it to skip the header line that
// Send puts on each page, so it loads the font the same way for the page's resolution.
int FontRows(bool fine)
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    LoadGlyphTable(st, "FXFAX.FNT", 16, fine);
    // Copied out before FreeTextReader releases the state it is read from.
    const int rows = static_cast<TextReaderState*>(st->ReaderState)->Metrics.RowsPerGlyph;
    FreeTextReader(st);
    return rows;
}

const char* ClassArg(TFaxClass c)
{
    return c == fcClass2_0 ? "--class=2.0" : "--class=2";
}
const char* ClassName(TFaxClass c)
{
    return c == fcClass2_0 ? "Class 2.0" : "Class 2";
}

// rfind with position 0 can match only at the start of a line, so a prefix that turns up later in
// a line, for example inside an identifier, does not count.
bool Saw(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Returns the first matching line, or an empty string if there is none; a search in that empty
// string then fails the caller's check.
std::string Find(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return l;
    return {};
}

// Each comparison adds 0 or 1, giving the number of lines that begin with the prefix.
int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

// Puts the modem's log into failure messages, one line each.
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
    // Set by Send before the session starts, because Answer reads them when the session asks for
    // its fax.
    std::string phone, file;

protected:
    // Hands out the single fax: the first FXM_NEXTFAX fills in number and file and gets 1, later
    // ones get 0. Other notices get 0 as well.
    NoticeReply Answer(FaxSession& s, uint16_t msg, int32_t) override
    {
        if (msg != FXM_NEXTFAX || handedOut)
            return {true, 0, {}};
        // Set so that the next request finds nothing left to send; without it the same file would
        // be handed out again.
        handedOut = true;
        SetSendFiles(s, phone, file, "");
        return {true, 1, {}};
    }

private:
    bool handedOut = false;
};

// One row of a call table. The rows are filled by position in braces, so the order of the fields
// matters.
struct SendCase {
    const char* name;
    TFaxClass faxClass;
    uint16_t bps;
    bool fine;
    // Sets only our side's EcChar; the far end needs its own --ecm in farOptions.
    bool ecm;
    std::vector<std::string> farOptions;
};

// What Send gathers from one call. The defaults describe a failed call: finished is false and
// finishCode is 1, so an early return cannot pass for the expected 0.
struct SendResult {
    bool finished = false;
    int finishCode = 1;
    std::vector<int> logs, errors;
    std::vector<std::string> lines; // the soft modem's
    std::vector<std::vector<Row>> farPages;
    // Runs parallel to farPages: entry p gives the resolution of page p.
    std::vector<bool> farFine;
    double seconds = 0;
    double startSeconds = 0, finishSeconds = 0; // the session started, finished
};

// Reads each directory of the TIFF as one page and appends its resolution to fine. A file that is
// absent or does not open gives no pages, which is what the calls that never reach a page expect.
std::vector<std::vector<Row>> ReadTiffPages(const std::string& path, std::vector<bool>* fine)
{
    std::vector<std::vector<Row>> pages;
    // Tested first because a missing file is a normal outcome here, and libtiff's default handler
    // would print an error for it.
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
        // The defaulted form supplies the unit when the file has no such tag.
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // The limits lie between the two fax resolutions: 98 and 196 lines per inch on either side
        // of 150, or about 38.5 and 77 lines per centimetre on either side of 60.
        fine->push_back(unit == RESUNIT_CENTIMETER ? yres > 60 : yres > 150);
        std::vector<Row> rows;
        Row r(static_cast<size_t>(TIFFScanlineSize(t)));
        // A row that cannot be read ends the page early, so the row count check fails later. 216
        // bytes hold the 1728 dots of a row (216 * 8), and the scanline must be at least that
        // long.
        for (uint32_t y = 0; y < h && TIFFReadScanline(t, r.data(), y, 0) >= 0; ++y)
            rows.emplace_back(r.begin(), r.begin() + 216);
        pages.push_back(rows);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// Makes one complete call and returns what both ends saw. Folder, modem process, port, sink and
// session are all local, so several calls can run at once. Setup failures return the default
// result, and the caller finds finished still false.
SendResult Send(const SendCase& c, const std::vector<sendtest::TestPage>& pages)
{
    SendResult out;
    const auto start = std::chrono::steady_clock::now();
    testing_fx::TTempDir dir{"class2send"};
    const std::string fax = dir.File("send.FXI");
    const std::string rx = dir.File("far.tif");
    sendtest::WriteFxi(fax, pages);
    SoftModemProcess modem;
    std::vector<std::string> args = {ClassArg(c.faxClass), "--far=fax-receive", "--ident=SOFT RECEIVER",
                                     "--time-limit=" + std::to_string(kModemSeconds), "--rx-file=" + rx};
    // Added after the common options, so a case's own --ident comes behind the default one; the
    // cases with result words in the identifier depend on this.
    args.insert(args.end(), c.farOptions.begin(), c.farOptions.end());
    if (!modem.Start(args))
        return out;
    SerialPortOptions o;
    o.HardwareFlow = false;
    const int32_t port = OpenSerialPort(modem.Pty(), o);
    if (port <= 0)
        return out;
    // Declared before the session, which holds its address, so the session is destroyed first on
    // every way out.
    SendSink sink;
    sink.phone = "5550100";
    sink.file = fax;
    std::unique_ptr<SendSession> session;
    if (CreateSendSession(session, "MORVANE C2", port, &sink) != 0)
        return out;
    // The settings from here to the header line go in before StartSendSession, so the call starts
    // with them.
    session->Fax->FaxClass = c.faxClass;
    // One attempt only, so a busy or unanswered call ends with one error and one failure entry
    // instead of being dialled again.
    session->Fax->DialAttempts = 1;
    session->Modem->DesiredBPS = c.bps;
    session->Modem->EcChar = c.ecm ? '1' : '0';
    // Puts one text line at the top of each page; the row checks skip it through FontRows.
    SetSessionHeaderLine(*session, "PAGE $P OF $N");
    StartSendSession(*session);
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    out.startSeconds = since();
    out.finished = sink.WaitFinished(kCallSeconds);
    out.finishSeconds = since();
    // A call that outlasts the limit is cancelled before the port and the session are taken down.
    if (!out.finished)
        RequestCancel(*session);
    // A call that never connected is not waited for. After a normal finish the far end gets the
    // long wait to write its summary, after a cancel only the short one.
    if (modem.Saw("CONNECTED"))
        modem.WaitFor("PHASE-E", out.finished ? 15000 : 1000);
    CloseSerialPort(port);
    session.reset();
    modem.Stop();
    out.finishCode = sink.finishCode;
    out.logs = sink.Logs();
    out.errors = sink.Errors();
    out.lines = modem.Lines();
    // Read after the modem has stopped, because the modem is what writes this file, and before dir
    // removes the folder on return.
    out.farPages = ReadTiffPages(rx, &out.farFine);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

// Runs one thread per case, so a table takes about as long as its longest call. Results come back
// in the order of the cases, whichever call ends first.
template <typename Case, typename Result, typename Run>
std::vector<Result> RunSideBySide(const std::vector<Case>& cases, Run run)
{
    // Sized beforehand: each thread writes its own element and the vector never grows, so no lock
    // is needed. Result must not be bool, because vector<bool> packs neighbours into shared words.
    std::vector<Result> results(cases.size());
    std::vector<std::thread> calls;
    for (size_t i = 0; i < cases.size(); ++i)
        calls.emplace_back([&, i] { results[i] = run(cases[i]); });
    // All threads are joined before the return, since they refer to results, cases and run.
    for (auto& t : calls)
        t.join();
    return results;
}

// Page 1 has 120 rows and seed 1, page 2 has 90 rows and seed 2. ExpectPagesArrived builds its
// expected rows from the same numbers, so change both together.
std::vector<sendtest::TestPage> TwoPages(bool fine)
{
    const uint16_t flags = fine ? pfFine : 0;
    return {sendtest::PatternPage(120, 1, flags), sendtest::PatternPage(90, 2, flags)};
}

// Both pages arrived whole: our blank rows, the header rows, then every row.
void ExpectPagesArrived(const SendResult& r, bool fine, size_t count = 2)
{
    // Rows ahead of the page's own: 8 blank ones and the header line. If a glyph had 16 rows, page
    // 1 would have 24 + 120 = 144 rows.
    const size_t top = 8 + size_t(FontRows(fine));
    const std::vector<int> rows = {120, 90};
    // Stops here on a wrong count, as the loop indexes farPages and farFine by it. A call cut
    // during page 2 passes a count of 1.
    ASSERT_EQ(r.farPages.size(), count) << Joined(r.lines);
    for (size_t p = 0; p < count; ++p) {
        SCOPED_TRACE(p + 1);
        const auto want = sendtest::PatternRows(rows[p], int(p) + 1);
        const auto& got = r.farPages[p];
        EXPECT_EQ(r.farFine[p], fine);
        // The exact height is required, so a lost or an extra row fails before the rows are
        // compared.
        ASSERT_EQ(got.size(), top + want.size());
        for (size_t y = 0; y < want.size(); ++y)
            ASSERT_EQ(got[top + y], want[y]) << "row " << y;
    }
}

// A line that begins with the text gives position 0, so any other result, including not found,
// passes.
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

void PrintTime(const char* what, const char* name, const SendResult& r)
{
    // The start and finish times show whether a slow call lost its time in setup, on the line or
    // in the shutdown.
    std::printf("[ call     ] %s %s: %.1f s (session started at %.1f s, finished at %.1f s)\n", what, name, r.seconds,
                r.startSeconds, r.finishSeconds);
}

} // namespace

// Two pages at 14400 and 9600 bit/s, normal and fine, with and without ECM.
// The abort command the modem should see when the program refuses a call.
std::string opt_abort(TFaxClass c)
{
    return c == fcClass2_0 ? "CMD AT+FKS" : "CMD AT+FK";
}

TEST(SoftModemClass2, SendsTwoPages)
{
    // Done once on the test's own thread, before the calls start their threads.
    InitFaxEngineUnit();
    std::vector<SendCase> cases;
    for (TFaxClass cls : {fcClass2, fcClass2_0}) {
        cases.push_back({"14400 normal", cls, 14400, false, false, {}});
        cases.push_back({"9600 fine", cls, 9600, true, false, {}});
        cases.push_back({"14400 fine ECM", cls, 14400, true, true, {"--ecm"}});
        cases.push_back({"9600 normal ECM", cls, 9600, false, true, {"--ecm"}});
    }
    // Result words inside the far end's identifier end nothing.
    cases.push_back({"id with result words", fcClass2, 14400, false, false, {"--ident=ERROR +FHNG:5 OK"}});
    // The identifiers imitate a result line of the class in use, +FHNG for Class 2 and +FHS for
    // Class 2.0, along with ERROR and OK.
    cases.push_back({"id with result words", fcClass2_0, 14400, false, false, {"--ident=ERROR +FHS:05 OK"}});
    const auto results =
        RunSideBySide<SendCase, SendResult>(cases, [](const SendCase& c) { return Send(c, TwoPages(c.fine)); });
    // The checks run after all calls have ended, on one thread, so the trace and the printed times
    // stay in the order of the table.
    for (size_t i = 0; i < cases.size(); ++i) {
        const SendCase& c = cases[i];
        const SendResult& r = results[i];
        SCOPED_TRACE(std::string(ClassName(c.faxClass)) + " " + c.name);
        PrintTime(ClassName(c.faxClass), c.name, r);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.finishCode, 0) << Joined(r.lines);
        EXPECT_EQ(r.errors, std::vector<int>{});
        // The whole list is compared, so a second start or a stray entry fails as well.
        EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendOk}));
        const std::string e = Find(r.lines, "PHASE-E");
        // Asks for a summary with status 0 and both pages; if the line is missing, e is empty and
        // the check fails.
        EXPECT_NE(e.find("PHASE-E 0 pages=2"), std::string::npos) << e;
        EXPECT_NE(e.find("speed=" + std::to_string(c.bps)), std::string::npos) << e;
        // ECM pages end with PPS, the others with MPS and EOP.
        EXPECT_EQ(Saw(r.lines, "FAR-RX PPS"), c.ecm) << Joined(r.lines);
        // Without ECM both must appear: MPS after page 1 because another page follows, EOP after
        // page 2. With ECM the pair must not be there.
        EXPECT_EQ(Saw(r.lines, "FAR-RX MPS") && Saw(r.lines, "FAR-RX EOP"), !c.ecm) << Joined(r.lines);
        ExpectNoRefusedCommand(r.lines);
        ExpectPagesArrived(r, c.fine);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Receiving

class ReceiveSink final : public WaitingSinkBase {
public:
    std::string name;
    bool accept = true;

protected:
    // Answers the two questions of an incoming call: whether to take it (1 or 0) and which file to
    // write. Other notices get 0.
    NoticeReply Answer(FaxSession&, uint16_t msg, int32_t) override
    {
        if (msg == FXM_ACCEPT)
            return {true, accept ? 1u : 0u, {}};
        if (msg == FXM_FAXNAME)
            return {true, 0, name};
        return {true, 0, {}};
    }
};

struct ReceiveCase {
    const char* name;
    TFaxClass faxClass;
    uint16_t bps;
    bool fine;
    bool ecm;
    std::vector<std::string> farOptions;
    // Last and true by default, so only the refused calls have to spell it out.
    bool accept = true;
};

// What Receive gathers. As with SendResult, the defaults cannot pass for success: finishCode is 1,
// and pageCount stays -1 when no fax file could be opened.
struct ReceiveResult {
    bool finished = false;
    int finishCode = 1;
    std::vector<int> logs, errors;
    std::vector<std::string> lines;
    bool fileExists = false;
    int pageCount = -1;
    std::string stationId;
    std::vector<std::vector<Row>> pages; // our file's pages, decoded by our unpacker
    std::vector<bool> fine;
    // A second, independent decoding, so a mistake shared by our own writer and unpacker would
    // still show.
    std::vector<std::vector<Row>> libtiffPages; // and by libtiff
    double seconds = 0;
};

// Builds rows with two marks that move at different rates, so a lost, doubled or shifted row
// differs from its neighbour. For seed 1, row 0 has 0xFF in byte 17 and 0x3C in byte 1.
std::vector<Row> PageRows(int rows, int seed)
{
    std::vector<Row> out;
    for (int y = 0; y < rows; ++y) {
        Row r(216, 0);
        r[static_cast<size_t>((y * 5 + seed * 17) % 216)] = 0xFF;
        // Or-ed in because both marks can fall on the same byte: with seed 1, row 50 gives (250 +
        // 17) % 216 = 51 and 50 + 1 = 51, and the 0xFF has to survive.
        r[static_cast<size_t>((y + seed) % 216)] |= 0x3C;
        out.push_back(r);
    }
    return out;
}

// Writes the pages the far end will send, one TIFF directory per page. The rows must be 216 bytes
// long to match the width of 1728 dots.
void WriteTiff(const std::string& path, const std::vector<std::vector<Row>>& pages, bool fine)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto& rows = pages[p];
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // No option bits means one-dimensional Group 3 coding.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        // Zero bits are white, so the mostly zero rows of PageRows make a white page with black
        // marks.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
        // The two standard vertical fax resolutions; this tag is what makes a page fine or normal.
        TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0 : 98.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // The whole page goes into one strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // The page number counts from 0 and is followed by the total: 0 of 2, then 1 of 2.
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
        for (size_t y = 0; y < rows.size(); ++y) {
            // TIFFWriteScanline takes a pointer to non-const data, so it gets a copy of the row.
            Row r = rows[y];
            TIFFWriteScanline(t, r.data(), static_cast<uint32_t>(y), 0);
        }
        // Ends this page's directory and starts an empty one, which is why the tags are set anew
        // for each page.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// The incoming counterpart of Send: the far end gets a TIFF and calls, our session answers and
// writes a fax file, and the file is decoded in two ways before the folder goes away. It too keeps
// its state local and returns the defaults when setup fails.
ReceiveResult Receive(const ReceiveCase& c, const std::vector<std::vector<Row>>& pages)
{
    ReceiveResult out;
    const auto start = std::chrono::steady_clock::now();
    testing_fx::TTempDir dir{"class2recv"};
    const std::string tx = dir.File("far.tif");
    const std::string fax = dir.File("in.FXI");
    WriteTiff(tx, pages, c.fine);
    SoftModemProcess modem;
    std::vector<std::string> args = {ClassArg(c.faxClass),  "--far=fax-send",
                                     "--ident=SOFT SENDER", "--time-limit=" + std::to_string(kModemSeconds),
                                     "--tx-file=" + tx,     "--ring-idle-ms=300"};
    args.insert(args.end(), c.farOptions.begin(), c.farOptions.end());
    if (!modem.Start(args))
        return out;
    SerialPortOptions o;
    o.HardwareFlow = false;
    const int32_t port = OpenSerialPort(modem.Pty(), o);
    if (port <= 0)
        return out;
    ReceiveSink sink;
    sink.name = fax;
    sink.accept = c.accept;
    std::unique_ptr<ReceiveSession> session;
    if (CreateReceiveSession(session, "MORVANE RX", port, &sink) != 0)
        return out;
    session->Fax->FaxClass = c.faxClass;
    // Set together with OneFax below: Receive handles a single call and waits for the session to
    // finish, whether that call succeeds or fails.
    session->Fax->Options |= foExitOnError;
    session->Modem->DesiredBPS = c.bps;
    session->Modem->EcChar = c.ecm ? '1' : '0';
    session->Modem->AnswerOnRing = 1;
    session->OneFax = true;
    StartReceiveSession(*session);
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
    // Kept apart from pageCount, because a refused call must leave no file while a broken one
    // leaves a file with its good page.
    out.fileExists = access(fax.c_str(), F_OK) == 0;
    FxiPageReader reader;
    if (out.fileExists && reader.Open(fax) == 0) {
        out.pageCount = reader.Header().PageCount;
        out.stationId = reader.Header().StationId;
        // The reader is needed only for the header; the decoders below open the file by its path
        // themselves.
        reader.Close();
        // Pages count from 1 here but from 0 in the vectors. The file must not hold more pages
        // than were sent, as pages[p - 1] supplies the row count for libtiff.
        for (int p = 1; p <= out.pageCount; ++p) {
            const testing_fx::TDecodedPage d = testing_fx::DecodeFxiRows(fax, p, 216, true);
            // A page that fails to decode is added as an empty one, so pages, fine and
            // libtiffPages keep the same index.
            out.pages.push_back(d.Result == 0 ? d.Rows : std::vector<Row>{});
            out.fine.push_back(d.Fine);
            std::vector<uint8_t> stream;
            int width = 0;
            std::vector<Row> lib;
            std::string error;
            if (testing_fx::ReadFxiPageStream(fax, static_cast<unsigned>(p), stream, &width))
                testing_fx::DecodeMhWithLibtiff(stream, width, int(pages[size_t(p - 1)].size()), lib, &error);
            out.libtiffPages.push_back(lib);
        }
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

// Shared by the writer and the checks, so the sent pages and the expected ones are the same object
// in each test.
std::vector<std::vector<Row>> TwoTiffPages()
{
    return {PageRows(120, 1), PageRows(90, 2)};
}

void ExpectFilePages(const ReceiveResult& r, const std::vector<std::vector<Row>>& want, bool fine)
{
    // Has to hold before the loop, which indexes the result vectors by the expected page number.
    ASSERT_EQ(r.pageCount, int(want.size())) << Joined(r.lines);
    EXPECT_EQ(r.stationId, "SOFT SENDER");
    for (size_t p = 0; p < want.size(); ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_EQ(r.fine[p], fine);
        // The unpacker gives each row of a normal page twice (square pixels).
        const size_t step = fine ? 1 : 2;
        const auto& ours = r.pages[p];
        // More rows than expected are allowed here; the libtiff comparison below requires the
        // exact number.
        ASSERT_GE(ours.size(), want[p].size() * step);
        // On a normal page of 120 rows this compares 240: rows 0 and 1 with want[0], rows 2 and 3
        // with want[1]. On a fine page step is 1 and rows match one to one.
        for (size_t y = 0; y < want[p].size() * step; ++y)
            ASSERT_EQ(ours[y], want[p][y / step]) << "row " << y;
        // The libtiff rows come straight from the page stream and are not doubled, so they are
        // compared without step.
        EXPECT_EQ(r.libtiffPages[p], want[p]);
    }
}

} // namespace

// Takes calls at both speeds and resolutions, with and without ECM, and requires the written file
// to hold exactly what the far end sent.
TEST(SoftModemClass2, ReceivesTwoPages)
{
    InitFaxEngineUnit();
    std::vector<ReceiveCase> cases;
    for (TFaxClass cls : {fcClass2, fcClass2_0}) {
        cases.push_back({"14400 normal", cls, 14400, false, false, {}});
        cases.push_back({"9600 fine", cls, 9600, true, false, {}});
        cases.push_back({"14400 fine ECM", cls, 14400, true, true, {"--ecm"}});
        cases.push_back({"9600 normal ECM", cls, 9600, false, true, {"--ecm"}});
    }
    const auto pages = TwoTiffPages();
    const auto results =
        RunSideBySide<ReceiveCase, ReceiveResult>(cases, [&](const ReceiveCase& c) { return Receive(c, pages); });
    for (size_t i = 0; i < cases.size(); ++i) {
        const ReceiveCase& c = cases[i];
        const ReceiveResult& r = results[i];
        SCOPED_TRACE(std::string(ClassName(c.faxClass)) + " " + c.name);
        PrintTime(ClassName(c.faxClass), c.name, r.seconds);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.finishCode, 0) << Joined(r.lines);
        EXPECT_EQ(r.errors, std::vector<int>{});
        EXPECT_EQ(r.logs, (std::vector<int>{lcReceiveStart, lcReceiveOk}));
        const std::string e = Find(r.lines, "PHASE-E");
        EXPECT_NE(e.find("PHASE-E 0 pages=2"), std::string::npos) << e;
        EXPECT_NE(e.find("speed=" + std::to_string(c.bps)), std::string::npos) << e;
        // Now the far end is the sender, so the page signal is looked for among the frames it
        // transmits.
        EXPECT_EQ(Saw(r.lines, "FAR-TX PPS"), c.ecm) << Joined(r.lines);
        ExpectNoRefusedCommand(r.lines);
        ExpectFilePages(r, pages, c.fine);
    }
}

// Busy, no answer, a hang-up during page 2, a page answered RTN, a far end
// that takes no fine pages or refuses the call: each ends with its code and
// no page left wrong.
TEST(SoftModemClass2, SendFaults)
{
    InitFaxEngineUnit();
    // Selects the checks for a call; the call itself is described by its SendCase.
    enum Kind { Busy, NoAnswer, HangUpInPage2, Rtn, NoFine, Refused };
    struct Fault {
        SendCase call;
        Kind kind;
    };
    std::vector<Fault> faults;
    for (TFaxClass cls : {fcClass2, fcClass2_0}) {
        faults.push_back({{"busy", cls, 14400, false, false, {"--busy"}}, Busy});
        faults.push_back({{"no answer", cls, 14400, false, false, {"--no-answer"}}, NoAnswer});
        // The line goes dead 1.8 s after the far end's MCF for page 1: during page 2.
        faults.push_back(
            {{"hang-up during page 2", cls, 14400, false, false, {"--cut-after-frame=MCF", "--cut-delay-ms=1800"}},
             HangUpInPage2});
        faults.push_back({{"page 1 answered RTN", cls, 9600, false, false, {"--rtn-page=1"}}, Rtn});
        faults.push_back({{"far end without fine", cls, 14400, true, false, {"--no-fine"}}, NoFine});
    }
    faults.push_back({{"far end refuses", fcClass2, 14400, false, false, {"--refuse"}}, Refused});
    // RunSideBySide takes plain cases, so they are copied out in the same order and index i still
    // joins fault, case and result.
    std::vector<SendCase> cases;
    for (const Fault& f : faults)
        cases.push_back(f.call);
    const auto results =
        RunSideBySide<SendCase, SendResult>(cases, [](const SendCase& c) { return Send(c, TwoPages(c.fine)); });
    for (size_t i = 0; i < faults.size(); ++i) {
        const SendCase& c = faults[i].call;
        const SendResult& r = results[i];
        SCOPED_TRACE(std::string(ClassName(c.faxClass)) + " " + c.name);
        PrintTime(ClassName(c.faxClass), c.name, r);
        EXPECT_TRUE(r.finished);
        // Holds for every kind of fault: the call may fail, but the modem must have understood
        // each command.
        ExpectNoRefusedCommand(r.lines);
        switch (faults[i].kind) {
        case Busy:
        case NoAnswer:
            // The modem's log tells the two apart, since our side reports both as ecFaxBusy.
            EXPECT_TRUE(Saw(r.lines, faults[i].kind == Busy ? "FAULT busy" : "FAULT no-answer"));
            EXPECT_EQ(r.finishCode, ecFaxBusy);
            EXPECT_EQ(r.errors, std::vector<int>{ecFaxBusy});
            EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendFail}));
            EXPECT_EQ(r.farPages.size(), 0u);
            break;
        case HangUpInPage2:
            // Page 2 is never confirmed: the modem's hang-up (no response
            // to EOP) fails the fax; page 1 arrived whole.
            EXPECT_TRUE(Saw(r.lines, "HANGUP 54")) << Joined(r.lines);
            EXPECT_EQ(r.finishCode, ecFaxSessionError);
            EXPECT_EQ(r.errors, std::vector<int>{ecFaxSessionError});
            EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendFail}));
            // Only page 1 is expected in the far end's file; the unconfirmed page 2 must not be
            // there.
            ExpectPagesArrived(r, false, 1);
            break;
        case Rtn:
            // The page status 2 makes the machine send page 1 again; the far
            // end keeps the good copy and page 2.
            EXPECT_TRUE(Saw(r.lines, "FAR-TX RTN")) << Joined(r.lines);
            // One AT+FDT per page sent: page 1, page 1 again, and page 2 make 3.
            EXPECT_EQ(Count(r.lines, "CMD AT+FDT"), 3);
            EXPECT_EQ(r.finishCode, 0) << Joined(r.lines);
            EXPECT_EQ(r.errors, std::vector<int>{});
            EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendOk}));
            // Three pages were sent, but the summary counts the two that were accepted.
            EXPECT_NE(Find(r.lines, "PHASE-E").find("PHASE-E 0 pages=2"), std::string::npos);
            ExpectPagesArrived(r, false);
            break;
        case Refused:
            // The far end leaves after our DCS: the modem's hang-up before any
            // page status fails the fax.
            EXPECT_TRUE(Saw(r.lines, "FAULT refuse"));
            EXPECT_TRUE(Saw(r.lines, "HANGUP ")) << Joined(r.lines);
            EXPECT_EQ(r.finishCode, ecFaxSessionError);
            EXPECT_EQ(r.errors, std::vector<int>{ecFaxSessionError});
            EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendFail}));
            EXPECT_EQ(r.farPages.size(), 0u);
            break;
        case NoFine:
            // The far end's capabilities show no fine resolution: nothing is sent.
            EXPECT_EQ(r.finishCode, ecFaxBadMachine);
            EXPECT_EQ(r.errors, std::vector<int>{ecFaxBadMachine});
            EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendFail}));
            // No DCS at the far end shows that the call was given up before any page format was
            // agreed.
            EXPECT_FALSE(Saw(r.lines, "FAR-RX DCS"));
            EXPECT_EQ(r.farPages.size(), 0u);
            break;
        }
    }
}

// A hang-up during page 2 and a call the program refuses.
TEST(SoftModemClass2, ReceiveFaults)
{
    InitFaxEngineUnit();
    std::vector<ReceiveCase> cases;
    for (TFaxClass cls : {fcClass2, fcClass2_0}) {
        // The line goes dead once the far end has our MCF for page 1.
        cases.push_back({"hang-up during page 2", cls, 14400, true, false, {"--cut-after-frame=MCF"}});
        // The final false is accept: the sink answers FXM_ACCEPT with 0.
        cases.push_back({"call refused", cls, 14400, true, false, {}, false});
    }
    const auto pages = TwoTiffPages();
    const auto results =
        RunSideBySide<ReceiveCase, ReceiveResult>(cases, [&](const ReceiveCase& c) { return Receive(c, pages); });
    for (size_t i = 0; i < cases.size(); ++i) {
        const ReceiveCase& c = cases[i];
        const ReceiveResult& r = results[i];
        SCOPED_TRACE(std::string(ClassName(c.faxClass)) + " " + c.name);
        PrintTime(ClassName(c.faxClass), c.name, r.seconds);
        EXPECT_TRUE(r.finished);
        ExpectNoRefusedCommand(r.lines);
        // Tells the two kinds of case apart: accepted calls are the ones cut on the line, the
        // others are refused by the sink.
        if (c.accept) {
            // No page data comes: the wait for it times out; the file is closed
            // as failed (the program deletes it) with page 1 whole.
            EXPECT_EQ(r.finishCode, ecFatalTimeout);
            EXPECT_EQ(r.errors, std::vector<int>{ecFatalTimeout});
            EXPECT_EQ(r.logs, (std::vector<int>{lcReceiveStart, lcReceiveFail}));
            ASSERT_TRUE(r.fileExists);
            // At least one, because the file may or may not count the page that was broken off;
            // only page 1 is compared.
            ASSERT_GE(r.pageCount, 1);
            EXPECT_EQ(r.libtiffPages[0], pages[0]);
        } else {
            // Refusing must also reach the modem as the abort command of its class, not just end
            // our session.
            EXPECT_TRUE(Saw(r.lines, opt_abort(c.faxClass))) << Joined(r.lines);
            EXPECT_EQ(r.finishCode, ecFileRejected);
            EXPECT_EQ(r.errors, std::vector<int>{ecFileRejected});
            // Only the skip entry: a refused call is logged neither as started nor as failed.
            EXPECT_EQ(r.logs, std::vector<int>{lcReceiveSkip});
            EXPECT_FALSE(r.fileExists);
        }
    }
}
