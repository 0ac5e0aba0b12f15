// Receive mode with its real parts, in real time: the termios port (COM1 is
// the soft modem's pseudo-terminal through "[Ports]"), the engine's receive
// component with its notices on the Qt event loop, the received-fax table,
// and the fax printer printing to PDF.  spandsp's T.30 terminal is the
// caller at the far end and sends a TIFF.  Each fax must become a record
// (read back by python3-dbf), a file whose pages libtiff decodes to the far
// end's rows, and a PDF (pdfinfo, pdftoppm).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/settings.h"
#include "app/windows/receive/receivemode.h"
#include "faximage/faxcodes.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/qt/qtfaxprinting.h"
#include "testing/ui/fakeui.h"
#include "platform/ui/qtuiservices.h"
#include "testing/image/fxitiff.h"
#include "testing/image/tiffpages.h"
#include "testing/util/toolrunner.h"
#include "testing/softmodem/softmodemclient.h"
#include "../receivetestkit.h"

namespace {

namespace fs = std::filesystem;
using testing_fx::Row;

std::string RunTool(const std::string& command)
{
    return testing_fx::RunTool(command).Output;
}

// Rows of a far-end page: two black runs whose places depend on the row and the page.
std::vector<Row> PageRows(int rows, int seed)
{
    std::vector<Row> out;
    for (int y = 0; y < rows; ++y) {
        Row r(216, 0);
        r[static_cast<size_t>((y * 5 + seed * 17) % 216)] = 0xFF;
        r[static_cast<size_t>((y + seed) % 216)] |= 0x3C;
        out.push_back(r);
    }
    return out;
}

// A page that takes long to send: many runs in every row.
std::vector<Row> BusyRows(int rows)
{
    std::vector<Row> out;
    for (int y = 0; y < rows; ++y) {
        Row r(216, 0);
        for (size_t x = 0; x < r.size(); x += 3)
            r[x] = static_cast<uint8_t>(0xA5 ^ (y * 7 + x));
        out.push_back(r);
    }
    return out;
}

void WriteTiff(const std::string& path, const std::vector<std::vector<Row>>& pages)
{
    ASSERT_TRUE(testing_fx::WriteFaxTiff(path, pages)) << path;
}

// Every page of a received file decodes, with libtiff, to the far end's rows.
void ExpectPages(const std::string& fax, const std::vector<std::vector<Row>>& pages)
{
    FxiPageReader r;
    ASSERT_EQ(r.Open(fax), 0) << fax;
    EXPECT_EQ(r.Header().PageCount, pages.size());
    r.Close();
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const auto& want = pages[p];
        std::vector<uint8_t> stream;
        int width = 0;
        ASSERT_TRUE(testing_fx::ReadFxiPageStream(fax, static_cast<unsigned>(p + 1), stream, &width));
        std::vector<Row> got;
        std::string error;
        ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, width, static_cast<int>(want.size()), got, &error))
            << error;
        EXPECT_EQ(got, want);
    }
}

