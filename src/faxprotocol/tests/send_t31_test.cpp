// The send machine against a real T.30 receiver on virtual time: spandsp's
// T.31 modem joined to spandsp's fax terminal, which answers our call and
// stores what it gets in a TIFF.  The in-process port has no dispatcher, so
// the test plays it: data events while input waits, the armed status
// triggers (the port's buffer is always free and drained), the timers at
// their due times.

#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/base/fxerrors.h"
#include "faximage/textreader.h"
#include "faxprotocol/tests/sendfake.h"
#include "faxprotocol/tests/t31loop.h"
#include "testing/util/tempdir.h"

namespace {

// The overrides only record what the session arms; nothing fires from inside them. Dispatch then
// hands SendMachine one event per call, so the machine can arm or cancel timers and triggers while
// it handles an event, and the next call sees the result.
class DispatchingT31 : public T31LoopPort {
public:
    using T31LoopPort::T31LoopPort;
    int ArmTimer(int32_t handle, int32_t ticks, bool active) override
    {
        // The map holds the absolute due time on the virtual clock, so arming a handle again
        // replaces its earlier due time.
        if (active)
            timers[handle] = CurrentClock().NowMs() + TicksToMs(ticks);
        else
            timers.erase(handle);
        return 0;
    }
    int ArmStatusTrigger(int32_t handle, int, bool active) override
    {
        if (active)
            status[handle] = true;
        else
            status.erase(handle);
        return 0;
    }
    // Delivers what is due; true when something was.
    bool Dispatch(int32_t port)
    {
        // The port number travels in the high word: port 2 gives 0x00020000.
        const uint32_t data = static_cast<uint32_t>(port) << 16;
        // Input goes first, then status, then timers. A modem reply that is already waiting is
        // therefore handled before a timeout that falls due at the same moment.
        if (CharReady()) {
            SendMachine(0, PortMsgDataAvail, 0, data);
            return true;
        }
        if (!status.empty()) {
            const int32_t h = status.begin()->first;
            // A trigger fires once per arming. It is removed before the call because the machine
            // may arm the same handle again while handling it, and a later erase would lose that.
            status.erase(status.begin());
            SendMachine(0, PortMsgStatus, h, data);
            return true;
        }
        const int64_t now = CurrentClock().NowMs();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            // Among several overdue timers the lowest handle goes first, not the earliest due
            // time.
            if (it->second <= now) {
                const int32_t h = it->first;
                // The erase invalidates the iterator, so the handle is copied beforehand and the
                // loop is left straight after the call.
                timers.erase(it);
                SendMachine(0, PortMsgTimer, h, data);
                return true;
            }
        }
        return false;
    }
    std::map<int32_t, int64_t> timers;
    std::map<int32_t, bool> status;
};

// Reads the glyph height from the font itself, so the expected page heights follow the font file
// instead of a fixed number.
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

class SendAgainstT30 : public ::testing::TestWithParam<int> {};

