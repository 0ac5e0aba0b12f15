#pragma once

// A receive session on the scripted modem, on virtual time: the modem answers
// the engine's commands from a call script (each step a command and the bytes
// it brings, with their delays); commands the script does not expect next
// are answered OK, as a modem does to its set-up commands.  Received pages
// are checked with the program's decoder and with libtiff.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "faximage/fxiformat.h"
#include "faximage/unpacker.h"
#include "faxprotocol/class1.h"
#include "faxprotocol/receive/recvmachine.h"
#include "faxprotocol/tests/fakeport.h"
#include "testing/image/fxitiff.h"
#include "testing/util/tempdir.h"
#include "testing/image/decoderows.h"

namespace recvtest {

using testing_fx::Row;

inline std::string L(const std::string& line)
{
    return "\r\n" + line + "\r\n";
}

inline std::string Stuff(const std::string& data)
{
    std::string out;
    for (char c : data) {
        out += c;
        if (c == '\x10')
            out += c;
    }
    return out;
}

// A frame as a T.31 modem hands it on: address, control, FCF, FIF, FCS, DLEs
// doubled, DLE ETX.
inline std::string Frame(uint8_t fcf, const std::vector<uint8_t>& fif, bool final = true)
{
    std::vector<uint8_t> f = {0xFF, static_cast<uint8_t>(final ? 0x13 : 0x03), fcf};
    f.insert(f.end(), fif.begin(), fif.end());
    const uint16_t fcs = HdlcFcs(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(fcs & 0xFF));
    f.push_back(static_cast<uint8_t>(fcs >> 8));
    return Stuff(std::string(f.begin(), f.end())) + "\x10\x03";
}

inline std::vector<uint8_t> IdField(const std::string& id)
{
    const std::string f = StationIdField(id);
    return {f.begin(), f.end()};
}

// The frames a caller sends after our DIS, each after its own "AT+FRH=3":
// its TSI, and a DCS (fine; 9600 V.29 unless rate says otherwise).
inline std::string Tsi(const std::string& id)
{
    return L("CONNECT") + Frame(0x43, IdField(id), false) + L("OK");
}
inline std::string Dcs(uint8_t rate = 0x04)
{
    return L("CONNECT") + Frame(0x83, {0x00, static_cast<uint8_t>(0x42 | rate), 0x00}) + L("OK");
}
inline std::string PostPage(uint8_t fcf)
{
    return L("CONNECT") + Frame(fcf, {}) + L("OK");
}

// Rows of a test page: a different stripe on every line.
inline std::vector<Row> PageRows(int n, int seed)
{
    std::vector<Row> rows;
    for (int y = 0; y < n; ++y) {
        Row r(216, 0);
        r[(y * 7 + seed * 13) % 216] = 0xF0;
        r[(y * 3 + seed) % 216] |= 0x0F;
        rows.push_back(r);
    }
    return rows;
}
inline std::string PageData(int n, int seed)
{
    const std::vector<uint8_t> mh = testing_fx::EncodeRowsPlain(PageRows(n, seed), 1728);
    return {mh.begin(), mh.end()};
}
inline std::string Reversed(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(ReverseBits(static_cast<uint8_t>(c)));
    return s;
}

struct Chunk {
    int64_t DelayMs;
    std::string Bytes;
};
struct Step {
    std::string Command; // as in a fake-modem rule: a trailing '*' matches any rest
    std::vector<Chunk> Replies;
};

inline bool Matches(const std::string& pattern, const std::string& line)
{
    if (!pattern.empty() && pattern.back() == '*')
        return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == line;
}

struct RecvRig {
    explicit RecvRig(TFaxClass cls, const std::string& stationId = "OUR ID 1")
        : use(clock), modem(std::make_shared<LoggingModem>(clock)), port(RegisterPort(modem))
    {
        EXPECT_EQ(CreateReceiveSession(s, stationId, port, &sink), 0);
        s->Fax->FaxClass = cls;
        s->Modem->Initialised = true;
        s->Fax->DestinationDir = folder;
        sink.replies[FXM_ACCEPT] = {true, 1, ""};
        modem->OnCommand = [this](FakeModemPort& m, const std::string& line) {
            // Frame bytes we sent in a transmit mode stay in the fake's line
            // until the next CR: the command is the last "AT" of the line.
            std::string cmd = line;
            const std::size_t ff = cmd.rfind('\xff');
            if (ff != std::string::npos) {
                const std::size_t at = cmd.find("AT", ff);
                cmd.erase(0, at == std::string::npos ? cmd.size() : at);
            }
            commands.push_back(cmd);
            if (next < script.size() && Matches(script[next].Command, cmd)) {
                for (const Chunk& c : script[next].Replies)
                    m.SendToDte(c.Bytes, c.DelayMs);
                ++next;
            } else {
                m.SendToDte(L("OK"), 10);
            }
            return true;
        };
    }
    ~RecvRig()
    {
        if (s && s->Fax->Running)
            EndSession(*s);
        DisposeReceiveSession(s);
        UnregisterPort(port);
    }
    void Add(std::string command, std::vector<Chunk> replies)
    {
        script.push_back({std::move(command), std::move(replies)});
    }
    void Start() { StartReceiveSession(*s); }
    // Starts the session and runs its set-up until it waits for rings.
    void StartWaiting()
    {
        Start();
        EXPECT_TRUE(RunUntilState(RcvWaitRing));
    }
    // Runs until the script is used up and the machine waits for rings again
    // (or the session ended), at most maxMs of virtual time.
    bool RunCall(int64_t maxMs = 120000)
    {
        return modem->RunUntil(
            [&] {
                return !s->Fax->Running ||
                       (next == script.size() && s->ReceiveState == RcvWaitRing && modem->CharReady() == false);
            },
            maxMs);
    }
    bool RunUntilState(uint8_t state, int64_t maxMs = 60000)
    {
        return modem->RunUntil([&] { return s->ReceiveState == state || !s->Fax->Running; }, maxMs);
    }
    void Ring(int64_t delayMs = 0) { modem->SendLineToDte("RING", delayMs); }