// The records of MRVREC.DBF as python3-dbf reads them: "FROM|PAGES|FAXFILE|DATEREC|TIMEREC".
std::vector<std::string> RecordsByDbf(const std::string& table)
{
    const std::string script = table + ".py";
    std::ofstream(script)
        << "import sys, dbf\n"
           "t = dbf.Table(sys.argv[1], codepage='cp1252')\n"
           "t.open(dbf.READ_ONLY)\n"
           "for r in t:\n"
           "    if dbf.is_deleted(r): continue\n"
           "    print('%s|%d|%s|%s|%s' % (r['from'].rstrip(), int(r['pages']), r['faxfile'].rstrip(),\n"
           "          r['daterec'].strftime('%Y%m%d'), r['timerec'].rstrip()))\n"
           "t.close()\n";
    std::istringstream out(RunTool("/usr/bin/python3 '" + script + "' '" + table + "'"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

int PdfPages(const std::string& pdf)
{
    std::istringstream in(RunTool("pdfinfo '" + pdf + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

// The rows of a page rendered by pdftoppm (gray, P5) that hold a dark pixel.
struct TInk {
    int height = 0;
    int firstRow = -1;
    int lastRow = -1;
};
TInk InkOfPdfPage(const std::string& pdf, int page, const std::string& stem)
{
    RunTool("pdftoppm -gray -r 100 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
            pdf + "' '" + stem + "'");
    TInk ink;
    std::ifstream f(stem + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    f.get();
    if (magic != "P5" || w <= 0 || h <= 0)
        return ink;
    ink.height = h;
    std::vector<unsigned char> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        f.read(reinterpret_cast<char*>(row.data()), w);
        for (unsigned char v : row)
            if (v < 160) {
                if (ink.firstRow < 0)
                    ink.firstRow = y;
                ink.lastRow = y;
                break;
            }
    }
    return ink;
}

class ReceiveSoftModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFaxEngineUnit();
        InstallQtFaxPrinting();
        AppSettings = TAppSettings{};
        AppSettings.Modem.ComPort = 0;         // COM1
        AppSettings.Modem.FaxClassReceive = 1; // Class 1
        AppSettings.Modem.MaximumBPSReceive = 9600;
        AppSettings.Receive.AnswerOnRing = 1;
        AppSettings.User.Fax = "MORVANE RX";
        // The message loop, posting and the clock are the program's; boxes,
        // sound and the printer choice are recorded.
        TUiServices services = Ui();
        const TUiServices qt = QtUiServices();
        services.Pump = qt.Pump;
        services.Poster = qt.Poster;
        services.Clock = qt.Clock;
        SetUiServices(services);
        SystemPrinter().setOutputFormat(QPrinter::PdfFormat);
    }
    void TearDown() override
    {
        mode.reset();
        host.reset();
        AppSettings = TAppSettings{};
    }

    // The soft modem on COM1, receive mode on it.
    void StartWith(const std::vector<std::string>& modemArgs)
    {
        ASSERT_TRUE(modem.Start(modemArgs)) << SoftModemProcess::BinaryPath();
        std::ofstream(home.File("MRV.INI")) << "[Ports]\r\nCom1=" << modem.Pty() << "\r\n";
        folder = home.ReceiveFolder();
        host = std::make_unique<TTestHost>(home.Path());
        mode = std::make_unique<TReceiveMode>(*host);
        mode->SetReceiveFolder(folder);
        // Every print on arrival into a PDF of its own.
        mode->Prints.fxFaxPrinter1.OnFaxPrintLog = [this](TFxCustomFaxPrinter*, TFaxPLCode code) {
            if (code == plStarted) {
                pdfs.push_back(home.File("print" + std::to_string(pdfs.size() + 1) + ".pdf"));
                SystemPrinter().setOutputFileName(QString::fromStdString(pdfs.back()));
            }
        };
        mode->ReceiveButtonClick();
        ASSERT_TRUE(host->State.ReceiveMode) << (ui.Messages.empty() ? "" : ui.Messages[0].Text.toStdString());
        EXPECT_EQ(host->Caption, "STOP");
    }

    bool WaitFor(const std::function<bool()>& done, int seconds) { return QTest::qWaitFor(done, seconds * 1000); }

    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> out;
        for (const TMessageRequest& m : ui.Messages)
            out.push_back(m.Text.toStdString());
        return out;
    }

    // What the soft modem and the status line said, for a failure's message.
    std::string Story()
    {
        std::string out = "\n-- soft modem:";
        for (const std::string& l : modem.Lines())
            out += "\n  " + l;
        out += "\n-- status line:";
        QString last;
        for (const QString& l : host ? host->StatusLines : QStringList{})
            if (l != last)
                out += "\n  " + (last = l).toStdString();
        return out;
    }

    void Stop()
    {
        mode->ReceiveButtonClick();
        EXPECT_FALSE(host->State.ReceiveMode);
        EXPECT_FALSE(mode->FxComPort1.Open());
        EXPECT_EQ(host->Caption, "Receive");
    }

    TTestHome home;
    TFakeUi ui;
    SoftModemProcess modem;
    std::string folder;
    std::unique_ptr<TTestHost> host;
    std::unique_ptr<TReceiveMode> mode;
    std::vector<std::string> pdfs;
};

// Two calls in a row; the second comes while the first fax is still being
// printed (its print holds until the second record is there), so its print
// waits for its turn.
TEST_F(ReceiveSoftModemTest, TwoFaxesInARowAreListedStoredAndPrinted)
{
    const std::vector<std::vector<Row>> pages = {PageRows(60, 1), PageRows(45, 2)};
    const std::string tx = home.File("tx.tif");
    WriteTiff(tx, pages);
    AppSettings.Receive.PrintOnReceipt = true;
    StartWith({"--far=fax-send", "--calls=2", "--ring-idle-ms=3000", "--time-limit=170", "--ident=SOFT SENDER",
               "--tx-file=" + tx});

    bool held = false, overlapped = false;
    mode->Prints.fxFaxPrinter1.OnNextPage = [&](TFxCustomFaxPrinter*, uint16_t, uint16_t) {
        if (held)
            return;
        held = true;
        // The first print stays in work while the second call is received.
        QElapsedTimer t;
        t.start();
        while (host->Records().size() < 2 && t.elapsed() < 120000) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        overlapped = host->Records().size() == 2 && mode->Prints.Waiting() == 1;
    };
    ASSERT_TRUE(
        WaitFor([&] { return pdfs.size() == 2 && !mode->Prints.Running() && mode->Prints.Waiting() == 0; }, 150))
        << "records " << host->Records().size() << ", prints " << pdfs.size() << Story();
    EXPECT_TRUE(overlapped) << "the second fax arrived while the first was printing, and waited";
    Stop();

    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"FAX0001.FXI", "FAX0002.FXI"}));
    for (const std::string& f : FilesInFolder()) {
        SCOPED_TRACE(f);
        ExpectPages(folder + "/" + f, pages);
    }
    host.reset(); // the table is closed and written
    const std::string today = QDate::currentDate().toString("yyyyMMdd").toStdString();
    const std::vector<std::string> records = RecordsByDbf(home.File("MRVREC.DBF"));
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(records[i]);
        const std::string head = "SOFT SENDER|2|FAX000" + std::to_string(i + 1) + ".FXI|" + today + "|";
        EXPECT_EQ(records[i].rfind(head, 0), 0u);
        EXPECT_EQ(records[i].size(), head.size() + 5); // "hh:mm"
    }
    ASSERT_EQ(pdfs.size(), 2u);
    for (size_t i = 0; i < pdfs.size(); ++i) {
        SCOPED_TRACE(pdfs[i]);
        EXPECT_EQ(PdfPages(pdfs[i]), 2);
        for (int p = 1; p <= 2; ++p) {
            // A short page fitted to the sheet's width: its ink lies in a
            // band at the top, as deep as the page's rows are tall.
            const TInk ink = InkOfPdfPage(pdfs[i], p, home.File("page"));
            ASSERT_GT(ink.height, 0);
            EXPECT_GE(ink.firstRow, 0) << "page " << p << " printed blank";
            EXPECT_LT(ink.lastRow, ink.height / 4) << "page " << p;
        }
    }
}

