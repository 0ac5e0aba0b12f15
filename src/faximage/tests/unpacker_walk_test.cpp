// The decoder takes codes in two ways: while no byte needs work of its own
// it runs whole codes (and pairs of them) through its tables and builds the
// line a word at a time; with a status callback or an abort flag it walks
// byte by byte.  Both must give the same answers on every stream, damaged
// ones above all.

#include "faximage/unpacker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/base/yieldpump.h"
#include "faxpages.h"

using namespace faxpages;

namespace {

struct Delivery {
    EngineStatusKind Kind;
    int32_t Page;
    Row Data;
    bool operator==(const Delivery&) const = default;
};

struct Outcome {
    int Code = 0;
    std::vector<Delivery> Lines;
    int32_t BadCodes = 0, BytePos = 0, LineCount = 0, BlankRun = 0, BytesDone = 0;
    uint32_t BitPos = 0;
    Row Buffer; // the line buffer as the decode left it
    bool operator==(const Outcome&) const = default;
};

int Collect(UnpackerState* e, EngineStatusKind kind, const uint8_t* data, int32_t page, int32_t len)
{
    static_cast<Outcome*>(e->Owner)->Lines.push_back({kind, page, Row(data, data + (len > 0 ? len : 0))});
    return 0;
}

void IgnoreStatus(UnpackerState*, const char*, int32_t, int32_t, int32_t) {}

struct Setting {
    uint16_t Flags = 0;
    bool Watched = false; // a status callback: every byte is looked at
    bool Invert = false;
    uint32_t From = 0, To = 0;
};

Outcome Decode(const std::string& path, const Setting& s)
{
    Outcome o;
    UnpackerState* e = nullptr;
    EXPECT_EQ(CreateUnpacker(e, &o, Collect), 0);
    ClearUnpackerFlags(e, 0xFFFF);
    SetUnpackerFlags(e, s.Flags);
    if (s.Watched)
        SetUnpackerStatusProc(e, IgnoreStatus);
    e->Invert = s.Invert;
    EXPECT_EQ(SetUnpackerWhitespace(e, s.From, s.To), 0);
    o.Code = DecodeFxiPage(e, path, 1);
    o.BadCodes = e->BadCodes;
    o.BytePos = e->OutBytePos;
    o.BitPos = e->OutBitPos;
    o.LineCount = e->LineCount;
    o.BlankRun = e->BlankRun;
    o.BytesDone = e->PageBytesDone;
    o.Buffer.assign(e->LineBuffer, e->LineBuffer + kUnpackLineBytes + 1);
    FreeUnpacker(e);
    return o;
}

// A stream of lines with everything the tables treat apart: runs of every
// length (make-ups, long make-ups on wide lines, runs that end on a word's
// edge, pairs of short runs), lines one pixel short or long, bad codes, runs
// past the line buffer, empty runs, EOLs in a row with and without fill.
std::vector<uint8_t> MixedStream(std::mt19937& gen, int width)
{
    BitWriter w;
    w.Bits("0000");
    w.Eol();
    const int lines = 30 + static_cast<int>(gen() % 30);
    for (int line = 0; line < lines; ++line) {
        int x = 0;
        bool black = false;
        const int style = static_cast<int>(gen() % 4);
        const int length = width + (gen() % 8 == 0 ? static_cast<int>(gen() % 3) - 1 : 0);
        while (x < length) {
            int run;
            switch (style) {
            case 0: run = static_cast<int>(gen() % 8); break;                                    // dither: pairs
            case 1: run = 64 - static_cast<int>(gen() % 3) + static_cast<int>(gen() % 3); break; // word edges
            case 2: run = static_cast<int>(gen() % (width + 1)); break;                          // long runs, make-ups
            default: run = static_cast<int>(gen() % 40); break;
            }
            run = std::min(run, length - x);
            w.Run(run, black);
            x += run;
            black = !black;
        }
        switch (gen() % 12) {
        case 0: // random bits: bad codes, ones skipped
            for (int i = 0; i < 24; ++i)
                w.Bit(gen() & 1);
            break;
        case 1: // a black run past the 512-byte buffer
            w.Run(2560, true);
            w.Run(0, true);
            break;
        case 2: // two EOLs, then two empty runs: the page goes on
            w.Eol();
            w.Eol();
            w.Run(0, false);
            w.Run(0, true);
            break;
        case 3: // fill before the EOL
            for (int i = static_cast<int>(gen() % 20); i > 0; --i)
                w.Bit(0);
            break;
        default: break;
        }
        w.Eol();
    }
    w.Eol();
    w.Eol();
    return w.bytes;
}

// The same bytes as records of random lengths (some empty), with the end record.
std::vector<uint8_t> AsRecords(const std::vector<uint8_t>& stream, std::mt19937& gen, size_t longest)
{
    std::vector<std::vector<uint8_t>> recs;
    for (size_t i = 0; i < stream.size();) {
        const size_t k = std::min<size_t>(gen() % (longest + 1), stream.size() - i);
        recs.emplace_back(stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(i + k));
        i += k;
    }
    recs.push_back(EndOfPageRecord());
    return Records(recs);
}

} // namespace

