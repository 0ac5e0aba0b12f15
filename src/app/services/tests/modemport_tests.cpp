/*
 * Checks the modem helpers against scripted modems attached to port numbers: rate conversion, the
 * AT prefix, commands that wait for OK, and the texts shown when a port will not open. A test
 * attaches a modem or a failure to a number first and then opens that port. Elapsed time is
 * measured to show that a wait ends at the answer or at its limit. The last test uses a real port
 * object and an INI file.
 */
#include "app/services/modemport.h"
#include "testing/app/modemfixture.h"

#include "platform/base/fxerrors.h"
#include "platform/serial/comnumbers.h"
#include "platform/serial/comport.h"
#include "platform/serial/fxcomport.h"
#include "platform/serial/termiosport.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

TEST(RateList, BothWaysAndOutsideTheList)
{
    const int rates[] = {2400, 4800, 7200, 9600, 12000, 14400};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(RateIndexToBps(i), rates[i]);
        EXPECT_EQ(BpsToRateIndex(rates[i]), i);
    }
    // An index outside the list falls back to 9600, and an unknown rate to index 3, which is 9600
    // as well.
    for (int index : {-1, 6, 100})
        EXPECT_EQ(RateIndexToBps(index), 9600) << index;
    for (int bps : {19200, 0, -2400, 2401, 33600})
        EXPECT_EQ(BpsToRateIndex(bps), 3) << bps;
}

// The search ignores case and looks at the whole command: "&FaT" contains "aT" at its end and
// stays as it is. In "A T" the letters are apart, so it becomes "ATA T".
TEST(AtRule, PrefixOnlyWhereNoAtStandsAnywhere)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&F", "AT&F"},   {"S0=0", "ATS0=0"}, {"at&f", "at&f"}, {"ATZ", "ATZ"},
        {"&FaT", "&FaT"}, {"Z", "ATZ"},       {"", "AT"},       {"A T", "ATA T"},
    };
    for (const auto& c : cases) {
        std::string command = c.in;
        AddAtPrefix(command);
        EXPECT_EQ(command, c.out) << c.in;
    }
}

TEST_F(ModemPortTest, ProbeAndResetWaitTheirTicksForOk)
{
    auto modem = ModemOn(2);
    OpenOn(2);
    modem.AddReply("AT", "OK", 200);
    int64_t t0 = NowMs();
    EXPECT_TRUE(ProbeModem(port));
    EXPECT_EQ(modem.Output(), "AT\r");
    // The OK comes after 200 ms; returning before 400 shows that the probe does not sit out its
    // full limit.
    EXPECT_LT(NowMs() - t0, 400);

    // A modem that answers later than 18 ticks (about 1 s) is no modem to the probe.
    auto late = ModemOn(3);
    late.AddReply("AT", "OK", 1100);
    // The port is closed before its number changes, and the same object then talks to the next
    // modem.
    port.SetOpen(false);
    OpenOn(3);
    t0 = NowMs();
    EXPECT_FALSE(ProbeModem(port));
    // 18 ticks come to 18 * 1000 * 92 / 1675, about 989 ms, so the answer at 1100 ms is too late.
    // The 36 ticks of the reset are about 1977 ms, between the 1500 and 2100 used below.
    EXPECT_NEAR(double(NowMs() - t0), 18 * 1000.0 * 92 / 1675, 60);
    EXPECT_EQ(late.Commands(), std::vector<std::string>{"AT"});

    // The reset waits 36 ticks (about 2 s): an OK after 1.5 s counts, after 2.1 s not.
    modem.AddReply("AT&F", "OK", 1500);
    port.SetOpen(false);
    OpenOn(2);
    EXPECT_TRUE(ResetModemToFactory(port));
    EXPECT_EQ(modem.Commands().back(), "AT&F");
    auto slow = ModemOn(4);
    slow.AddReply("AT&F", "OK", 2100);
    port.SetOpen(false);
    OpenOn(4);
    t0 = NowMs();
    EXPECT_FALSE(ResetModemToFactory(port));
    EXPECT_NEAR(double(NowMs() - t0), 36 * 1000.0 * 92 / 1675, 60);

    // Letter case of the answer does not matter; an ERROR is no OK.
    port.SetOpen(false);
    OpenOn(2);
    modem.AddReply("ATI3", "ok");
    std::string cmd = "I3";
    EXPECT_TRUE(SendModemString(port, cmd));
    EXPECT_EQ(cmd, "ATI3");
    modem.AddReply("ATX9", "ERROR");
    cmd = "X9";
    EXPECT_FALSE(SendModemString(port, cmd));
}