// The far end goes off the line while page 2 is on its way; its second call
// is whole.  Nothing half-stored: either no record and no file, or a record
// whose page count is what the file holds.
TEST_F(ReceiveSoftModemTest, AHangUpDuringPage2LeavesNothingHalfStoredAndTheNextCallIsAnswered)
{
    const std::vector<std::vector<Row>> pages = {PageRows(40, 1), BusyRows(150)};
    const std::string tx = home.File("tx.tif");
    WriteTiff(tx, pages);
    // Four seconds after page 1 is confirmed (MCF), page 2 is well under way;
    // it takes some twenty seconds at 9600 bit/s (a row is some 700 bytes).
    StartWith({"--far=fax-send", "--calls=2", "--ring-idle-ms=3000", "--time-limit=170", "--ident=SOFT SENDER",
               "--tx-file=" + tx, "--cut-after-frame=MCF", "--cut-delay-ms=4000", "--cut-calls=1"});
    // (Waiting lets the event loop run: the component's events need it.)
    ASSERT_TRUE(WaitFor([&] { return modem.Saw("FAULT cut"); }, 60)) << "the line was not cut" << Story();
    int mcfsBeforeCut = 0;
    for (const std::string& l : modem.Lines()) {
        if (l.rfind("FAULT cut", 0) == 0)
            break;
        mcfsBeforeCut += l == "FAR-RX MCF";
    }
    EXPECT_EQ(mcfsBeforeCut, 1) << "the cut came during page 2" << Story();

    const auto wholeFaxListed = [&] {
        for (const std::string& r : host->Records())
            if (r.find("|2|") != std::string::npos)
                return !host->State.ReceivingNow;
        return false;
    };
    ASSERT_TRUE(WaitFor(wholeFaxListed, 150)) << Story() << "the second call was not received whole";
    Stop();
    const std::vector<std::string> records = host->Records();
    // The whole second fax is listed; the first is listed only as far as it came.
    ASSERT_GE(records.size(), 1u);
    ASSERT_LE(records.size(), 2u);
    const std::vector<std::string> files = FilesInFolder();
    EXPECT_EQ(files.size(), records.size()) << "a file for every record, none without one";
    for (const std::string& r : records) {
        SCOPED_TRACE(r);
        const size_t a = r.find('|'), b = r.find('|', a + 1), c = r.find('|', b + 1);
        const int listedPages = std::stoi(r.substr(a + 1, b - a - 1));
        const std::string file = folder + "/" + r.substr(b + 1, c - b - 1);
        ASSERT_TRUE(fs::exists(file));
        FxiPageReader reader;
        ASSERT_EQ(reader.Open(file), 0);
        EXPECT_EQ(reader.Header().PageCount, listedPages);
        reader.Close();
        std::vector<std::vector<Row>> want(pages.begin(), pages.begin() + listedPages);
        ExpectPages(file, want);
    }
    if (records.size() == 1) {
        const std::vector<std::string> messages = MessageTexts();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Failed to receive incoming fax:\r\r", 0), 0u) << messages[0];
    }
}

