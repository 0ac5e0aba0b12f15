// The soft modem as the serial layer sees it: a real, independent Class 1
// modem on a pseudo-terminal.  These run in real time; keep them few and short.
#include "testing/softmodem/softmodemclient.h"

#include "platform/serial/comport.h"
#include "platform/serial/termiosport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

namespace {

// Everything the modem sends until the text `end` has come (or the time is up).
std::string ReadUntil(int32_t port, const std::string& end, int timeoutMs)
{
    std::string got;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < stop && got.find(end) == std::string::npos) {
        char c;
        if (PortGetChar(port, c) == 0)
            got += c;
        else
            PortPoll(port);
    }
    return got;
}

} // namespace

// --far-max-bps=2400: the far end's DIS reaches the DTE offering the V.27 ter
// fall-back rate alone, its frame check sequence made to match.  --pace=
// xon-xoff: the modem takes the DTE's bytes at once into a bounded buffer and
// sends XOFF when it is half full; a DTE that sends on loses what does not
// fit, one that obeys loses nothing.
TEST_F(SoftModemTest, AFarEndAt2400AndAModemThatPacesItsDteWithXonXoff)
{
    // The DTE that sends on is idle from its last byte until the XON: it is
    // no stalled DTE.
    Open({"--far=fax-receive", "--rx-file=/dev/null", "--far-max-bps=2400", "--pace=xon-xoff", "--tx-buffer=4096",
          "--dte-stall-ms=30000", "--time-limit=60"});
    EXPECT_EQ(Command(port, "ATE0").back(), "OK");
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "OK");
    EXPECT_EQ(Command(port, "ATDT5551234", 15000).back(), "CONNECT");
    std::string frame = ReadUntil(port, "\r\nOK\r\n", 5000); // the CSI
    PortPutString(port, "AT+FRH=3\r");
    frame = ReadUntil(port, "\r\nOK\r\n", 8000); // the DIS
    const std::size_t at = frame.find("\xff\x13\x80");
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> dis;
    for (std::size_t i = at; i < frame.size() && !(frame[i] == '\x10' && frame[i + 1] == '\x03'); ++i) {
        if (frame[i] == '\x10')
            ++i;
        dis.push_back(static_cast<uint8_t>(frame[i]));
    }
    ASSERT_GE(dis.size(), 7u);
    EXPECT_EQ(dis[4] & 0x3C, 0) << "bits 11-14: V.27 ter fall-back, 2400 bit/s";
    uint16_t crc = 0xFFFF;
    for (uint8_t b : dis) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    EXPECT_EQ(crc, 0xF0B8) << "the frame check sequence still checks";

    // 8000 bytes at 4800 bit/s into the modem's 4096-byte buffer; paced, our
    // port keeps to 19200 baud, a little faster than the line.
    const std::string data(4000, '\x5A');
    for (const bool obey : {false, true}) {
        SCOPED_TRACE(obey ? "obeys the XOFF" : "sends on");
        if (obey) {
            ASSERT_EQ(PortXonXoffOn(port, 0, 0, xoObeyRemote), 0);
        }
        EXPECT_EQ(Command(port, "AT+FTM=48", 5000).back(), "CONNECT");
        for (int i = 0; i < 2; ++i) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (PortOutFree(port) < static_cast<int>(data.size()) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(PortPutBlock(port, data.data(), data.size()), 0);
        }
        std::string reply;
        if (!obey) {
            // The data's end must not be lost as well: it goes once the modem says XON.
            reply = ReadUntil(port, "\x11", 20000);
            EXPECT_NE(reply.find('\x13'), std::string::npos) << "the XOFF";
        }
        ASSERT_EQ(PortPutString(port, "\x10\x03"), 0);
        reply += ReadUntil(port, "OK\r\n", 20000);
        EXPECT_NE(reply.find("OK"), std::string::npos);
        EXPECT_EQ(reply.find('\x13') != std::string::npos, !obey) << "the XOFF is data only without the pacing";
        const std::string tx = modem.WaitFor("TX-DATA", 2000);
        long bytes = 0, max = 0, dropped = 0, xoffs = 0;
        ASSERT_EQ(
            std::sscanf(tx.c_str(), "TX-DATA bytes=%ld max=%ld dropped=%ld xoffs=%ld", &bytes, &max, &dropped, &xoffs),
            4)
            << tx;
        EXPECT_GE(xoffs, 1);
        EXPECT_LE(max, 4096);
        EXPECT_EQ(bytes, 8000 + 2);
        if (obey) {
            EXPECT_EQ(dropped, 0);
            PortXonXoffOff(port);
        } else {
            EXPECT_GT(dropped, 0);
        }
    }
}
