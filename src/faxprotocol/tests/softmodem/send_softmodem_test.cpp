// The send machine through the termios port and the soft modem on a
// pseudo-terminal, in real time: spandsp's T.30 terminal receives our fax
// into a TIFF, which libtiff then reads.  Two short calls.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "faximage/textreader.h"
#include "faxprotocol/send/sendmachine.h"
#include "faxprotocol/tests/sendfake.h"
#include "platform/serial/termiosport.h"
#include "faxprotocol/tests/softmodem/waitingsink.h"
#include "testing/softmodem/softmodemclient.h"
#include "testing/util/tempdir.h"

namespace {

class WaitingSink final : public WaitingSinkBase {
public:
    std::string phone, file, cover;

protected:
    NoticeReply Answer(FaxSession& s, uint16_t msg, int32_t) override
    {
        if (msg != FXM_NEXTFAX)
            return {true, 0, {}};
        if (handedOut)
            return {true, 0, {}};
        handedOut = true;
        SetSendFiles(s, phone, file, cover);
        return {true, 1, {}};
    }

private:
    bool handedOut = false;
};

struct CallResult {
    bool finished = false;
    int finishCode = 1;
    std::vector<int> logs, errors;
    std::string phaseE;
    std::vector<uint32_t> heights; // rows of each page of the far end's TIFF
};

// One call: our send session through the termios port to the soft modem's
// receiving T.30 terminal.
CallResult SendThroughSoftModem(const std::vector<std::string>& farOptions, const std::string& fax,
                                const std::string& cover, const std::string& rx)
{
    CallResult out;
    SoftModemProcess modem;
    std::vector<std::string> args = {"--far=fax-receive", "--time-limit=58", "--ident=SOFT RECEIVER",
                                     "--rx-file=" + rx};
    args.insert(args.end(), farOptions.begin(), farOptions.end());
    EXPECT_TRUE(modem.Start(args)) << SoftModemProcess::BinaryPath();
    SerialPortOptions o;
    o.HardwareFlow = false;
    std::string text;
    const int32_t port = OpenSerialPort(modem.Pty(), o, &text);
    EXPECT_GT(port, 0) << text;
    if (port <= 0)
        return out;

    WaitingSink sink;
    sink.phone = "5550100";
    sink.file = fax;
    sink.cover = cover;
    std::unique_ptr<SendSession> session;
    EXPECT_EQ(CreateSendSession(session, "Morvane Test", port, &sink), 0);
    session->Fax->FaxClass = fcClass1;
    session->Modem->DesiredBPS = 14400;
    SetSessionHeaderLine(*session, "PAGE $P OF $N");
    StartSendSession(*session);
    out.finished = sink.WaitFinished(50);
    EXPECT_TRUE(out.finished) << "the session did not end in time";
    out.phaseE = modem.WaitFor("PHASE-E", out.finished ? 10000 : 1000);
    CloseSerialPort(port);
    session.reset();
    EXPECT_TRUE(modem.Saw("FAR-RX TSI"));
    EXPECT_TRUE(modem.Saw("FAR-RX EOP"));
    out.finishCode = sink.finishCode;
    out.logs = sink.Logs();
    out.errors = sink.Errors();

    TIFF* t = TIFFOpen(rx.c_str(), "r");
    EXPECT_NE(t, nullptr);
    if (t) {
        do {
            uint32_t w = 0, h = 0;
            TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
            EXPECT_EQ(w, 1728u);
            out.heights.push_back(h);
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
    }
    return out;
}

struct Folder {
    std::string File(const std::string& name) { return tmp.File(name); }
    testing_fx::TTempDir tmp{"sendsoft"};
    std::vector<std::string> files;
};

int FontRows(int bytesPerGlyph, bool fine)
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    LoadGlyphTable(st, "FXFAX.FNT", bytesPerGlyph, fine);
    const int rows = static_cast<TextReaderState*>(st->ReaderState)->Metrics.RowsPerGlyph;
    FreeTextReader(st);
    return rows;
}

} // namespace

// Two pages at 14400 bit/s: each arrives with our 8 blank rows, the header
// rows and every row of the file.
TEST(SoftModemSend, TwoPagesReachTheFarEndsTiff)
{
    InitFaxEngineUnit();
    Folder dir;
    const std::string fax = dir.File("two.FXI");
    sendtest::WriteFxi(fax, {sendtest::PatternPage(60, 1), sendtest::PatternPage(40, 2)});
    const CallResult r = SendThroughSoftModem({}, fax, "", dir.File("rx.tif"));
    EXPECT_EQ(r.finishCode, 0);
    EXPECT_EQ(r.errors, std::vector<int>{});
    EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendOk}));
    EXPECT_NE(r.phaseE.find("PHASE-E 0 pages=2"), std::string::npos) << r.phaseE;
    EXPECT_NE(r.phaseE.find("speed=14400"), std::string::npos) << r.phaseE;
    const int header = FontRows(16, false);
    EXPECT_EQ(r.heights, (std::vector<uint32_t>{uint32_t(8 + header + 60), uint32_t(8 + header + 40)}));
}

// A far end that offers V.27 ter only, a text cover and a fine page: the call
// runs at 4800 bit/s and the cover arrives drawn in the standard font.
TEST(SoftModemSend, ATextCoverAndAFinePageToASlowMachine)
{
    InitFaxEngineUnit();
    Folder dir;
    const std::string fax = dir.File("fine.FXI");
    sendtest::WriteFxi(fax, {sendtest::PatternPage(50, 3, pfFine)});
    const std::string cover = dir.File("cover.txt");
    {
        std::FILE* f = std::fopen(cover.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("To: the slow machine\r\nPages: $N\r\n", f);
        std::fclose(f);
    }
    const CallResult r = SendThroughSoftModem({"--slow"}, fax, cover, dir.File("rx.tif"));
    EXPECT_EQ(r.finishCode, 0);
    EXPECT_EQ(r.logs, (std::vector<int>{lcSendStart, lcSendOk}));
    EXPECT_NE(r.phaseE.find("PHASE-E 0 pages=2"), std::string::npos) << r.phaseE;
    EXPECT_NE(r.phaseE.find("speed=4800"), std::string::npos) << r.phaseE;
    const int header = FontRows(16, true);
    EXPECT_EQ(r.heights,
              (std::vector<uint32_t>{uint32_t(8 + header + 2 * FontRows(48, true)), uint32_t(8 + header + 50)}));
}
