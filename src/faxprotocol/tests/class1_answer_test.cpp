// The receive side of Class 1 against a real T.30 sender: spandsp's fax
// terminal calls through spandsp's T.31 modem (in process, virtual time); we
// answer with our CSI and DIS, read its TSI and DCS, judge its training check
// and answer CFR or FTT.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <spandsp.h>
}

#include "faxprotocol/class1.h"
#include "faxprotocol/modem.h"
#include "faxprotocol/tests/class1caller.h"
#include "faxprotocol/tests/tiffpage.h"
#include "faxprotocol/tests/t31loop.h"
#include "testing/util/tempdir.h"

namespace {

struct AnswerRig : Class1Caller {
    AnswerRig() : Class1Caller(0, "OUR CSI 7"), use(clock)
    {
        WritePage(folder + "/tx.tif");
        modem = std::make_shared<T31LoopPort>(clock, true, folder + "/tx.tif");
        port = RegisterPort(modem);
        session.Fax->Port = port;
    }
    ~AnswerRig() { UnregisterPort(port); }
    VirtualClock clock;
    ScopedClock use;
    testing_fx::TTempDir tmp{"class1answer"};
    std::string folder = tmp.Path();
    std::shared_ptr<T31LoopPort> modem;
};

} // namespace

// With ftts FTT answers the sender falls back step by step through the V.17
// and V.29 rates; our DCS decoding names each modulation the modem must
// receive with.
class Class1AnswerFallback : public ::testing::TestWithParam<int> {};

TEST_P(Class1AnswerFallback, SenderAcceptsOurDisAndFallsBackOnFtt)
{
    const int ftts = GetParam();
    const struct {
        int bps;
        const char* modulation;
        int index;
    } steps[] = {{14400, "145", 6}, {12000, "121", 5}, {9600, "97", 4}, {9600, "96", 4}, {7200, "73", 3}};
    AnswerRig r;
    ModemData& m = r.md();
    ASSERT_TRUE(ModemCommand(r.session, "AT+FCLASS=1"));
    QueryClass1Speeds(r.session, false);
    ASSERT_EQ(m.SpeedIndex, 6);

    r.modem->Ring();
    ASSERT_TRUE(AnswerWithDis(r));
    for (int round = 0; round <= ftts; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ReadUpToDcs(r));
        EXPECT_EQ(m.BPS, steps[round].bps);
        EXPECT_EQ(m.SpeedString, steps[round].modulation);
        EXPECT_EQ(m.SpeedIndex, steps[round].index);
        EXPECT_TRUE(m.CallFine);
        EXPECT_FALSE(m.CallWide);

        std::size_t bytes = 0;
        EXPECT_LT(ReceiveTraining(r, bytes), 10);
        EXPECT_GT(bytes, static_cast<std::size_t>(steps[round].bps / 8)); // at least a second of it
        ASSERT_TRUE(SendFinalFrame(r, round < ftts ? fcfFTT : fcfCFR));
    }
    std::string remote = r.session.Fax->RemoteID;
    TrimControls(remote);
    EXPECT_EQ(remote, "FAR END 1");

    // The sender took our CFR: its page comes at the trained speed.
    ASSERT_EQ(SendFrameCommand(r.session, "AT+FRM=" + PageModulation(m.SpeedString)), 0);
    std::string page;
    EXPECT_TRUE(r.ReceiveData(page));
    EXPECT_GT(page.size(), 100u);
    t30_stats_t stats;
    t30_get_transfer_statistics(r.modem->FarEnd(), &stats);
    EXPECT_EQ(stats.bit_rate, steps[ftts].bps);
    EXPECT_GT(r.modem->phaseBResults, 0);
}

INSTANTIATE_TEST_SUITE_P(Ftts, Class1AnswerFallback, ::testing::Range(0, 5));
