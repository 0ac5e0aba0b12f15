// Our Class 1 frames against a real T.30 peer: spandsp's fax terminal on the
// far side of spandsp's T.31 soft modem, on virtual time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <spandsp.h>
}

#include "faxprotocol/class1.h"
#include "faxprotocol/modem.h"
#include "faxprotocol/tests/class1caller.h"
#include "faxprotocol/tests/fakeport.h"
#include "faxprotocol/tests/t31loop.h"
#include "testing/util/tempdir.h"

namespace {

// The caller on the in-process line.
struct PeerRig : Class1Caller {
    explicit PeerRig(const std::string& stationId) : Class1Caller(0, stationId), use(clock)
    {
        modem = std::make_shared<T31LoopPort>(clock, false, folder + "/rx.tif");
        port = RegisterPort(modem);
        session.Fax->Port = port;
    }
    ~PeerRig() { UnregisterPort(port); }

    VirtualClock clock;
    ScopedClock use;
    testing_fx::TTempDir tmp{"class1peer"};
    std::string folder = tmp.Path();
    std::shared_ptr<T31LoopPort> modem;
};

} // namespace

TEST(Class1Peer, ModemProbesOnTheSoftModem)
{
    PeerRig r("PROBE");
    bool c1 = false, c2 = true, c20 = true;
    ASSERT_TRUE(QueryFaxClasses(r.session, c1, c2, true, c20)); // the built-in init string is accepted
    EXPECT_TRUE(c1);
    EXPECT_FALSE(c2);
    EXPECT_FALSE(c20);
    QueryClass1Speeds(r.session, true);
    EXPECT_EQ(r.md().SpeedIndex, 6);
    EXPECT_EQ(r.md().ModemSpeeds, (std::array<bool, kSpeedCount>{true, true, true, true, true, true}));
    QueryClass1Speeds(r.session, false);
    EXPECT_EQ(r.md().SpeedIndex, 6);
    SetModemInitString(r.session, "e0v1q0");
    EXPECT_TRUE(ModemCommand(r.session, r.md().ModemInit));
}

class Class1PeerSpeeds : public ::testing::TestWithParam<int> {};

TEST_P(Class1PeerSpeeds, FarEndAcceptsOurDcsAndTraining)
{
    const int index = GetParam();
    const Class1Speed& speed = SpeedRow(index);
    const std::string ourId = "+49 30 555 0" + std::to_string(index);
    PeerRig r(ourId);
    ModemData& m = r.md();
    bool retrain = true;
    const int verdict = CallAndTrain(
        r, index, [&] { SendCapabilityFrame(r.session, false); }, [&] { SendTrainingCheck(r.session); }, retrain);

    // What we read from the far end's DIS.
    std::string remoteId = r.session.Fax->RemoteID;
    EXPECT_EQ(remoteId.size(), 20u);
    TrimControls(remoteId);
    EXPECT_EQ(remoteId, "FAR END 1");
    EXPECT_EQ(m.RemoteSpeeds, (std::array<bool, kSpeedCount>{true, true, true, true, true, true}));
    EXPECT_TRUE(m.RemoteFine);
    EXPECT_EQ(m.SpeedIndex, index);
    EXPECT_EQ(m.BPS, speed.Bps);
    EXPECT_EQ(m.SpeedString, speed.Modulation);

    // The far end's verdict.
    EXPECT_EQ(verdict, fcfRxCFR) << "the far end did not confirm the training";
    EXPECT_TRUE(m.CfrSeen);
    EXPECT_FALSE(retrain);

    // What the far end decoded from our frames (it keeps the blanks that fill
    // the identifier up to 20 characters).
    t30_state_t* far = r.modem->FarEnd();
    EXPECT_EQ(std::string(t30_get_rx_ident(far)), PadRight(ourId, ' ', 20));
    t30_stats_t stats;
    t30_get_transfer_statistics(far, &stats);
    EXPECT_EQ(stats.bit_rate, speed.Bps);
    EXPECT_EQ(stats.error_correcting_mode, 0);
    EXPECT_GT(r.modem->phaseBResults, 0);

    HangUp(r);
}

