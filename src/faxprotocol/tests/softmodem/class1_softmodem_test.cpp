// The engine's probes and Class 1 frames through the termios port and the
// soft modem on a pseudo-terminal: spandsp's T.31 modem joined in real time to
// spandsp's T.30 fax terminal.  Real time: few tests, each a short call.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "faxprotocol/class1.h"
#include "faxprotocol/modem.h"
#include "faxprotocol/tests/class1caller.h"
#include "faxprotocol/tests/tiffpage.h"
#include "platform/serial/termiosport.h"
#include "testing/softmodem/softmodemclient.h"
#include "testing/util/tempdir.h"

namespace {

// Fixture for the tests below. Open has to run first in each test: it starts the modem process and
// opens its terminal, and it leaves port above 0 on success, which is what TearDown tests before
// closing.
class SoftModemClass1 : public ::testing::Test {
protected:
    void Open(std::vector<std::string> args)
    {
        tmp = std::make_unique<testing_fx::TTempDir>("class1soft");
        folder = tmp->Path();
        args.push_back("--rx-file=" + folder + "/rx.tif");
        // Start has to succeed before Pty() is used below, since the terminal opened there belongs
        // to the running modem.
        ASSERT_TRUE(modem.Start(args)) << SoftModemProcess::BinaryPath();
        SerialPortOptions o;
        o.HardwareFlow = false;
        std::string text;
        port = OpenSerialPort(modem.Pty(), o, &text);
        ASSERT_GT(port, 0) << text;
    }
    // The port is closed first, then the modem is stopped, and the folder goes last because the
    // modem's rx.tif lies in it.
    void TearDown() override
    {
        if (port > 0)
            CloseSerialPort(port);
        modem.Stop();
        tmp.reset();
    }
    SoftModemProcess modem;
    int32_t port = 0;
    std::unique_ptr<testing_fx::TTempDir> tmp;
    std::string folder;
};

} // namespace

TEST_F(SoftModemClass1, ProbesFindClassOneAndItsFastestSpeed)
{
    Open({"--far=none", "--time-limit=60"});
    Class1Caller c(port, "PROBE");
    // Each flag starts as the opposite of the expected answer, so a probe that leaves one
    // untouched fails the test.
    bool c1 = false, c2 = true, c20 = true;
    ASSERT_TRUE(QueryFaxClasses(c.session, c1, c2, true, c20)); // the built-in init string is accepted
    EXPECT_TRUE(c1);
    EXPECT_FALSE(c2);
    EXPECT_FALSE(c20);
    EXPECT_EQ(DetectFaxClass(c.session, fcDetect), fcClass1);
    QueryClass1Speeds(c.session, true);
    EXPECT_EQ(c.md().SpeedIndex, 6);
    EXPECT_TRUE(c.md().ModemSpeeds[5]);
    QueryClass1Speeds(c.session, false);
    EXPECT_EQ(c.md().SpeedIndex, 6);
    SetModemInitString(c.session, "e0v1q0");
    EXPECT_TRUE(ModemCommand(c.session, c.md().ModemInit)); // a user's init string
    // The counterpart to the accepted init string: a class the modem does not offer has to come
    // back as false.
    EXPECT_FALSE(ModemCommand(c.session, "AT+FCLASS=9"));
}

class SoftModemClass1Speeds : public SoftModemClass1, public ::testing::WithParamInterface<int> {};

