/*
 * Checks the Class 1 fax code octet by octet: the frames it sends, the frames it reads, and the
 * speed and scan-time arithmetic behind them. On the send side a test sets up a ModemRig, calls a
 * sender and compares what TakeOutput returns with literal bytes. On the receive side Wire wraps a
 * frame as the modem would, the result goes into ReplyLine, and ParseHdlcFrame must turn it into
 * session state. Where a loop builds its rig inside the body, state left by one table row cannot
 * help the next. The closing tests cover the Class 2 parameter string and the choice of page
 * modulation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/fxerrors.h"
#include "faxprotocol/class1.h"
#include "faxprotocol/tests/fakeport.h"

namespace {

// Appends octet by octet so that the 0x00 octets inside DIS and DCS frames survive; a plain string
// literal would be cut at the first one.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

// A frame as a Class 1 modem hands it on: the frame, its two FCS bytes, every
// DLE doubled, DLE ETX.
std::string Wire(const std::string& frame, bool withFcs = true)
{
    std::string f = frame;
    if (withFcs) {
        // The FCS is taken over the frame before any doubling and goes out low byte first. It is
        // appended ahead of the loop below, so an FCS byte that happens to be 0x10 is doubled too.
        const uint16_t fcs = HdlcFcs(reinterpret_cast<const uint8_t*>(f.data()), f.size());
        f += static_cast<char>(fcs & 0xFF);
        f += static_cast<char>(fcs >> 8);
    }
    std::string w;
    for (char c : f) {
        if (c == '\x10')
            w += '\x10';
        w += c;
    }
    // Added after the doubling loop, because this DLE has to stay single to mark the end of the
    // frame.
    return w + "\x10\x03";
}

// Describes the page to be sent: bit 0 of header byte 4 is fine, bit 1 is wide, so a fine wide
// page stores 3. ResolutionChar is kept in step with bit 0.
void SetPage(FaxSession& s, bool fine, bool wide)
{
    ModemData& m = *s.Modem;
    s.Pages.PageHeaderImage[4] = static_cast<uint8_t>((fine ? 1 : 0) | (wide ? 2 : 0));
    m.ResolutionChar = fine ? '1' : '0';
}

} // namespace

// The expected bytes hold no FCS, since in Class 1 the modem adds it when sending. Identifiers go
// out last character first, with the padding in front: "ABCDE" becomes fifteen blanks and then
// "EDCBA". The control octet is 0x03 for TSI and CSI, which another frame follows, and 0x13 for a
// final frame.
TEST(Class1Frames, BuiltFramesAreByteExact)
{
    struct Case {
        const char* name;
        std::string stationId;
        std::function<void(FaxSession&)> build;
        std::string bytes;
    };
    const std::string fifteen(15, ' ');
    const std::vector<Case> cases = {
        {"TSI", "ABCDE", SendTsiFrame, Bytes({0xFF, 0x03, 0x43}) + fifteen + "EDCBA" + Bytes({0x10, 0x03})},
        {"CSI, empty id", "", SendCsiFrame, Bytes({0xFF, 0x03, 0x40}) + std::string(20, ' ') + Bytes({0x10, 0x03})},
        {"TSI, 20 characters", "12345678901234567890", SendTsiFrame,
         Bytes({0xFF, 0x03, 0x43}) + "09876543210987654321" + Bytes({0x10, 0x03})},
        {"DCN", "", [](FaxSession& s) { SendCommandFrame(s, fcfDCN); }, Bytes({0xFF, 0x13, 0xFB, 0x10, 0x03})},
        {"CFR", "", [](FaxSession& s) { SendCommandFrame(s, fcfCFR); }, Bytes({0xFF, 0x13, 0x84, 0x10, 0x03})},
        {"a data DLE goes doubled", "",
         [](FaxSession& s) {
             // The true argument makes this a final frame, hence FF 13. The single data octet 0x10
             // must come out as 10 10, while the closing 10 03 from EndFrame stays as it is.
             StartFrame(s, true);
             PutFrameByte(s, 0x10);
             EndFrame(s);
         },
         Bytes({0xFF, 0x13, 0x10, 0x10, 0x10, 0x03})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemRig t(c.stationId);
        const int64_t start = t.clock.NowMs();
        c.build(t.session);
        EXPECT_EQ(t.TakeOutput(), c.bytes);
        EXPECT_GE(t.modem->OutputTimes().front() - start, 20); // the pause before a frame
    }
}

// The DIS lists everything we can receive, so its rate bits add up and rows 3 and 4 share 0x4E.
// The DCS names exactly one rate: with the base 0x42, 7200 V.29 adds 0x0C to give 0x4E, but 9600
// V.29 adds 0x04 alone to give 0x46.
TEST(Class1Frames, CapabilityFramesPerSpeed)
{
    // T.30 Table 2, bits 11-14 (octet 2 masks 0x04, 0x08, 0x10, 0x20).
    struct Case {
        int index;
        int dis; // octet 2 of our DIS
        int dcs; // octet 2 of our DCS (fine)
        const char* modulation;
    };
    const Case cases[] = {
        {1, 0x42, 0x42, "24"},  // V.27 ter fall-back / 2400 V.27 ter
        {2, 0x4A, 0x4A, "48"},  // V.27 ter / 4800 V.27 ter
        {3, 0x4E, 0x4E, "72"},  // V.27 ter + V.29 / 7200 V.29
        {4, 0x4E, 0x46, "96"},  // V.27 ter + V.29 / 9600 V.29
        {5, 0x6E, 0x6A, "121"}, // + V.17 / 12000 V.17
        {6, 0x6E, 0x62, "145"}, // + V.17 / 14400 V.17
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ModemRig t;
        t.md().SpeedIndex = static_cast<uint16_t>(c.index);
        SendCapabilityFrame(t.session, true);
        EXPECT_EQ(t.TakeOutput(), Bytes({0xFF, 0x13, 0x80, 0x00, c.dis, 0xF9, 0x00, 0x10, 0x03}));

        // The DCS depends on the page as well as the speed: fine contributes 0x40 to octet 2, and
        // scan code 5 on a page of normal width gives 0x88 in octet 3.
        SetPage(t.session, true, false);
        t.md().CallFine = true;
        t.md().ScanTimeCode = 5;
        SendCapabilityFrame(t.session, false);
        EXPECT_EQ(t.TakeOutput(), Bytes({0xFF, 0x13, 0x83, 0x00, c.dcs, 0x88, 0x00, 0x10, 0x03}));
        // Once the DCS is out, SpeedString must name the modulation it announced, because training
        // and page commands are built from that string.
        EXPECT_EQ(t.md().SpeedString, c.modulation);
    }
}

// Octet 3 is put together from 0x80, the scan time in 0x70, the length in 0x0C and 0x01 for a wide
// page. A DCS can state just one scan time, so codes that differ by resolution are resolved first:
// code 2 means 10 ms for a normal page, giving 0xA8, and 5 ms for a fine one, giving 0x98.
TEST(Class1Frames, DcsOctetThree)
{
    struct Case {
        int scanCode;
        bool fine;
        bool wide;
        // When the receiver offers both 0x04 and 0x08, as in the 0x0C row, the DCS picks 0x08 and
        // drops the other bit.
        uint8_t remoteLength; // bits 19-20 of the DIS
        int octet3;
    };
    const Case cases[] = {
        {5, false, false, 0x08, 0x88}, {0, false, false, 0x08, 0xF8},
        {7, true, false, 0x08, 0xC8},  {2, false, false, 0x08, 0xA8},
        {2, true, false, 0x08, 0x98},  {4, true, false, 0x08, 0xA8},
        {6, false, true, 0x08, 0xC9},  {6, true, true, 0x08, 0x89},
        {5, false, false, 0x00, 0x80}, // an A4-only receiver is not asked for unlimited length
        {5, false, false, 0x04, 0x84}, // A4 and B4
        {5, false, false, 0x0C, 0x88},
    };
    for (const Case& c : cases) {
        ModemRig t;
        t.md().SpeedIndex = 4;
        t.md().ScanTimeCode = static_cast<uint8_t>(c.scanCode);
        t.md().CallFine = c.fine;
        t.md().RemoteLength = c.remoteLength;
        SetPage(t.session, c.fine, c.wide);
        // Index 2 is the third octet, and false asks for the DCS rather than the DIS.
        EXPECT_EQ(CapabilityOctets(t.session, false)[2], c.octet3)
            << c.scanCode << (c.fine ? " fine" : " normal") << (c.wide ? " wide" : "");
    }
}

TEST(Class1Frames, TrainingCheck)
{
    // The length is 0.18 bytes per bit/s, or 1.44 seconds of line time: 9600 gives 1728. The
    // 100000 row would need 18000 bytes and shows the cap at 8192.
    const struct {
        int bps;
        int bytes;
    } cases[] = {{2400, 432}, {4800, 864}, {7200, 1296}, {9600, 1728}, {12000, 2160}, {14400, 2592}, {100000, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(TrainingCheckLength(c.bps), c.bytes) << c.bps;

    ModemRig t;
    t.md().BPS = 9600;
    t.pf().DataBlock.fill(0xAA); // whatever filler was left there
    SendTrainingCheck(t.session);
    EXPECT_EQ(t.TakeOutput(), std::string(1728, '\0') + "\x10\x03");
}

// Covers which frames are taken, which are ignored, and what each leaves behind. An ignored frame
// returns 0 and leaves LastFcf, RemoteID and Status alone, so a caller cannot spot it from the
// result. FTT and RTN ask for a retrain, and DCN ends the call with ecCancelRequested, with or
// without the X bit.
TEST(Class1Parse, Frames)
{
    struct Expect {
        int result = 0;
        bool retrain = false;
        // Follows bit 0x10 of the control octet: 0x13 is final, 0x03 announces another frame.
        bool final = false;
        int lastFcf = -1; // -1: unchanged (the frame was ignored)
        // The identifier is turned back into reading order but not trimmed, so it stays 20
        // characters long; unprintable characters become blanks. Null means that RemoteID must
        // keep its earlier value.
        const char* remoteId = nullptr;
        int status = 0;
        bool cfr = false;
    };
    struct Case {
        const char* name;
        std::string raw;
        Expect e;
    };
    // An identifier field in wire order: read backwards it is "ABC" followed by 17 blanks.
    const std::string abc = std::string(17, ' ') + "CBA";
    // In the "address only" and "no FCF" rows the FCS bytes follow directly, and they must not be
    // mistaken for the missing control octet or FCF.
    const std::vector<Case> cases = {
        {"CSI after garbage",
         "CONNECT\r\n" + Wire(Bytes({0xFF, 0x03, 0x40}) + abc),
         {0, false, false, 0x40, "ABC                 ", fsGotStationID}},
        {"TSI with the X bit",
         Wire(Bytes({0xFF, 0x03, 0x43}) + abc),
         {0, false, false, 0x43, "ABC                 ", fsGotStationID}},
        {"CSI with trailing blanks in its field",
         Wire(Bytes({0xFF, 0x03, 0x40}) + "CBA" + std::string(17, ' ')),
         {0, false, false, 0x40, "                 ABC", fsGotStationID}},
        {"CSI, unprintable characters",
         Wire(Bytes({0xFF, 0x03, 0x40}) + std::string(17, ' ') + "\x07\r\xE9"),
         {0, false, false, 0x40, "                    ", fsGotStationID}},
        {"CSI without an FCS",
         Wire(Bytes({0xFF, 0x03, 0x40}) + abc, false),
         {0, false, false, 0x40, "ABC                 ", fsGotStationID}},
        {"CFR", Wire(Bytes({0xFF, 0x13, 0x84})), {0, false, true, 0x84, nullptr, 0, true}},
        {"FTT", Wire(Bytes({0xFF, 0x13, 0x44})), {0, true, true, 0x44}},
        {"RTN", Wire(Bytes({0xFF, 0x13, 0x4D})), {0, true, true, 0x4D}},
        {"MCF", Wire(Bytes({0xFF, 0x13, 0x8C})), {0, false, true, 0x8C}},
        {"DCN", Wire(Bytes({0xFF, 0x13, 0xFA})), {ecCancelRequested, false, true, 0xFA}},
        {"DCN with the X bit", Wire(Bytes({0xFF, 0x13, 0xFB})), {ecCancelRequested, false, true, 0xFB}},
        {"empty", "", {}},
        {"address only", Wire(Bytes({0xFF})), {}},
        {"no FCF", Wire(Bytes({0xFF, 0x13})), {}},
        {"CSI too short", Wire(Bytes({0xFF, 0x03, 0x40}) + "CBA"), {}},
        {"DIS too short", Wire(Bytes({0xFF, 0x13, 0x80, 0x00, 0x4C})), {}},
        {"no address", Wire(Bytes({0x13, 0x84})), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemRig t;
        // This value and the 0x77 below occur in no row, so a field the parser left alone can be
        // told from one it wrote.
        t.fd().RemoteID = "before";
        t.md().LastFcf = 0x77;
        t.md().ReplyLine = c.raw;
        // Starting from true shows that the parser clears retrain itself, even for a frame it
        // ignores.
        bool retrain = true, final = false;
        EXPECT_EQ(ParseHdlcFrame(t.session, retrain, final), c.e.result);
        EXPECT_EQ(retrain, c.e.retrain);
        // For an ignored frame final is not checked, so callers should not rely on it there.
        if (c.e.lastFcf >= 0) {
            EXPECT_EQ(final, c.e.final);
            EXPECT_EQ(t.md().LastFcf, c.e.lastFcf);
        } else {
            EXPECT_EQ(t.md().LastFcf, 0x77);
        }
        EXPECT_EQ(t.fd().RemoteID, c.e.remoteId ? c.e.remoteId : "before");
        EXPECT_EQ(t.fd().Status, c.e.status);
        EXPECT_EQ(t.fd().StatusChanged, c.e.status != 0);
        EXPECT_EQ(t.md().CfrSeen, c.e.cfr);
        EXPECT_TRUE(t.md().ReplyLine.empty()); // ready for the next reply
    }
}

// The chosen speed is the highest one that the modem has, the peer offers and DesiredBPS allows.
// If none fits, the result is row 1: a V.29-only peer offers 7200 and 9600, so a desired 4800 ends
// at 2400. The page is checked after that, which is why the ecFaxBadMachine rows still expect a
// speed, though Status stays 0.
TEST(Class1Parse, DisChoosesTheSpeedAndChecksThePage)
{
    struct Case {
        const char* name;
        int octet2, octet3;
        int modemTop; // highest speed index the modem offers
        uint16_t desired;
        bool fine, wide;
        int result;
        int speedIndex;
        int bps;
    };
    const Case cases[] = {
        {"V.27 ter + V.29, desired 9600", 0x4C, 0xF9, 6, 9600, false, false, 0, 4, 9600},
        {"V.17 peer, desired 14400", 0x6C, 0xF9, 6, 14400, false, false, 0, 6, 14400},
        {"V.17 peer, desired 12000", 0x6C, 0xF9, 6, 12000, false, false, 0, 5, 12000},
        {"V.17 peer, 9600 modem", 0x6C, 0xF9, 4, 14400, false, false, 0, 4, 9600},
        {"V.27 ter only", 0x48, 0x00, 6, 14400, true, false, 0, 2, 4800},
        {"V.27 ter fall-back only", 0x40, 0x00, 6, 14400, false, false, 0, 1, 2400},
        {"V.29 only, desired 4800", 0x44, 0x00, 6, 4800, false, false, 0, 1, 2400},
        {"fine page to a normal-only peer", 0x08, 0xF9, 6, 9600, true, false, ecFaxBadMachine, 2, 4800},
        {"wide page to a 215 mm peer", 0x4C, 0x70, 6, 9600, false, true, ecFaxBadMachine, 4, 9600},
        {"wide page, 215/255/303 mm peer", 0x4C, 0x72, 6, 9600, false, true, 0, 4, 9600},
        {"wide fine page, 215/255 mm peer", 0x4C, 0x71, 6, 9600, true, true, 0, 4, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemRig t;
        // ModemSpeeds counts from 0 but SpeedIndex from 1, so a modemTop of 4 sets entries 0 to 3,
        // which are speeds 1 to 4.
        for (int i = 0; i < kSpeedCount; ++i)
            t.md().ModemSpeeds[i] = i < c.modemTop;
        t.md().DesiredBPS = c.desired;
        SetPage(t.session, c.fine, c.wide);
        t.md().ReplyLine = Wire(Bytes({0xFF, 0x13, 0x80, 0x00, c.octet2, c.octet3, 0x00}));
        bool retrain = false, final = false;
        EXPECT_EQ(ParseHdlcFrame(t.session, retrain, final), c.result);
        EXPECT_EQ(t.md().SpeedIndex, c.speedIndex);
        EXPECT_EQ(t.md().BPS, c.bps);
        EXPECT_EQ(t.md().LastFcf, 0x80);
        EXPECT_EQ(t.fd().Status, c.result == 0 ? fsGettingParams : 0);
    }
}

TEST(Class1Parse, DisRemoteFields)
{
    // The edge case of a common V.29 receiver: fine, 255 mm, 0 ms.
    ModemRig t;
    t.md().ModemSpeeds.fill(true);
    t.md().DesiredBPS = 9600;
    // Passes octets 2 and 3 straight to the decoder, with true for a DIS. In 0xF9 the scan bits
    // 0x70 mean code 0, so no minimum line length applies.
    DecodeCapabilities(t.session, true, 0x4C, 0xF9);
    EXPECT_EQ(t.md().RemoteSpeeds, (std::array<bool, kSpeedCount>{true, true, true, true, false, false}));
    EXPECT_EQ(t.md().SpeedIndex, 4);
    EXPECT_TRUE(t.md().RemoteFine);
    EXPECT_TRUE(t.md().RemoteWide);
    EXPECT_EQ(t.md().ScanTimeCode, 0);
    EXPECT_EQ(t.md().ScanMinimum, 0);
    EXPECT_EQ(t.md().RemoteLength, 0x08);

    const struct {
        int octet2;
        std::array<bool, kSpeedCount> speeds;
    } patterns[] = {
        {0x00, {true, false, false, false, false, false}}, {0x08, {true, true, false, false, false, false}},
        {0x04, {false, false, true, true, false, false}},  {0x0C, {true, true, true, true, false, false}},
        {0x2C, {true, true, true, true, true, true}},      {0x24, {true, true, false, false, false, false}},
        {0x14, {true, true, false, false, false, false}},  {0x3C, {true, true, false, false, false, false}},
    };
    // The rig is shared on purpose here: each call has to replace all six flags, as when 0x04
    // follows 0x08 and must clear 2400 and 4800. The last two rows and 0x24 expect 2400 and 4800
    // only.
    for (const auto& p : patterns) {
        DecodeCapabilities(t.session, true, static_cast<uint8_t>(p.octet2), 0);
        EXPECT_EQ(t.md().RemoteSpeeds, p.speeds) << p.octet2;
    }
}

// Reading a DCS sets the modulation as well as the rate, since two can share a speed: 0x0E is 7200
// with "72", 0x2E is 7200 with "73". Width is read differently from a DIS: 0x89 is wide but 0x8A
// is not, although a DIS ending in binary 10 counts as wide.
TEST(Class1Parse, DcsSetsTheCall)
{
    struct Case {
        int octet2, octet3;
        int speedIndex, bps;
        const char* modulation;
        bool fine, wide;
        int scanCode;
    };
    const Case cases[] = {
        {0x02, 0x88, 1, 2400, "24", false, false, 5},   {0x4A, 0x88, 2, 4800, "48", true, false, 5},
        {0x0E, 0xF8, 3, 7200, "72", false, false, 0},   {0x46, 0x89, 4, 9600, "96", true, true, 5},
        {0x2A, 0xA8, 5, 12000, "121", false, false, 3}, {0x62, 0x98, 6, 14400, "145", true, false, 1},
        {0x26, 0xC8, 4, 9600, "97", false, false, 7},   {0x2E, 0x8A, 3, 7200, "73", false, false, 5},
        {0x12, 0x88, 1, 2400, "24", false, false, 5},   {0x36, 0x88, 4, 9600, "96", false, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octet2);
        ModemRig t;
        t.md().ReplyLine = Wire(Bytes({0xFF, 0x13, 0x83, 0x00, c.octet2, c.octet3, 0x00}));
        bool retrain = false, final = false;
        EXPECT_EQ(ParseHdlcFrame(t.session, retrain, final), 0);
        EXPECT_EQ(t.md().SpeedIndex, c.speedIndex);
        EXPECT_EQ(t.md().BPS, c.bps);
        EXPECT_EQ(t.md().SpeedString, c.modulation);
        EXPECT_EQ(t.md().CallFine, c.fine);
        EXPECT_EQ(t.md().CallWide, c.wide);
        EXPECT_EQ(t.md().ScanTimeCode, c.scanCode);
        EXPECT_EQ(t.fd().Status, fsGettingParams);
        EXPECT_TRUE(final);
    }
}

TEST(Class1Parse, DoubledDlesAndTheFrameEnd)
{
    // A DCS whose octet 3 is 0x10 (5 ms, 215 mm, A4): the modem doubles it,
    // and a doubled DLE followed by 0x03 is data, not the end of the frame.
    ModemRig t;
    const std::string frame = Bytes({0xFF, 0x13, 0x83, 0x00, 0x46, 0x10, 0x03});
    const std::string raw = Wire(frame);
    std::size_t endAt = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (CollectFrameByte(t.md(), static_cast<uint8_t>(raw[i]))) {
            endAt = i;
            break;
        }
    // endAt starts at 0, so a collector that never reports the end fails here just like one that
    // stops early at the doubled DLE.
    EXPECT_EQ(endAt, raw.size() - 1);
    // The collector stores the bytes still doubled; undoing that and dropping the FCS and the end
    // mark is left to UnwrapHdlcFrame.
    EXPECT_EQ(t.md().ReplyLine, raw);
    EXPECT_EQ(UnwrapHdlcFrame(raw), frame);
    bool retrain = false, final = false;
    // Parses what the collector left in ReplyLine, so both halves of the receive path are tested
    // together. Octet 3 of 0x10 gives scan code 1.
    EXPECT_EQ(ParseHdlcFrame(t.session, retrain, final), 0);
    EXPECT_EQ(t.md().ScanTimeCode, 1);
    EXPECT_EQ(t.md().SpeedIndex, 4);
}

TEST(Class1Timing, ScanTimes)
{
    const struct {
        int bits;
        int code;
    } codes[] = {{0x00, 5}, {0x10, 1}, {0x20, 3}, {0x30, 4}, {0x40, 7}, {0x50, 6}, {0x60, 2}, {0x70, 0}};
    // Setting the remaining bits with 0x8F proves that the lookup uses the 0x70 bits alone.
    for (const auto& c : codes)
        EXPECT_EQ(ScanTimeCodeOf(static_cast<uint8_t>(c.bits | 0x8F)), c.code) << c.bits;

    const struct {
        int code;
        bool fine;
        int bps;
        // Bytes per line are milliseconds times bit/s divided by 8000: 20 ms at 9600 is 24. Code 2
        // halves its time on a fine page, from 10 ms and 12 bytes to 5 ms and 6 bytes.
        int bytes;
    } lines[] = {{5, false, 9600, 24}, {3, false, 14400, 18}, {0, true, 14400, 0}, {2, true, 9600, 6},
                 {2, false, 9600, 12}, {7, true, 2400, 12},   {6, true, 4800, 12}};
    for (const auto& l : lines) {
        ModemRig t;
        t.md().ScanTimeCode = static_cast<uint8_t>(l.code);
        t.md().CallFine = l.fine;
        t.md().BPS = l.bps;
        ScanLineBytes(t.session);
        EXPECT_EQ(t.md().ScanMinimum, l.bytes) << l.code << " " << l.bps;
    }
}

// Moves down to the next speed that both modem and peer have, skipping gaps: from 6, with 12000
// missing in the modem, it lands on 4. When nothing lower is shared it returns false and keeps the
// current speed.
TEST(Class1Timing, StepDownSpeed)
{
    struct Case {
        const char* name;
        int from;
        std::array<bool, kSpeedCount> modem, remote;
        bool result;
        int index, bps;
    };
    const std::array<bool, kSpeedCount> upTo9600 = {true, true, true, true, false, false};
    const std::array<bool, kSpeedCount> all = {true, true, true, true, true, true};
    const Case cases[] = {
        {"9600 to 7200", 4, upTo9600, upTo9600, true, 3, 7200},
        {"2400: nothing lower", 1, upTo9600, upTo9600, false, 1, 2400},
        {"14400 to 12000", 6, all, all, true, 5, 12000},
        {"skips what the modem lacks", 6, {true, true, true, true, false, true}, all, true, 4, 9600},
        {"V.29-only peer below 7200", 3, all, {false, false, true, true, false, false}, false, 3, 7200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemRig t;
        t.md().SpeedIndex = static_cast<uint16_t>(c.from);
        t.md().BPS = SpeedRow(c.from).Bps;
        t.md().ModemSpeeds = c.modem;
        t.md().RemoteSpeeds = c.remote;
        t.md().ScanTimeCode = 5;
        EXPECT_EQ(StepDownSpeed(t.session), c.result);
        EXPECT_EQ(t.md().SpeedIndex, c.index);
        EXPECT_EQ(t.md().BPS, c.bps);
        // The line minimum depends on the rate, so it has to be renewed with it: at 20 ms, 7200
        // needs 18 bytes. It is expected even where the step down fails.
        EXPECT_EQ(t.md().ScanMinimum, 20 * c.bps / 8000);
    }
}

// The fields used are the first (fine), second (rate), third (wide), sixth (ECM) and eighth (scan
// time). The rate is the digit plus one, times 2400, so 3 gives 9600. A scan digit above 7 is held
// at 7, a non-digit keeps the old code, and a string that is too short changes nothing.
TEST(Class2Params, FixedFields)
{
    struct Case {
        const char* params;
        bool changed;
        bool fine, wide, ecm;
        int bps, scanCode;
    };
    const Case cases[] = {
        {"1,3,0,2,0,0,0,0", true, true, false, false, 9600, 0},
        {"0,5,1,2,0,1,0,5", true, false, true, true, 14400, 5},
        {"0,0,0,0,0,2,0,7", true, false, false, true, 2400, 7},
        {"1,4,0,2,0,0,0,9", true, true, false, false, 12000, 7},
        {"1,1,0,2,0,0,0,x", true, true, false, false, 4800, 3},
        {"1,3,0", false, false, false, false, 0, 3},
        {"", false, false, false, false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ModemRig t;
        // A nonzero start value, so that the rows expecting 3 show the code was left alone.
        t.md().ScanTimeCode = 3;
        t.md().SpeedIndex = 2;
        DecodeClass2Params(t.session, c.params);
        EXPECT_EQ(t.md().CallFine, c.fine);
        EXPECT_EQ(t.md().RemoteFine, c.fine);
        EXPECT_EQ(t.md().CallWide, c.wide);
        EXPECT_EQ(t.md().RemoteWide, c.wide);
        EXPECT_EQ(t.md().CallECM, c.ecm);
        EXPECT_EQ(t.md().BPS, c.bps);
        EXPECT_EQ(t.md().ScanTimeCode, c.scanCode);
        EXPECT_EQ(t.md().SpeedIndex, 2); // never changed here
    }
}

// V.17 has a long training for the check and a short one for the page, numbered one higher: "145"
// becomes "146". V.27 ter and V.29 have no such pair and keep their number.
TEST(Class1Timing, PageModulations)
{
    const struct {
        const char* training;
        const char* page;
    } cases[] = {{"24", "24"},   {"48", "48"},   {"72", "72"}, {"96", "96"},
                 {"121", "122"}, {"145", "146"}, {"97", "98"}, {"73", "74"}};
    for (const auto& c : cases)
        EXPECT_EQ(PageModulation(c.training), c.page) << c.training;
}