// The disk fills during page 1 of the first call: that call fails cleanly
// (its file gone, nothing listed, the message), and once there is room again
// the next call is received.
TEST_F(ReceiveSoftModemTest, AFullDiskDuringAPageFailsCleanlyAndTheNextCallIsReceived)
{
    const std::vector<std::vector<Row>> pages = {PageRows(80, 3)};
    const std::string tx = home.File("tx.tif");
    WriteTiff(tx, pages);
    StartWith({"--far=fax-send", "--calls=2", "--ring-idle-ms=3000", "--time-limit=170", "--ident=SOFT SENDER",
               "--tx-file=" + tx});
    // A file may grow no further than a header and a little page data, as on
    // a full disk; the writes past it fail (EFBIG) instead of the process
    // being stopped by the signal.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 600;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool failed = WaitFor([&] { return !ui.Messages.empty(); }, 80);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(failed) << "the first call did not fail" << Story();
    EXPECT_EQ(MessageTexts()[0].rfind("Failed to receive incoming fax:\r\r", 0), 0u) << MessageTexts()[0];
    EXPECT_EQ(MessageTexts()[0].find("Unknown error"), std::string::npos) << "the error is named";
    EXPECT_TRUE(host->Records().empty());
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{}) << "the partial file is gone";

    ASSERT_TRUE(WaitFor([&] { return host->Records().size() == 1 && !host->State.ReceivingNow; }, 90)) << Story();
    Stop();
    ASSERT_EQ(FilesInFolder().size(), 1u);
    ExpectPages(folder + "/" + FilesInFolder()[0], pages);
    EXPECT_EQ(ui.Messages.size(), 1u);
}

// Stopping receive mode while a fax comes in: the session is aborted and
// hangs up before the port closes; the partial file goes.
TEST_F(ReceiveSoftModemTest, StoppingDuringACallEndsItCleanly)
{
    const std::vector<std::vector<Row>> pages = {BusyRows(300)};
    const std::string tx = home.File("tx.tif");
    WriteTiff(tx, pages);
    StartWith({"--far=fax-send", "--time-limit=120", "--ident=SOFT SENDER", "--tx-file=" + tx});
    ASSERT_TRUE(WaitFor([&] { return host->State.ReceivingNow && host->State.PagesReceived >= 1; }, 60)) << Story();
    ASSERT_FALSE(host->State.ReceivedFaxFile.empty());
    Stop();
    EXPECT_FALSE(host->State.ReceivingNow);
    EXPECT_TRUE(host->Records().empty());
    EXPECT_FALSE(fs::exists(host->State.ReceivedFaxFile));
    // The port is free: another program may have it now.
    TFxComPort other;
    other.HWFlowOptions = 0;
    other.SetComNumber(1);
    other.SetOpen(true);
    EXPECT_TRUE(other.Open());
    other.SetOpen(false);
    QTest::qWait(200);
    const std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    // The cancel ends the call without an error event of its own.
    EXPECT_EQ(messages[0], "Failed to receive incoming fax:\r\rUnknown error");
}

// COM1 is a line with nothing on it: no modem answers.
TEST_F(ReceiveSoftModemTest, NoModemOnThePortLeavesReceiveModeOff)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pty = ::ptsname(master);
    std::ofstream(home.File("MRV.INI")) << "[Ports]\r\nCom1=" << pty << "\r\n";
    host = std::make_unique<TTestHost>(home.Path());
    mode = std::make_unique<TReceiveMode>(*host);
    mode->ReceiveButtonClick();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No modem found on COM1"});
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_FALSE(mode->StartingFaxForm()->isVisible());
    ::close(master);
}

} // namespace