TEST_F(ModemPortTest, SendModemStringChangesTheCallersCommand)
{
    auto modem = ModemOn(1);
    // One pattern answers both commands below, including the lower-case one.
    modem.AddReply("AT*", "OK");
    OpenOn(1);
    std::string reset = "&F";
    EXPECT_TRUE(SendModemString(port, reset));
    EXPECT_EQ(reset, "AT&F");
    std::string typed = "at&f1 e0";
    EXPECT_TRUE(SendModemString(port, typed));
    EXPECT_EQ(typed, "at&f1 e0");
    // What the user typed goes out in its own letter case, and each command ends in a single CR.
    EXPECT_EQ(modem.Output(), "AT&F\rat&f1 e0\r");
}

TEST_F(ModemPortTest, ClosedOrLostPortsGiveFalseAndNeverRaise)
{
    // The port gets a number but is never opened.
    port.SetComNumber(4);
    std::string cmd = "&F";
    EXPECT_FALSE(ProbeModem(port));
    EXPECT_FALSE(ResetModemToFactory(port));
    EXPECT_FALSE(SendModemString(port, cmd));
    // The prefix is added before the port is tried, so the caller's string changes even when
    // sending fails.
    EXPECT_EQ(cmd, "AT&F");
}

TEST_F(ModemPortTest, OpenFailuresBecomeTheUsersText)
{
    const std::string unable = "Unable to open the specified communications port ( Com";
    const std::string inUse = "The communications port is in use ( Com 5 )\r\rPlease make sure that all communication "
                              "programs (internet, AOL, etc) are closed, and then try again.";
    const std::string dialout =
        "You may not open /dev/ttyUSB1: add your user to the \"dialout\" group and log in again.";
    // A hardware failure reads as "in use", just like a port already open. For a bad id, a detail
    // text goes on a line of its own after a CR, and without one the message ends at the bracket.
    // Other codes add the text from ErrorText.
    struct {
        int code;
        std::string text;
        std::string expected;
    } cases[] = {
        {ecAlreadyOpen, "", inUse},
        {ecHardware, "held by another program", inUse},
        {ecBadId, "", unable + "5 )"},
        {ecBadId, dialout, unable + "5 )\r" + dialout},
        {ecNoHandles, "", unable + "5 )\rError message: " + ErrorText(ecNoHandles)},
    };
    for (const auto& c : cases) {
        FailureOn(5, c.code, c.text);
        port.SetComNumber(5);
        // Old text in the message must be replaced, not added to.
        std::string message = "left over";
        EXPECT_FALSE(OpenComPort(port, message)) << c.code;
        EXPECT_EQ(message, c.expected) << c.code;
        EXPECT_FALSE(port.Open());
    }
    // Without this, the last case could match with nothing after its colon.
    ASSERT_FALSE(ErrorText(ecNoHandles).empty());

    // A code without a text of its own, and a failure that is no port error.
    FailureOn(5, -7777);
    ASSERT_TRUE(ErrorText(-7777).empty());
    std::string message;
    EXPECT_FALSE(OpenComPort(port, message));
    EXPECT_EQ(message, unable + "5 )\rError message: Unknown error");
    ThrowOn(5);
    EXPECT_FALSE(OpenComPort(port, message));
    // This wording differs from the others: no space before the bracket and none between Com and
    // the number.
    EXPECT_EQ(message, "Unable to open the specified communications port( Com5 )\rError message: device table damaged");

    // No port chosen at all.
    port.SetComNumber(0);
    EXPECT_FALSE(OpenComPort(port, message));
    // rfind with position 0 tests for a prefix; the wording after the colon is left open.
    EXPECT_EQ(message.rfind(unable + "0 )\rError message: ", 0), 0u) << message;

    // Success clears the message.
    ModemOn(5);
    port.SetComNumber(5);
    message = "left over";
    EXPECT_TRUE(OpenComPort(port, message));
    EXPECT_EQ(message, "");
    EXPECT_TRUE(port.Open());
}

TEST(OpenComPortOnDevices, AMissingComThreeIsNamed)
{
    const testing_fx::TTempDir folder("modemport");
    const std::string home = folder.Path();
    const testing_fx::TScopedDataHome dataHome(home);
    // Maps Com3 to a path inside the new, empty folder, so the device cannot exist on any machine.
    // The temporary stream closes the file before the port looks for it.
    std::ofstream(home + "/MRV.INI") << "[Ports]\r\nCom3=" << home << "/no-such-tty\r\n";
    {
        TFxComPort port;
        port.SetComNumber(3);
        std::string message;
        EXPECT_FALSE(OpenComPort(port, message));
        EXPECT_EQ(message, "Unable to open the specified communications port ( Com3 )");
        // Closing a port whose opening failed must not raise.
        port.SetOpen(false);
    }
}
