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

    int32_t port;
    RecordingSink sink;
    FaxSession session;
};

// Calls the far end and takes its frames up to the DIS; then sends TSI and
// DCS (sendDcs), the training check (sendTcf) at the speed of that DCS, and
// reads the far end's answer.  The FCF of that answer (X bit cleared), or -1
// when there was none.
inline int CallAndTrain(Class1Caller& r, int index, const std::function<void()>& sendDcs, const std::function<void()>& sendTcf,
                 bool& retrain)
{
    ModemData& m = r.md();
    EXPECT_TRUE(ModemCommand(r.session, "AT+FCLASS=1"));
    QueryClass1Speeds(r.session, true);
    EXPECT_EQ(m.SpeedIndex, 6);
    m.DesiredBPS = static_cast<uint16_t>(SpeedRow(index).Bps);
    m.ResolutionChar = '1';
    m.PageHeaderImage[4] = 1; // fine pages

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

