// The receive machine through the termios port and the soft modem on a
// pseudo-terminal, in real time: spandsp's T.30 terminal calls and sends a
// two-page TIFF; both pages of our fax file must decode to the TIFF's rows.
// One short call.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "faximage/fxiformat.h"
#include "faximage/unpacker.h"
#include "faxprotocol/receive/recvmachine.h"
#include "platform/serial/termiosport.h"
#include "testing/image/fxitiff.h"
#include "faxprotocol/tests/softmodem/waitingsink.h"
#include "testing/softmodem/softmodemclient.h"
#include "testing/util/tempdir.h"
#include "testing/image/tiffpages.h"
#include "testing/image/decoderows.h"

namespace {

using testing_fx::Row;

class WaitingSink final : public WaitingSinkBase {
public:
    std::string name;

protected:
    // Runs the receiving side's decisions: 1 to the accept notice takes the call, and the name
    // notice is answered with the path the fax is to be stored under. Other notices get a plain 0.
    NoticeReply Answer(FaxSession&, uint16_t msg, int32_t) override
    {
        if (msg == FXM_ACCEPT)
            return {true, 1, {}};
        if (msg == FXM_FAXNAME)
            return {true, 0, name};
        return {true, 0, {}};
    }
};

// Builds rows of 216 bytes, or 1728 pixels, that differ from one another, so a lost, repeated or
// shifted row shows up. With seed 1, row 0 has 0xFF in byte 17 and 0x3C in byte 1; row 4 has them
// in bytes 37 and 5.
std::vector<Row> PageRows(int rows, int seed)
{
    std::vector<Row> out;
    for (int y = 0; y < rows; ++y) {
        Row r(216, 0);
        r[static_cast<size_t>((y * 5 + seed * 17) % 216)] = 0xFF;
        // ORed in because both marks can fall on one byte: with seed 1, row 50 gives 51 for each,
        // and the byte stays 0xFF.
        r[static_cast<size_t>((y + seed) % 216)] |= 0x3C;
        out.push_back(r);
    }
    return out;
}

// Pages count from 1. The checks do not stop the test, so the rows come back even after a failed
// decode and the caller's comparison still runs.
std::vector<Row> DecodeWithUnpacker(const std::string& path, int page)
{
    const testing_fx::TDecodedPage d = testing_fx::DecodeFxiRows(path, page, 216);
    EXPECT_EQ(d.Result, 0);
    EXPECT_TRUE(d.Fine);
    return d.Rows;
}

} // namespace

TEST(SoftModemReceive, TwoPagesFromTheFarEndsTiff)
{
    const testing_fx::TTempDir tmp("recvsoft");
    const std::string folder = tmp.Path();
    const std::string tx = folder + "/tx.tif";
    const std::string fax = folder + "/in.FXI";
    InitFaxEngineUnit();
    // Different lengths and seeds make swapped or merged pages visible.
    const std::vector<std::vector<Row>> pages = {PageRows(60, 1), PageRows(45, 2)};
    ASSERT_TRUE(testing_fx::WriteFaxTiff(tx, pages));

    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start({"--far=fax-send", "--time-limit=58", "--ident=SOFT SENDER", "--tx-file=" + tx}))
        << SoftModemProcess::BinaryPath();
    SerialPortOptions o;
    o.HardwareFlow = false;
    std::string text;
    const int32_t port = OpenSerialPort(modem.Pty(), o, &text);
    ASSERT_GT(port, 0) << text;

    WaitingSink sink;
    // Set before the session starts, since Answer hands it out during the call.
    sink.name = fax;
    std::unique_ptr<ReceiveSession> session;
    ASSERT_EQ(CreateReceiveSession(session, "Morvane Rx", port, &sink), 0);
    session->Fax->FaxClass = fcClass1;
    session->Modem->DesiredBPS = 14400;
    // Matches the count of two RING lines checked after the call.
    session->Modem->AnswerOnRing = 2;
    session->OneFax = true;
    StartReceiveSession(*session);
    const bool finished = sink.WaitFinished(50);
    EXPECT_TRUE(finished) << "the session did not end in time";
    // Once our side has finished, the far end gets ample time to report; after a failure a short
    // wait is enough to pick up a line for the message.
    const std::string end = modem.WaitFor("PHASE-E", finished ? 10000 : 1000);
    // A session that is still running is told to cancel before its port is closed.
    if (!finished)
        RequestCancel(*session);
    CloseSerialPort(port);
    session.reset();

    EXPECT_EQ(sink.finishCode, 0);
    EXPECT_EQ(sink.Errors(), std::vector<int>{});
    EXPECT_EQ(sink.Logs(), (std::vector<int>{lcReceiveStart, lcReceiveOk}));
    EXPECT_NE(end.find("pages=2"), std::string::npos) << end;
    EXPECT_NE(end.find("speed=14400"), std::string::npos) << end;
    EXPECT_EQ(modem.Lines().size() > 0, true);
    int rings = 0;
    // rfind with position 0 tests for a prefix only, and the comparison adds 1 or 0.
    for (const std::string& l : modem.Lines())
        rings += l.rfind("RING", 0) == 0;
    EXPECT_EQ(rings, 2);

    FxiPageReader r;
    ASSERT_EQ(r.Open(fax), 0);
    EXPECT_EQ(r.Header().PageCount, 2);
    EXPECT_EQ(r.Header().StationId, "SOFT SENDER");
    r.Close();
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        const auto& want = pages[static_cast<size_t>(p - 1)];
        const std::vector<Row> ours = DecodeWithUnpacker(fax, p);
        // Our file may hold more rows than were sent; only the rows of the original are compared.
        ASSERT_GE(ours.size(), want.size());
        for (std::size_t y = 0; y < want.size(); ++y)
            ASSERT_EQ(ours[y], want[y]) << "row " << y;
        std::vector<uint8_t> stream;
        int width = 0;
        // A second opinion on the same page: the raw stream goes through libtiff's decoder, so a
        // mistake shared by our coder and our unpacker cannot cancel out.
        ASSERT_TRUE(testing_fx::ReadFxiPageStream(fax, static_cast<unsigned>(p), stream, &width));
        std::vector<Row> lib;
        std::string error;
        ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, width, static_cast<int>(want.size()), lib, &error))
            << error;
        EXPECT_EQ(lib, want);
    }
}
