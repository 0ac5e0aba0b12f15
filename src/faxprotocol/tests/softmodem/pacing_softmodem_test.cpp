// The send machine through the termios port, with its default settings, to a
// soft modem that reads the pty at once into a bounded buffer of its own and
// paces its DTE with XOFF/XON only, as soft modems on a pseudo-terminal do:
// at 2400, 4800 and 9600 bit/s a fine page and a dense two-page fax reach the
// far end's TIFF row for row, none of their bytes lost to the modem's buffer.
// And a fine page for a normal-only receiver ends with -8070 and our DCN.
// Real time, one call per test, so that ctest can run them side by side.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "faximage/textreader.h"
#include "faxprotocol/send/sendmachine.h"
#include "faxprotocol/tests/sendfake.h"
#include "faxprotocol/tests/softmodem/waitingsink.h"
#include "platform/base/fxerrors.h"
#include "platform/serial/termiosport.h"
#include "testing/softmodem/softmodemclient.h"
#include "testing/util/tempdir.h"

namespace {

using testing_fx::Row;

class OneFaxSink final : public WaitingSinkBase {
public:
    std::string file;

protected:
    NoticeReply Answer(FaxSession& s, uint16_t msg, int32_t) override
    {
        if (msg != FXM_NEXTFAX || handedOut)
            return {true, 0, {}};
        handedOut = true;
        SetSendFiles(s, "5550100", file, "");
        return {true, 1, {}};
    }

private:
    bool handedOut = false;
};

// Rows of a page of text: lines of 16 glyph rows and 8 blank ones; a glyph
// row holds `runs` black runs of 1 to 6 pixels at varied places.
std::vector<Row> TextRows(int count, int seed, int runs)
{
    std::vector<Row> rows;
    uint32_t r = static_cast<uint32_t>(seed) * 2654435761u + 12345u;
    auto next = [&r](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return (r >> 8) % n;
    };
    for (int y = 0; y < count; ++y) {
        Row row(216, 0);
        if (y % 24 < 16) {
            for (int i = 0; i < runs; ++i) {
                const uint32_t x0 = 40 + next(1640);
                const uint32_t len = 1 + next(6);
                for (uint32_t x = x0; x < x0 + len && x < 1728; ++x)
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

sendtest::TestPage LinePage(const std::vector<Row>& rows, uint16_t flags)
{
    sendtest::TestPage p;
    p.flags = static_cast<uint16_t>(flags | pfLineRecords);
    for (const Row& row : rows)
        p.records.push_back(sendtest::CodedLine(row));
    p.records.emplace_back(kEndOfPageRecord, kEndOfPageRecord + sizeof kEndOfPageRecord);
    return p;
}

int HeaderRows(bool fine)
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    LoadGlyphTable(st, "FXFAX.FNT", 16, fine);
    const int rows = static_cast<TextReaderState*>(st->ReaderState)->Metrics.RowsPerGlyph;
    FreeTextReader(st);
    return rows;
}

// The pages of the far end's TIFF, every row.
std::vector<std::vector<Row>> ReadTiffPages(const std::string& path)
{
    std::vector<std::vector<Row>> pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return pages;
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        std::vector<Row> rows;
        Row row(static_cast<std::size_t>(TIFFScanlineSize(t)));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t, row.data(), y, 0) < 0)
                break;
            rows.push_back(Row(row.begin(), row.begin() + std::min<std::size_t>(row.size(), 216)));
        }
        pages.push_back(rows);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

struct TxData {
    long bytes = 0, max = 0, dropped = 0, xoffs = 0;
};

std::vector<TxData> TxDataLines(SoftModemProcess& modem)
{
    std::vector<TxData> out;
    for (const std::string& l : modem.Lines()) {
        TxData d;
        if (std::sscanf(l.c_str(), "TX-DATA bytes=%ld max=%ld dropped=%ld xoffs=%ld", &d.bytes, &d.max, &d.dropped,
                        &d.xoffs) == 4)
            out.push_back(d);
    }
    return out;
}

struct Call {
    int finishCode = 1;
    std::vector<int> errors;
    double seconds = 0;
    int portMaxQueued = 0; // the most our port's output buffer held
    std::string phaseE;
};

// One fax through the termios port (default settings) to the pacing soft modem.
Call SendOneFax(SoftModemProcess& modem, const std::string& fax, int timeLimitS)
{
    Call out;
    std::string text;
    const int32_t port = OpenSerialPort(modem.Pty(), SerialPortOptions{}, &text);
    EXPECT_GT(port, 0) << text;
    if (port <= 0)
        return out;
    OneFaxSink sink;
    sink.file = fax;
    std::unique_ptr<SendSession> session;
    EXPECT_EQ(CreateSendSession(session, "Morvane Test", port, &sink), 0);
    session->Fax->FaxClass = fcClass1;
    session->Modem->DesiredBPS = 14400;
    SetSessionHeaderLine(*session, "PAGE $P OF $N");
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watch([&] {
        while (!done) {
            most = std::max(most.load(), PortOutUsed(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    StartSendSession(*session);
    const bool finished = sink.WaitFinished(timeLimitS);
    done = true;
    watch.join();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(finished) << "the session did not end in time";
    out.phaseE = modem.WaitFor("PHASE-E", finished ? 20000 : 1000);
    CloseSerialPort(port);
    session.reset();
    out.finishCode = sink.finishCode;
    out.errors = sink.Errors();
    out.portMaxQueued = most;
    return out;
}

struct Speed {
    int bps;
    bool fine; // the fine page, else the dense two-page fax
};

std::string Name(const ::testing::TestParamInfo<Speed>& i)
{
    return std::to_string(i.param.bps) + (i.param.fine ? "_FinePage" : "_DenseTwoPages");
}

class SoftModemPacing : public ::testing::TestWithParam<Speed> {};

} // namespace

TEST_P(SoftModemPacing, TheFaxArrivesIntact)
{
    const Speed sp = GetParam();
    InitFaxEngineUnit();
    testing_fx::TTempDir dir("pacing");
    const std::string fax = dir.File("fax.FXI"), rx = dir.File("rx.tif");
    std::vector<std::vector<Row>> sent;
    if (sp.fine) {
        sent.push_back(TextRows(2280, 1, 6));
        sendtest::WriteFxi(fax, {LinePage(sent[0], pfFine)});
    } else {
        sent.push_back(TextRows(484, 2, 24));
        sent.push_back(TextRows(484, 3, 24));
        sendtest::WriteFxi(fax, {LinePage(sent[0], 0), LinePage(sent[1], 0)});
    }
    const int limit = 60 + 250 * 2400 / sp.bps;
    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start({"--far=fax-receive", "--pace=xon-xoff", "--far-max-bps=" + std::to_string(sp.bps),
                             "--time-limit=" + std::to_string(limit + 30), "--ident=SOFT RECEIVER", "--rx-file=" + rx}))
        << SoftModemProcess::BinaryPath();
    const Call c = SendOneFax(modem, fax, limit);

    EXPECT_EQ(c.finishCode, 0);
    EXPECT_EQ(c.errors, std::vector<int>{});
    EXPECT_NE(c.phaseE.find("PHASE-E 0 pages=" + std::to_string(sent.size())), std::string::npos) << c.phaseE;
    EXPECT_NE(c.phaseE.find("speed=" + std::to_string(sp.bps)), std::string::npos) << c.phaseE;
    if (::testing::Test::HasFailure())
        for (const std::string& l : modem.Lines())
            std::cout << "  modem: " << l << "\n";
    const std::vector<TxData> tx = TxDataLines(modem);
    long most = 0, xoffs = 0, bytes = 0;
    for (const TxData& d : tx) {
        bytes += d.bytes;
        EXPECT_EQ(d.dropped, 0) << "the modem's buffer overflowed: we sent on after its XOFF";
        most = std::max(most, d.max);
        xoffs += d.xoffs;
    }
    if (sp.bps == 2400) {
        EXPECT_GT(xoffs, 0) << "the modem never had to hold us back";
    }

    const int header = HeaderRows(sp.fine);
    const auto pages = ReadTiffPages(rx);
    ASSERT_EQ(pages.size(), sent.size());
    for (std::size_t p = 0; p < sent.size(); ++p) {
        SCOPED_TRACE(p + 1);
        ASSERT_EQ(pages[p].size(), 8 + header + sent[p].size());
        for (std::size_t y = 0; y < sent[p].size(); ++y)
            ASSERT_EQ(pages[p][8 + header + y], sent[p][y]) << "row " << y;
    }
    std::cout << "[pacing] " << sp.bps << " bit/s, " << (sp.fine ? "fine page" : "dense two pages") << ", " << bytes
              << " bytes to the modem: call " << static_cast<int>(c.seconds + 0.5)
              << " s, most page data queued: modem buffer " << most << " bytes, port buffer " << c.portMaxQueued
              << " bytes, " << xoffs << " XOFFs\n";
    RecordProperty("call_seconds", static_cast<int>(c.seconds + 0.5));
    RecordProperty("modem_buffer_max", static_cast<int>(most));
    RecordProperty("port_buffer_max", c.portMaxQueued);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SoftModemPacing,
                         ::testing::Values(Speed{2400, true}, Speed{2400, false}, Speed{4800, true}, Speed{4800, false},
                                           Speed{9600, true}, Speed{9600, false}),
                         Name);

// T.30 ends a call that has passed the DIS with DCN: a fine page for a
// machine that takes normal resolution only fails at its DIS, and our DCN
// reaches it before we hang up.
TEST(SoftModemPacingFailure, AFinePageToANormalOnlyReceiverEndsWithOurDcn)
{
    InitFaxEngineUnit();
    testing_fx::TTempDir dir("pacingdcn");
    const std::string fax = dir.File("fine.FXI");
    sendtest::WriteFxi(fax, {LinePage(TextRows(100, 4, 6), pfFine)});
    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start(
        {"--far=fax-receive", "--pace=xon-xoff", "--no-fine", "--time-limit=80", "--rx-file=" + dir.File("rx.tif")}));
    const Call c = SendOneFax(modem, fax, 60);
    EXPECT_EQ(c.finishCode, ecFaxBadMachine);
    EXPECT_EQ(c.errors, std::vector<int>{ecFaxBadMachine});
    EXPECT_FALSE(modem.Saw("FAR-RX DCS")) << "nothing negotiated";
    EXPECT_TRUE(modem.Saw("FAR-RX DCN")) << "the far end got our DCN";
}
