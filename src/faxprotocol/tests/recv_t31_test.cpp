// The receive machine against a real T.30 sender on virtual time: spandsp's
// fax terminal calls through spandsp's T.31 modem and sends a two-page TIFF;
// the machine answers, trains, takes both pages and confirms them.  The
// in-process port has no dispatcher, so the test hands the machine its data
// events itself.

#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "faxprotocol/tests/recvrig.h"
#include "faxprotocol/tests/t31loop.h"
#include "testing/util/tempdir.h"
#include "testing/image/tiffpages.h"

using namespace recvtest;

namespace {

} // namespace

class ReceiveAgainstT30 : public ::testing::TestWithParam<int> {};

TEST_P(ReceiveAgainstT30, TwoPagesConfirmedAndStored)
{
    const int bps = GetParam();
    VirtualClock clock;
    ScopedClock use(clock);
    const testing_fx::TTempDir tmp("recvt31");
    const std::string folder = tmp.Path();
    const std::string tx = folder + "/tx.tif", fax = folder + "/rx.FXI";
    InitFaxEngineUnit();
    const std::vector<std::vector<Row>> pages = {PageRows(50, 5), PageRows(30, 6)};
    ASSERT_TRUE(testing_fx::WriteFaxTiff(tx, pages));

    auto modem = std::make_shared<T31LoopPort>(clock, true, tx);
    const int32_t port = RegisterPort(modem);
    RecordingSink sink;
    sink.replies[FXM_ACCEPT] = {true, 1, ""};
    sink.replies[FXM_FAXNAME] = {true, 0, fax};
    std::unique_ptr<ReceiveSession> s;
    ASSERT_EQ(CreateReceiveSession(s, "OUR T31", port, &sink), 0);
    s->Fax->FaxClass = fcClass1;
    s->Modem->DesiredBPS = static_cast<uint16_t>(bps);
    s->OneFax = true;
    StartReceiveSession(*s);
    ASSERT_TRUE(s->Fax->Running);
    modem->Ring();
    const int64_t limit = clock.NowMs() + 120000;
    while (s->Fax->Running && clock.NowMs() < limit) {
        PortPoll(port);
        while (s->Fax->Running && PortCharReady(port))
            ReceiveMachine(0, PortMsgDataAvail, 0, static_cast<uint32_t>(port) << 16);
    }
    EXPECT_FALSE(s->Fax->Running);
    // The far end reports the end of its call once its DCN has gone out.
    for (const int64_t end = clock.NowMs() + 5000; clock.NowMs() < end && modem->phaseEResult < 0;)
        PortPoll(port);
    std::vector<int32_t> errors, logs;
    for (const auto& n : sink.notices) {
        if (n.msg == FXM_ERROR)
            errors.push_back(NoticeErrorCode(n.wParam));
        if (n.msg == FXM_LOG)
            logs.push_back(n.wParam);
    }
    EXPECT_EQ(errors, std::vector<int32_t>{});
    EXPECT_EQ(logs, (std::vector<int32_t>{lcReceiveStart, lcReceiveOk}));

    // The sender's own account: both pages went, at the speed we offered.
    EXPECT_EQ(modem->phaseEResult, T30_ERR_OK);
    t30_stats_t stats;
    t30_get_transfer_statistics(modem->FarEnd(), &stats);
    EXPECT_EQ(stats.pages_tx, 2);
    EXPECT_EQ(stats.bit_rate, bps);

    const FxiFileHeader h = ReadHeader(fax);
    EXPECT_EQ(h.PageCount, 2);
    EXPECT_EQ(h.StationId, "FAR END 1");
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        const auto& want = pages[static_cast<size_t>(p - 1)];
        EXPECT_EQ(ReadPageHeader(fax, static_cast<unsigned>(p)).Flags, pfFine);
        const std::vector<Row> ours = DecodeWithUnpacker(fax, p);
        ASSERT_GE(ours.size(), want.size());
        EXPECT_EQ(std::vector<Row>(ours.begin(), ours.begin() + static_cast<long>(want.size())), want);
        EXPECT_EQ(DecodeWithLibtiff(fax, p, static_cast<int>(want.size())), want);
    }
    DisposeReceiveSession(s);
    UnregisterPort(port);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ReceiveAgainstT30, ::testing::Values(14400, 9600, 4800));