INSTANTIATE_TEST_SUITE_P(EverySpeed, Class1PeerSpeeds, ::testing::Range(1, kSpeedCount + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(SpeedRow(info.param).Bps);
                         });

TEST_P(Class1PeerSpeeds, FarEndConfirmsAPageAtThePageModulation)
{
    const int index = GetParam();
    PeerRig r("PAGE " + std::to_string(index));
    bool retrain = true;
    ASSERT_EQ(
        CallAndTrain(
            r, index, [&] { SendCapabilityFrame(r.session, false); }, [&] { SendTrainingCheck(r.session); }, retrain),
        fcfRxCFR);
    EXPECT_EQ(SendPageAndEop(r, PageModulation(r.md().SpeedString)), fcfRxMCF);
    HangUp(r);
}

TEST(Class1Peer, AV17PageWithTheLongTrainingIsNotConfirmed)
{
    PeerRig r("LONG TRAIN");
    bool retrain = true;
    ASSERT_EQ(CallAndTrain(
                  r, 6, [&] { SendCapabilityFrame(r.session, false); }, [&] { SendTrainingCheck(r.session); }, retrain),
              fcfRxCFR);
    EXPECT_EQ(SendPageAndEop(r, r.md().SpeedString), fcfRxRTN);
}

// The far end is a real judge: a training check full of ones fails, and a
// DCS with a data-rate pattern T.30 does not define is not confirmed.
TEST(Class1Peer, FarEndRejectsABadTrainingCheck)
{
    PeerRig r("BAD TCF");
    bool retrain = false;
    const int verdict = CallAndTrain(
        r, 4, [&] { SendCapabilityFrame(r.session, false); },
        [&] {
            const std::string ones(1728, '\xFF');
            PortPutBlock(r.port, ones.data(), ones.size());
            EndFrame(r.session);
        },
        retrain);
    EXPECT_EQ(verdict, fcfRxFTT);
    EXPECT_TRUE(retrain);
    EXPECT_FALSE(r.md().CfrSeen);
}

TEST(Class1Peer, FarEndRefusesAnUndefinedRatePattern)
{
    PeerRig r("BAD DCS");
    ModemData& m = r.md();
    ASSERT_TRUE(ModemCommand(r.session, "AT+FCLASS=1"));
    QueryClass1Speeds(r.session, true);
    m.DesiredBPS = 12000;
    ASSERT_EQ(SendCommand(r.session, "ATD5551234"), 0);
    bool retrain = false;
    for (int frames = 0; (m.LastFcf & 0xFE) != fcfRxDIS; ++frames) {
        ASSERT_LT(frames, 5);
        if (frames > 0) {
            ASSERT_EQ(SendFrhCommand(r.session), 0);
        }
        ASSERT_EQ(r.ReadFrame(retrain), 0);
    }
    ASSERT_EQ(SendFthCommand(r.session), 0);
    ASSERT_TRUE(r.WaitFor("CONNECT"));
    SendTsiFrame(r.session);
    ASSERT_TRUE(r.WaitFor("CONNECT"));
    // 0x10 alone (bit 13) names no data signalling rate in a DCS.
    StartFrame(r.session, true);
    for (uint8_t b : {fcfDCS, uint8_t(0x00), uint8_t(0x52), uint8_t(0x88), uint8_t(0x00)})
        PutFrameByte(r.session, b);
    EndFrame(r.session);
    ASSERT_TRUE(r.WaitFor("OK"));
    ASSERT_EQ(SendFrhCommand(r.session), 0);
    // The far end does not take the call on: no confirmation ever comes.
    const int result = r.ReadFrame(retrain);
    EXPECT_FALSE(result == 0 && (m.LastFcf & 0xFE) == fcfRxCFR);
    EXPECT_FALSE(m.CfrSeen);
    EXPECT_STREQ(t30_get_rx_ident(r.modem->FarEnd()), "BAD DCS             ");
}