// Runs one whole outgoing call per speed: dial and train, check what both ends saw of the
// negotiation, send a page, hang up, then read the far end's summary.
TEST_P(SoftModemClass1Speeds, FarEndConfirmsOurDcsAndTraining)
{
    const int index = GetParam();
    const Class1Speed& speed = SpeedRow(index);
    Open({"--far=fax-receive", "--time-limit=100", "--ident=SOFT FAR END"});
    Class1Caller c(port, "+49 30 555 1" + std::to_string(index));
    // Starts true so that the check below proves CallAndTrain cleared it.
    bool retrain = true;
    const int verdict = CallAndTrain(
        c, index, [&] { SendCapabilityFrame(c.session, false); }, [&] { SendTrainingCheck(c.session); }, retrain);
    EXPECT_EQ(verdict, fcfRxCFR) << "the far end did not confirm the training";
    EXPECT_FALSE(retrain);
    EXPECT_EQ(c.md().BPS, speed.Bps);
    // TrimControls changes its argument, so it works on a copy and the session keeps the
    // identifier as received.
    std::string remote = c.session.Fax->RemoteID;
    TrimControls(remote);
    EXPECT_EQ(remote, "SOFT FAR END");
    EXPECT_TRUE(modem.Saw("FAR-RX TSI"));
    EXPECT_TRUE(modem.Saw("FAR-RX DCS"));
    EXPECT_TRUE(modem.Saw("FAR-TX CFR"));

    // A page at the page modulation of the speed is confirmed.
    EXPECT_EQ(SendPageAndEop(c, PageModulation(c.md().SpeedString)), fcfRxMCF);
    HangUp(c);
    const std::string end = modem.WaitFor("PHASE-E", 15000);
    EXPECT_NE(end.find("pages=1"), std::string::npos) << end;
    EXPECT_NE(end.find("speed=" + std::to_string(speed.Bps)), std::string::npos) << end;
}

// Range leaves out its end, so the indices run from 1 to kSpeedCount. GoogleTest needs unique
// names, so no two speed rows may share a Bps value.
INSTANTIATE_TEST_SUITE_P(EverySpeed, SoftModemClass1Speeds, ::testing::Range(1, kSpeedCount + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(SpeedRow(info.param).Bps);
                         });

// Takes the answering side by hand: send our DIS, read up to the sender's DCS, take the training,
// confirm with CFR, then receive page data. Each step needs the one before it, hence the ASSERTs.
TEST_F(SoftModemClass1, AnswersASenderWithOurCsiAndDis)
{
    // The page needs a folder of its own: it must exist before Open passes its path to the modem,
    // and the fixture's folder is only created inside Open.
    const testing_fx::TTempDir pageDir("class1soft-page");
    const std::string page = pageDir.File("page.tif");
    WritePage(page);
    Open({"--far=fax-send", "--tx-file=" + page, "--time-limit=60", "--ident=SOFT SENDER"});
    Class1Caller c(port, "OUR CSI");
    ModemData& m = c.md();
    ASSERT_TRUE(ModemCommand(c.session, "AT+FCLASS=1"));
    QueryClass1Speeds(c.session, false);
    ASSERT_EQ(m.SpeedIndex, 6);

    ASSERT_TRUE(AnswerWithDis(c));
    ASSERT_TRUE(ReadUpToDcs(c));
    std::string remote = c.session.Fax->RemoteID;
    TrimControls(remote);
    EXPECT_EQ(remote, "SOFT SENDER");
    EXPECT_EQ(m.BPS, 14400);
    EXPECT_EQ(m.SpeedString, "145");
    std::size_t bytes = 0;
    EXPECT_LT(ReceiveTraining(c, bytes), 10);
    ASSERT_TRUE(SendFinalFrame(c, fcfCFR));

    // The sender took our CFR: its page follows at the page modulation.
    ASSERT_EQ(SendFrameCommand(c.session, "AT+FRM=" + PageModulation(m.SpeedString)), 0);
    std::string data;
    EXPECT_TRUE(c.ReceiveData(data));
    // Only a lower bound: the test shows that page data flows and does not decode the page.
    EXPECT_GT(data.size(), 100u);
    EXPECT_TRUE(modem.Saw("FAR-RX CSI"));
    EXPECT_TRUE(modem.Saw("FAR-RX DIS"));
    EXPECT_TRUE(modem.Saw("FAR-RX CFR"));
    std::remove(page.c_str());
}
