#pragma once

// A Class 1 caller for tests against a real far end: it dials, reads the
// answering terminal's frames, sends our TSI, DCS and training check and reads
// the verdict, with the engine's own command, frame and parsing routines.
// The port may be the in-process soft modem on virtual time or the soft
// modem on a pseudo-terminal in real time: every wait reads the current clock.

#include <cstdint>
#include <functional>
#include <string>

#include "faxprotocol/class1.h"
#include "faxprotocol/modem.h"
#include "faxprotocol/tests/fakeport.h"
#include <gtest/gtest.h>

constexpr int64_t kStepMs = 20000; // time allowed for one exchange

struct Class1Caller {
    Class1Caller(int32_t port, const std::string& stationId) : port(port)
    {
        CreateFaxData(session.Fax, stationId, port, &sink);
        CreateModemData(session.Modem);
    }
    ModemData& md() { return *session.Modem; }
    int64_t Now() { return CurrentClock().NowMs(); }

    // The next non-empty reply line, or "" when none came in time.
    std::string WaitLine(int64_t ms = kStepMs)
    {
        const int64_t end = Now() + ms;
        std::string line;
        while (Now() < end) {
            if (ReadReplyLine(session, line)) {
                TrimControls(line);
                if (!line.empty())
                    return line;
            }
            PortPoll(port);
        }
        return {};
    }
    // Waits for one of the final results or CONNECT; true when it was want.
    bool WaitFor(const std::string& want)
    {
        for (;;) {
            const std::string line = WaitLine();
            if (line.empty())
                return false;
            if (LineStartsWithResult(line, want))
                return true;
            if (LineIsOk(line) || LineIsError(line) || LineStartsWithResult(line, "CONNECT") ||
                LineStartsWithResult(line, "NO CARRIER"))
                return false;
        }
    }
    // After CONNECT: collects one frame up to its DLE ETX and parses it; the
    // parser's result, or 1 when no frame came.
    int ReadFrame(bool& retrain)
    {
        if (!WaitFor("CONNECT"))
            return 1;
        md().ReplyLine.clear();
        md().FrameDle = false;
        const int64_t end = Now() + kStepMs;
        for (;;) {
            char c;
            if (PortCharReady(port) && PortGetChar(port, c) == 0) {
                if (CollectFrameByte(md(), static_cast<uint8_t>(c)))
                    break;
            } else if (Now() >= end) {
                return 1;
            } else {
                PortPoll(port);
            }
        }
        bool final = false;
        const int r = ParseHdlcFrame(session, retrain, final);
        md().FinalFrame = final;
        return WaitFor("OK") ? r : 1;
    }

    // After AT+FRM=: the bytes up to DLE ETX (DLEs undoubled); false when
    // none came.
    bool ReceiveData(std::string& data)
    {
        if (!WaitFor("CONNECT"))
            return false;
        const int64_t end = Now() + kStepMs;
        bool dle = false;
        for (;;) {
            char c;
            if (PortCharReady(port) && PortGetChar(port, c) == 0) {
                if (dle) {
                    dle = false;
                    if (c == '\x03')
                        return true;
                    data += c;
                } else if (c == '\x10') {
                    dle = true;
                } else {
                    data += c;
                }
            } else if (Now() >= end) {
                return false;
            } else {
                PortPoll(port);
            }
        }
    }

    int32_t port;
    RecordingSink sink;
    FaxSession session;
};

// Calls the far end and takes its frames up to the DIS; then sends TSI and
// DCS (sendDcs), the training check (sendTcf) at the speed of that DCS, and
// reads the far end's answer.  The FCF of that answer (X bit cleared), or -1
// when there was none.
inline int CallAndTrain(Class1Caller& r, int index, const std::function<void()>& sendDcs,
                        const std::function<void()>& sendTcf, bool& retrain)
{
    ModemData& m = r.md();
    EXPECT_TRUE(ModemCommand(r.session, "AT+FCLASS=1"));
    QueryClass1Speeds(r.session, true);
    EXPECT_EQ(m.SpeedIndex, 6);
    m.DesiredBPS = static_cast<uint16_t>(SpeedRow(index).Bps);
    m.ResolutionChar = '1';
    r.session.Pages.PageHeaderImage[4] = 1; // fine pages

    // Dial; the answering terminal sends its identification frames.
    EXPECT_EQ(SendCommand(r.session, "ATD5551234"), 0);
    for (int frames = 0;; ++frames) {
        if (frames == 5 || r.ReadFrame(retrain) != 0)
            return -1;
        if ((m.LastFcf & 0xFE) == fcfRxDIS)
            break;
        if (m.FinalFrame || SendFrhCommand(r.session) != 0)
            return -1;
    }

    if (SendFthCommand(r.session) != 0 || !r.WaitFor("CONNECT"))
        return -1;
    SendTsiFrame(r.session);
    if (!r.WaitFor("CONNECT"))
        return -1;
    sendDcs();
    if (!r.WaitFor("OK"))
        return -1;

    if (SendCommand(r.session, "AT+FTS=8") != 0 || !r.WaitFor("OK"))
        return -1;
    if (SendFrameCommand(r.session, "AT+FTM=" + m.SpeedString) != 0 || !r.WaitFor("CONNECT"))
        return -1;
    sendTcf();
    if (!r.WaitFor("OK"))
        return -1;

    if (SendFrhCommand(r.session) != 0)
        return -1;
    m.CfrSeen = false;
    const int result = r.ReadFrame(retrain);
    if (result == 1)
        return -1;
    return m.LastFcf & 0xFE;
}