TEST_P(SendAgainstT30, TwoPagesReceivedAtTheChosenSpeed)
{
    const int bps = GetParam();
    VirtualClock clock;
    ScopedClock use(clock);
    InitFaxEngineUnit();
    const testing_fx::TTempDir tmp("sendt31");
    const std::string folder = tmp.Path();
    const std::string rx = folder + "/rx.tif", fax = folder + "/two.FXI";
    // The pages differ in length, 40 and 25 rows, so a lost, repeated or swapped page shows in the
    // stored heights.
    sendtest::WriteFxi(fax, {sendtest::PatternPage(40, 1, pfFine), sendtest::PatternPage(25, 2, pfFine)});

    auto modem = std::make_shared<DispatchingT31>(clock, false, rx);
    const int32_t port = RegisterPort(modem);
    sendtest::FaxListSink sink;
    // The sink hands this fax out on the first request for one; the next request finds the list
    // empty.
    sink.faxes.push_back({"5550199", fax, ""});
    std::unique_ptr<SendSession> s;
    ASSERT_EQ(CreateSendSession(s, "OUR SENDER", port, &sink), 0);
    s->Fax->FaxClass = fcClass1;
    s->Modem->DesiredBPS = static_cast<uint16_t>(bps);
    SetSessionHeaderLine(*s, "$P/$N $I");
    StartSendSession(*s);
    ASSERT_TRUE(s->Fax->Running);
    // The limit is virtual time, three minutes for the whole call, so a stalled session fails the
    // test instead of hanging it.
    const int64_t limit = clock.NowMs() + 180000;
    while (s->Fax->Running && clock.NowMs() < limit) {
        // The port is polled only when no event is due, so everything pending is handled first.
        if (!modem->Dispatch(port))
            PortPoll(port);
    }
    EXPECT_FALSE(s->Fax->Running);
    // The far end may still be closing the call when our session stops. Its result stays negative
    // until it reports one, so the port is polled for up to five more virtual seconds.
    for (const int64_t end = clock.NowMs() + 5000; clock.NowMs() < end && modem->phaseEResult < 0;)
        PortPoll(port);

    // FinishCode gives 12345 when no finish notice came, so zero also proves that the session
    // reported its end.
    EXPECT_EQ(sink.FinishCode(), 0);
    EXPECT_EQ(sink.Codes(FXM_ERROR), std::vector<int>{});
    EXPECT_EQ(sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendOk}));
    EXPECT_EQ(modem->phaseEResult, T30_ERR_OK);
    t30_stats_t stats;
    t30_get_transfer_statistics(modem->FarEnd(), &stats);
    EXPECT_EQ(stats.pages_rx, 2);
    // An equal rate shows that training did not fall back to a lower speed.
    EXPECT_EQ(stats.bit_rate, bps);
    EXPECT_EQ(stats.bad_rows, 0);
    std::string ident = t30_get_rx_ident(modem->FarEnd());
    TrimControls(ident); // the id field as we send it ends in blanks for spandsp
    EXPECT_EQ(ident, "OUR SENDER");

    // The stored pages: fine, 8 blank rows, the header rows, the file's rows.
    TIFF* t = TIFFOpen(rx.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> heights;
    // TIFFOpen has already read the first directory, so its height is taken before moving on.
    do {
        uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        heights.push_back(h);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    const uint32_t header = static_cast<uint32_t>(FontRows(16, true));
    // With a header of 16 rows, for example, the heights would be 64 and 49.
    EXPECT_EQ(heights, (std::vector<uint32_t>{8 + header + 40, 8 + header + 25}));

    DisposeSendSession(s);
    UnregisterPort(port);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SendAgainstT30, ::testing::Values(14400, 12000, 9600, 7200, 4800, 2400));

// A receiver without fine resolution: its DIS says so and the fine fax is
// not sent.
TEST(SendAgainstT30Refusals, AFinePageToANormalOnlyReceiver)
{
    VirtualClock clock;
    ScopedClock use(clock);
    InitFaxEngineUnit();
    const testing_fx::TTempDir tmp("sendt31");
    const std::string folder = tmp.Path();
    const std::string rx = folder + "/rx.tif", fax = folder + "/fine.FXI";
    sendtest::WriteFxi(fax, {sendtest::PatternPage(10, 1, pfFine)});
    auto modem = std::make_shared<DispatchingT31>(clock, false, rx);
    // Set before the call starts, because the far end announces its resolutions in the DIS it
    // sends on answering.
    t30_set_supported_resolutions(modem->FarEnd(), T30_SUPPORT_STANDARD_RESOLUTION);
    const int32_t port = RegisterPort(modem);
    sendtest::FaxListSink sink;
    sink.faxes.push_back({"5550199", fax, ""});
    std::unique_ptr<SendSession> s;
    ASSERT_EQ(CreateSendSession(s, "OUR SENDER", port, &sink), 0);
    s->Fax->FaxClass = fcClass1;
    StartSendSession(*s);
    const int64_t limit = clock.NowMs() + 120000;
    while (s->Fax->Running && clock.NowMs() < limit) {
        if (!modem->Dispatch(port))
            PortPoll(port);
    }
    EXPECT_EQ(sink.FinishCode(), ecFaxBadMachine);
    // The same code arrives twice, as the error notice and as the finish code, and the log closes
    // with a failure entry.
    EXPECT_EQ(sink.Codes(FXM_ERROR), std::vector<int>{ecFaxBadMachine});
    EXPECT_EQ(sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
    t30_stats_t stats;
    t30_get_transfer_statistics(modem->FarEnd(), &stats);
    EXPECT_EQ(stats.pages_rx, 0);
    // The session was created on this port, so it goes before the port is unregistered.
    DisposeSendSession(s);
    UnregisterPort(port);
}