    std::vector<int32_t> Notices(uint16_t msg) const
    {
        std::vector<int32_t> v;
        for (const auto& n : sink.notices)
            if (n.msg == msg)
                v.push_back(msg == FXM_ERROR || msg == FXM_FINISH ? NoticeErrorCode(n.wParam) : n.wParam);
        return v;
    }
    std::string File(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/FAX%04d.FXI", n);
        return folder + name;
    }

    VirtualClock clock;
    ScopedClock use;
    std::shared_ptr<LoggingModem> modem;
    int32_t port;
    RecordingSink sink;
    std::unique_ptr<ReceiveSession> s;
    testing_fx::TTempDir tmp{"recvtest"};
    std::string folder = tmp.Path();
    std::vector<Step> script;
    std::size_t next = 0;
    std::vector<std::string> commands;
};

// The rows of page n of a received file, by the program's decoder.
inline std::vector<Row> DecodeWithUnpacker(const std::string& path, int page)
{
    // A normal-resolution page comes with every line twice.
    const testing_fx::TDecodedPage d = testing_fx::DecodeFxiRows(path, page, 216, true);
    EXPECT_EQ(d.Result, 0);
    if (d.Fine)
        return d.Rows;
    std::vector<Row> once;
    for (std::size_t i = 0; i < d.Rows.size(); i += 2)
        once.push_back(d.Rows[i]);
    return once;
}

inline std::vector<Row> DecodeWithLibtiff(const std::string& path, int page, int rows)
{
    std::vector<uint8_t> stream;
    int width = 0;
    EXPECT_TRUE(testing_fx::ReadFxiPageStream(path, static_cast<unsigned>(page), stream, &width));
    std::vector<Row> out;
    std::string error;
    EXPECT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, width, rows, out, &error)) << error;
    return out;
}

inline FxiFileHeader ReadHeader(const std::string& path)
{
    FxiPageReader r;
    EXPECT_EQ(r.Open(path), 0) << path;
    return r.Header();
}

inline FxiPageHeader ReadPageHeader(const std::string& path, unsigned page)
{
    FxiPageReader r;
    FxiPageHeader h;
    EXPECT_EQ(r.Open(path), 0);
    EXPECT_EQ(r.SeekPage(page, &h), 0);
    return h;
}

} // namespace recvtest