inline void HangUp(Class1Caller& r)
{
    ASSERT_EQ(SendFthCommand(r.session), 0);
    ASSERT_TRUE(r.WaitFor("CONNECT"));
    SendCommandFrame(r.session, fcfDCN);
    EXPECT_TRUE(r.WaitFor("OK"));
}

// The receive side: answers a ring with our CSI and DIS.  False when a step
// failed.
inline bool AnswerWithDis(Class1Caller& r)
{
    if (r.WaitLine() != "RING" || SendCommand(r.session, "ATA") != 0 || !r.WaitFor("CONNECT"))
        return false;
    SendCsiFrame(r.session);
    if (!r.WaitFor("CONNECT"))
        return false;
    SendCapabilityFrame(r.session, true);
    return r.WaitFor("OK");
}

// Reads frames (TSI, ...) up to the sender's DCS; false when none came.
inline bool ReadUpToDcs(Class1Caller& r)
{
    bool retrain = false;
    for (int frames = 0; frames < 4; ++frames) {
        if (SendFrhCommand(r.session) != 0 || r.ReadFrame(retrain) != 0)
            return false;
        if ((r.md().LastFcf & 0xFE) == fcfRxDCS)
            return true;
    }
    return false;
}

// Receives the training check at the DCS's modulation and judges it by the
// 10 % rule; the share of non-zero bytes in percent, or -1 when none came.
inline int ReceiveTraining(Class1Caller& r, std::size_t& bytes)
{
    std::string tcf;
    if (SendFrameCommand(r.session, "AT+FRM=" + r.md().SpeedString) != 0 || !r.ReceiveData(tcf) || tcf.empty())
        return -1;
    r.WaitLine(); // NO CARRIER
    std::size_t nonZero = 0;
    for (char c : tcf)
        nonZero += c != 0;
    bytes = tcf.size();
    return static_cast<int>(nonZero * 100 / tcf.size());
}

// Sends one final command frame (CFR, FTT, ...); false when the modem did not take it.
inline bool SendFinalFrame(Class1Caller& r, uint8_t fcf)
{
    if (SendFthCommand(r.session) != 0 || !r.WaitFor("CONNECT"))
        return false;
    SendCommandFrame(r.session, fcf);
    return r.WaitFor("OK");
}

// A page after the training: white lines and the end-of-page code at the
// given modulation, then EOP; the FCF of the far end's answer (X bit
// cleared), or -1 when there was none.
inline std::string WhitePage(int lines)
{
    // Fill, EOL, white make-up 1728, white 0: 32 bits a line, in transmission order.
    std::string bits;
    for (int i = 0; i < lines; ++i)
        bits += "000"
                "000000000001"
                "010011011"
                "00110101";
    for (int i = 0; i < 6; ++i)
        bits += "000000000001";
    while (bits.size() % 8)
        bits += '0';
    std::string bytes;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned b = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (bits[i + k] == '1')
                b |= 1u << k; // the first bit sent is the lowest
        bytes += static_cast<char>(b);
    }
    return bytes;
}

inline int SendPageAndEop(Class1Caller& r, const std::string& modulation)
{
    if (SendFrameCommand(r.session, "AT+FTM=" + modulation) != 0 || !r.WaitFor("CONNECT"))
        return -1;
    const std::string page = WhitePage(200);
    PortPutBlock(r.port, page.data(), page.size());
    EndFrame(r.session);
    if (!r.WaitFor("OK") || SendFthCommand(r.session) != 0 || !r.WaitFor("CONNECT"))
        return -1;
    SendCommandFrame(r.session, fcfEOP);
    if (!r.WaitFor("OK") || SendFrhCommand(r.session) != 0)
        return -1;
    bool retrain = false;
    if (r.ReadFrame(retrain) != 0)
        return -1;
    return r.md().LastFcf & 0xFE;
}