TEST(UnpackerWalk, EmptyRunsBetweenEolsKeepThePageGoing)
{
    // EOL, EOL, white 0, black 0, EOL: the runs end the row of EOLs, so the
    // line after it still comes; only the three EOLs at the end end the page.
    BitWriter w;
    w.Eol();
    w.Eol();
    w.Run(0, false);
    w.Run(0, true);
    w.Eol();
    w.Run(0, false);
    w.Run(8, true);
    w.Run(1720, false);
    w.Eol();
    w.Eol();
    w.Eol();
    Page raw;
    raw.Flags = pfFine;
    raw.Data = w.bytes;
    const std::string path = WriteFxi("walk-empty.fxi", {raw});
    for (bool watched : {false, true}) {
        Setting s;
        s.Watched = watched;
        const Outcome o = Decode(path, s);
        ASSERT_EQ(o.Lines.size(), 1u) << watched;
        EXPECT_EQ(o.Lines[0].Data, BarRow(1728, 0, 8)) << watched;
    }
}

TEST(UnpackerWalk, QuietAndWatchedDecodesAgreeOnDamagedStreams)
{
    std::mt19937 gen(2024);
    const Setting settings[] = {
        {0, false, false, 0, 0},
        {ufYield, false, false, 0, 0}, // a yield is due on every 16th line only
        {0, false, true, 3, 1},        // inverted, blank lines compressed
        {ufDoubleHeight, false, false, 0, 0},
    };
    int compared = 0;
    for (int round = 0; round < 24; ++round) {
        const int width = round % 3 == 2 ? 2048 : 1728;
        const uint16_t wide = width == 2048 ? pfWide : 0;
        const uint16_t fine = round % 4 == 3 ? 0 : pfFine;
        const std::vector<uint8_t> stream = MixedStream(gen, width);
        Page raw;
        raw.Flags = static_cast<uint16_t>(wide | fine);
        raw.Data = stream;
        Page rec;
        rec.Flags = static_cast<uint16_t>(wide | fine | pfLineRecords);
        rec.Data = AsRecords(stream, gen, round % 2 ? 300 : 5);
        for (const Page& page : {raw, rec}) {
            const std::string path = WriteFxi("walk-agree.fxi", {page});
            for (const Setting& quiet : settings) {
                Setting watched = quiet;
                watched.Watched = true;
                const Outcome a = Decode(path, quiet);
                const Outcome b = Decode(path, watched);
                EXPECT_EQ(a, b) << "round " << round << ", records " << ((page.Flags & pfLineRecords) != 0)
                                << ", flags " << quiet.Flags;
                EXPECT_GT(a.Lines.size(), 5u) << round;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 24 * 2 * 4);
}

TEST(UnpackerWalk, YieldCadenceIsKeptWhileLinesGoByQuietly)
{
    // With the yield flag the decoder lets the message loop run after every
    // byte of a line whose count is a multiple of 16, and only then.
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(BarRow(1728, i, i + 100));
    const std::string path = WriteFxi("walk-yield.fxi", {RecordPage(rows, 1728, true)});
    int pumps = 0;
    SetYieldPump([&] { return ++pumps, 0; });
    Setting s;
    s.Flags = ufYield;
    const Outcome quiet = Decode(path, s);
    const int quietPumps = pumps;
    pumps = 0;
    s.Watched = true;
    const Outcome watched = Decode(path, s);
    SetYieldPump({});
    EXPECT_EQ(quiet, watched);
    EXPECT_EQ(quietPumps, pumps);
    EXPECT_GT(pumps, 0);
    ASSERT_EQ(quiet.Lines.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(quiet.Lines[i].Data, rows[i]) << i;
}
