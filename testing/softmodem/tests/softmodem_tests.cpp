// The soft modem as the serial layer sees it: a real, independent Class 1
// modem on a pseudo-terminal.  These run in real time; keep them few and short.
#include "testing/softmodem/softmodemclient.h"

#include "platform/serial/comport.h"
#include "platform/serial/termiosport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

bool IsFinal(const std::string& line)
{
    for (const char* f : {"OK", "ERROR", "CONNECT", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"})
        if (line == f)
            return true;
    return false;
}

// Sends cmd + CR and gathers the reply lines up to a final result.
// An empty cmd sends nothing and only reads.
std::vector<std::string> Command(int32_t port, const std::string& cmd, int timeoutMs = 5000)
{
    if (!cmd.empty())
        PortPutString(port, (cmd + "\r").c_str());
    std::vector<std::string> lines;
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        char c;
        if (PortGetChar(port, c) != 0) {
            PortPoll(port);
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (!line.empty()) {
                lines.push_back(line);
                if (IsFinal(line))
                    return lines;
                line.clear();
            }
        } else {
            line += c;
        }
    }
    lines.push_back("(time-out)");
    return lines;
}

class SoftModemTest : public ::testing::Test {
protected:
    void Open(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(modem.Start(args)) << SoftModemProcess::BinaryPath();
        SerialPortOptions o;
        o.HardwareFlow = false;
        std::string text;
        port = OpenSerialPort(modem.Pty(), o, &text);
        ASSERT_GT(port, 0) << text;
    }
    void TearDown() override
    {
        if (port > 0)
            CloseSerialPort(port);
        modem.Stop();
    }
    SoftModemProcess modem;
    int32_t port = 0;
};

} // namespace

TEST_F(SoftModemTest, AnswersTheQueriesOfAClassOneModem)
{
    Open({"--far=none", "--time-limit=30"});
    EXPECT_EQ(Command(port, "AT").back(), "OK");
    EXPECT_EQ(Command(port, "ATE0").back(), "OK");
    auto classes = Command(port, "AT+FCLASS=?");
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0], "0,1,1.0");
    EXPECT_EQ(classes[1], "OK");
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "OK");
    auto speeds = Command(port, "AT+FTM=?");
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_NE(speeds[0].find("145"), std::string::npos) << speeds[0];
    EXPECT_NE(speeds[0].find("24"), std::string::npos) << speeds[0];
    EXPECT_EQ(Command(port, "AT+FCLASS=2").back(), "ERROR");
}

TEST_F(SoftModemTest, DialsTheFarEndConnectsAndHangsUp)
{
    Open({"--far=fax-receive", "--rx-file=/dev/null", "--time-limit=40"});
    EXPECT_EQ(Command(port, "ATE0").back(), "OK");
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "OK");
    // The answering fax terminal sends its DIS on V.21: the modem reports CONNECT
    // once it hears the flags.
    EXPECT_EQ(Command(port, "ATDT5551234", 15000).back(), "CONNECT");
    EXPECT_FALSE(modem.WaitFor("DIAL 5551234", 1000).empty());
    EXPECT_FALSE(modem.WaitFor("CONNECTED", 1000).empty());
    EXPECT_FALSE(modem.WaitFor("FAR-TX DIS", 5000).empty());
    // The first frame follows (CSI, with its FCS, ended by DLE ETX), then OK.
    auto frame = Command(port, "", 5000);
    EXPECT_EQ(frame.back(), "OK");
    EXPECT_EQ(Command(port, "ATH").back(), "OK");
    EXPECT_FALSE(modem.WaitFor("ONHOOK", 2000).empty());
}

TEST_F(SoftModemTest, ABusyLineAnswersBusy)
{
    Open({"--far=fax-receive", "--busy", "--time-limit=20"});
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "OK");
    EXPECT_EQ(Command(port, "ATDT1", 5000).back(), "BUSY");
    EXPECT_FALSE(modem.WaitFor("FAULT busy", 2000).empty());
}

TEST_F(SoftModemTest, RingsAnIdleDteAndConnectsWhenItAnswers)
{
    Open({"--far=fax-send", "--tx-file=/nonexistent.tif", "--ring-idle-ms=200", "--time-limit=20"});
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "OK");
    auto ring = Command(port, "", 5000); // no command: the modem speaks first
    EXPECT_EQ(ring.front(), "RING");
    EXPECT_EQ(Command(port, "ATA", 10000).back(), "CONNECT");
    EXPECT_FALSE(modem.WaitFor("CONNECTED", 1000).empty());
}

TEST_F(SoftModemTest, TwoModemsCallEachOther)
{
    Open({"--far=t31", "--time-limit=30"});
    ASSERT_FALSE(modem.PeerPty().empty());
    SerialPortOptions o;
    o.HardwareFlow = false;
    int32_t peer = OpenSerialPort(modem.PeerPty(), o);
    ASSERT_GT(peer, 0);
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "OK");
    EXPECT_EQ(Command(peer, "AT+FCLASS=1").back(), "OK");
    PortPutString(port, "ATDT2\r");
    EXPECT_EQ(Command(peer, "", 5000).front(), "RING");
    EXPECT_EQ(Command(peer, "ATA", 10000).back(), "CONNECT"); // the answerer may send its DIS
    EXPECT_EQ(Command(port, "", 10000).back(), "CONNECT");    // the caller hears its flags
    CloseSerialPort(peer);
}
