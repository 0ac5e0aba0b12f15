/*
 * Checks the fax page decoder, from its code trees up to whole files. A test encodes rows or
 * hand-made bit strings into pages, writes them to a scratch file and decodes a page through
 * Engine, whose Recorder gathers the lines that the callback receives. The outcome is judged by
 * those lines, the return code and the count of bad codes. Flags, whitespace limits and callbacks
 * are set on the state before decoding starts. Several tests also compare the number of open files
 * before and after, since a decode that stops early must still close its input.
 */
#include "faximage/unpacker.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <random>

#include "platform/base/fxerrors.h"
#include "platform/base/yieldpump.h"
#include "faxpages.h"

using namespace faxpages;

namespace {

// Collects what the decoder delivers.
struct Recorder {
    struct Line {
        EngineStatusKind Kind;
        Row Data;
        int32_t Page;
    };
    std::vector<Line> Lines;
    int FailAfter = -1; // answer FailCode once this many lines have come
    int FailCode = 0;

    // A plain function pointer carries no object, so the Recorder is found through the state's
    // Owner, which Engine sets at creation.
    static int Proc(UnpackerState* e, EngineStatusKind kind, const uint8_t* data, int32_t page, int32_t len)
    {
        auto* self = static_cast<Recorder*>(e->Owner);
        // The bytes are copied into the record. A length of 0 gives an empty row, which is how
        // blank lines arrive when whitespace is compressed.
        self->Lines.push_back({kind, Row(data, data + (len > 0 ? len : 0)), page});
        // Tested after the line is stored: with FailAfter = 1 the first line is answered with 0
        // and the second with FailCode, so Lines ends up with two. A negative FailAfter never
        // fails.
        if (self->FailAfter >= 0 && static_cast<int>(self->Lines.size()) > self->FailAfter)
            return self->FailCode;
        return 0;
    }
    std::vector<Row> Rows() const
    {
        std::vector<Row> out;
        for (const auto& l : Lines)
            out.push_back(l.Data);
        return out;
    }
};

struct Engine {
    // The decoder is given this member's address, so an Engine has to stay where it was built.
    Recorder rec;
    UnpackerState* e = nullptr;
    Engine(uint16_t flags = ufDefaultFlags)
    {
        EXPECT_EQ(CreateUnpacker(e, &rec, Recorder::Proc), 0);
        // SetUnpackerFlags adds to what is already set, so the defaults are cleared first to leave
        // exactly the flags asked for.
        ClearUnpackerFlags(e, 0xFFFF);
        SetUnpackerFlags(e, flags);
    }
    ~Engine() { FreeUnpacker(e); }
    int Decode(const std::string& path, int page = 1) { return DecodeFxiPage(e, path, page); }
};

// The count takes in "." and "..", and the handle used for the listing itself, so only the
// difference between two calls means anything.
int OpenFileCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// A record page of hand-written bit strings, one record each, plus the end record.
Page BitRecords(const std::vector<std::string>& lines, uint16_t flags = pfFine | pfLineRecords)
{
    std::vector<std::vector<uint8_t>> recs;
    for (const auto& s : lines) {
        // A new writer for each string, so every record starts on a byte edge.
        BitWriter w;
        w.Bits(s);
        recs.push_back(w.bytes);
    }
    recs.push_back(EndOfPageRecord());
    Page p;
    p.Flags = flags;
    p.Data = Records(recs);
    return p;
}

std::string Eol()
{
    return "000000000001";
}

// The T.4 text of one run (as the tables say it), for hand-made bit strings.
std::string RunBits(int run, bool black)
{
    BitWriter w;
    w.Run(run, black);
    std::string s;
    // The first bit sent is the lowest bit of its byte, so bit 9 is bit 1 of byte 1. The text
    // comes out in sending order.
    for (size_t i = 0; i < w.n; ++i)
        s += ((w.bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
    return s;
}

// A make-up code alone.
std::string MakeupBits(int run, bool black)
{
    BitWriter w;
    const FaxCode* makeup = black ? BlackMakeupCodes : WhiteMakeupCodes;
    // The run must be a multiple of 64 from 64 to 2560, since entry 0 of the table is 64: 2560
    // gives 40 and uses entry 39. With no terminating code after it, the colour does not change.
    const int whole = run / 64;
    w.Put(makeup[whole - 1]);
    std::string s;
    for (size_t i = 0; i < w.n; ++i)
        s += ((w.bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
    return s;
}

// A full 1728 line: white a, black b, white rest.
std::string Line1728(int a, int b)
{
    // Needs a + b to be at most 1728. The line begins with an EOL but has none at its end: it is
    // delivered only when a later EOL closes it. Lines start with white, so a = 0 still writes a
    // white run of 0.
    return Eol() + RunBits(a, false) + RunBits(b, true) + RunBits(1728 - a - b, false);
}

} // namespace

TEST(UnpackerTrees, EveryCodeOfTheTablesLeadsToItsLeafAndNothingElseDoes)
{
    Engine eng;
    struct Colour {
        const CodeTree* tree;
        const FaxCode* term;
        const FaxCode* makeup;
    } colours[] = {{eng.e->WhiteTree, WhiteTermCodes, WhiteMakeupCodes},
                   {eng.e->BlackTree, BlackTermCodes, BlackMakeupCodes}};
    for (const auto& c : colours) {
        // Follows a code from the root, lowest bit first, taking A for a 0 and B for a 1. In a
        // leaf, A is a negative mark and B the run length, so a positive A on the way proves that
        // no code is the start of another.
        auto walk = [&](FaxCode code) {
            int32_t node = 0;
            for (int i = 0; i < code.Length; ++i) {
                EXPECT_GT(c.tree->Nodes[node].A, 0) << "leaf inside a code";
                node = ((code.Code >> i) & 1) ? c.tree->Nodes[node].B : c.tree->Nodes[node].A;
            }
            return c.tree->Nodes[node];
        };
        int leaves = 0;
        for (int r = 0; r < 64; ++r) {
            const CodeTreeNode n = walk(c.term[r]);
            EXPECT_EQ(n.A, kRunLeaf);
            EXPECT_EQ(n.B, r);
        }
        // Entry i stands for (i + 1) * 64 pixels, from 64 up to 2560.
        for (int i = 0; i < 40; ++i) {
            const CodeTreeNode n = walk(c.makeup[i]);
            EXPECT_EQ(n.A, kRunLeaf);
            EXPECT_EQ(n.B, (i + 1) * 64);
        }
        EXPECT_EQ(walk(EolCode).A, kEolLeaf);
        // Counts the leaves of the whole node array. Together with the walks above, exactly 105
        // means that there is no leaf beyond the 64 terminating codes, the 40 make-up codes and
        // the EOL.
        for (int i = 0; i < kCodeTreeNodes; ++i)
            leaves += c.tree->Nodes[i].A < 0;
        EXPECT_EQ(leaves, 64 + 40 + 1);
        // Fill: 0 bits walk nodes 1, 2 .. 11, and node 11 loops on further 0 bits.
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ(c.tree->Nodes[k].A, k + 1);
        EXPECT_EQ(c.tree->Nodes[11].A, 11);
        for (int i = 269; i < kCodeTreeNodes; ++i)
            EXPECT_EQ(c.tree->Nodes[i].A | c.tree->Nodes[i].B, 0) << "nodes 0 .. 268 only";
    }
}

TEST(UnpackerSettings, FlagsAndWhitespace)
{
    UnpackerState* e = nullptr;
    ASSERT_EQ(CreateUnpacker(e, nullptr, nullptr), 0);
    // A new state has ufYield and ufDoubleHeight set.
    EXPECT_EQ(e->Flags, 3);
    // A quick way to see that all four factors start at 1.
    EXPECT_EQ(e->HorizMult * e->HorizDiv * e->VertMult * e->VertDiv, 1u);
    SetUnpackerFlags(e, ufDoubleHeight | ufHalfWidth); // both at once: ignored
    EXPECT_EQ(e->Flags, 3);
    SetUnpackerFlags(e, ufHalfWidth); // replaces double height
    EXPECT_EQ(e->Flags, ufYield | ufHalfWidth);
    EXPECT_TRUE(UnpackerFlagsSet(e, ufYield | ufHalfWidth));
    // All the flags asked about must be set; ufYield alone is not enough.
    EXPECT_FALSE(UnpackerFlagsSet(e, ufYield | ufDoubleHeight));
    SetUnpackerFlags(e, ufDoubleHeight | ufAbort);
    EXPECT_EQ(e->Flags, ufYield | ufDoubleHeight | ufAbort);
    ClearUnpackerFlags(e, ufAbort | ufYield);
    EXPECT_EQ(e->Flags, ufDoubleHeight);

    struct Case {
        uint32_t from, to;
        int code;
        uint32_t keptFrom, keptTo;
    } cases[] = {
        {5, 2, 0, 5, 2}, {3, 5, ecBadArgument, 5, 2}, {0, 2, ecBadArgument, 5, 2}, {4, 4, 0, 4, 4}, {0, 0, 0, 0, 0}};
    // The cases run in order on one state. A refused pair leaves the last accepted one in place,
    // which is why 5 and 2 survive two failures. `from` may not be below `to`, and a `from` of 0
    // is taken only with a `to` of 0.
    for (const auto& c : cases) {
        EXPECT_EQ(SetUnpackerWhitespace(e, c.from, c.to), c.code);
        EXPECT_EQ(e->WhitespaceFrom, c.keptFrom);
        EXPECT_EQ(e->WhitespaceTo, c.keptTo);
    }
    SetUnpackerScaling(e, 1, 2, 3, 4);
    // The arguments go in as multiplier and divisor across, then multiplier and divisor down.
    EXPECT_EQ(e->HorizDiv, 2u);
    EXPECT_EQ(e->VertMult, 3u);
    FreeUnpacker(e);
    EXPECT_EQ(e, nullptr);
}

TEST(UnpackerHeaders, QueriesAndTheirFailures)
{
    const std::string two = WriteFxi("hdr-two.fxi", {RecordPage({}, 1728, true), RecordPage({}, 2048, false)});
    const std::string notFxi = ScratchFile("hdr-not.fxi");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything reads it.
    std::ofstream(notFxi) << std::string(100, 'x');
    const std::string shortFile = ScratchFile("hdr-short.fxi");
    // Five bytes that run out inside the header, so the answer is a read past the end and not a
    // bad format.
    std::ofstream(shortFile) << "FXI10";

    UnpackerState* e = nullptr;
    ASSERT_EQ(CreateUnpacker(e, nullptr, nullptr), 0);
    FxiFileHeader h;
    EXPECT_EQ(ReadFxiHeader(e, two, h), 0);
    EXPECT_EQ(h.PageCount, 2);
    FxiPageHeader ph;
    // Pages count from 1, so with two pages in the file both 0 and 3 are out of range below.
    EXPECT_EQ(ReadFxiPageHeader(e, two, 2, ph), 0);
    EXPECT_EQ(ph.Flags, pfWide | pfLineRecords);
    EXPECT_EQ(ph.DataLength, 14u);

    const int before = OpenFileCount();
    struct Case {
        std::string file;
        int page;
        int code;
    } cases[] = {
        {"", 1, ecFileNotFound},     {ScratchFile("hdr-missing.fxi"), 1, ecFileNotFound},
        {notFxi, 1, ecFaxBadFormat}, {shortFile, 1, ecReadPastEnd},
        {two, 0, ecFaxBadFormat},    {two, 3, ecFaxBadFormat},
    };
    for (const auto& c : cases) {
        // The file header query takes no page number, and in the cases with page 0 or 3 the file
        // itself is good.
        if (c.page == 1) {
            EXPECT_EQ(ReadFxiHeader(e, c.file, h), c.code) << c.file;
        }
        EXPECT_EQ(ReadFxiPageHeader(e, c.file, c.page, ph), c.code) << c.file << " " << c.page;
        EXPECT_EQ(DecodeFxiPage(e, c.file, c.page), c.code) << c.file << " " << c.page;
    }
    EXPECT_EQ(OpenFileCount(), before) << "no failure leaves a file open";
    FreeUnpacker(e);
}

TEST(UnpackerDecode, RecordAndRawPagesGiveTheRowsBack)
{
    // Picked for the edges: the first pixel alone, the last pixel alone, an all-white row and an
    // all-black one.
    const std::vector<Row> rows = {BarRow(1728, 0, 1), BarRow(1728, 100, 900), WhiteRow(1728), BarRow(1728, 1727, 1728),
                                   BarRow(1728, 0, 1728)};
    const std::vector<Row> wide = {BarRow(2048, 5, 2040), WhiteRow(2048), BarRow(2048, 2047, 2048)};
    struct Case {
        const char* name;
        Page page;
        const std::vector<Row>* want;
    } cases[] = {
        {"rec-fine.fxi", RecordPage(rows, 1728, true), &rows},
        {"raw-fine.fxi", RawPage(rows, 1728, true), &rows},
        {"rec-wide.fxi", RecordPage(wide, 2048, true), &wide},
        {"raw-wide.fxi", RawPage(wide, 2048, true), &wide},
    };
    for (auto& c : cases) {
        Engine eng;
        // The page under test comes second, behind an empty one, so the decoder has to find its
        // way past the first and report page 2.
        EXPECT_EQ(eng.Decode(WriteFxi(c.name, {RecordPage({}, 1728, true), c.page}), 2), 0) << c.name;
        EXPECT_EQ(eng.rec.Rows(), *c.want) << c.name;
        EXPECT_EQ(eng.e->PageHeader.Flags, c.page.Flags);
        EXPECT_EQ(eng.e->BadCodes, 0);
        for (const auto& l : eng.rec.Lines) {
            EXPECT_EQ(l.Kind, eskProgress);
            EXPECT_EQ(l.Page, 2);
        }
    }
}

TEST(UnpackerDecode, NormalResolutionRule)
{
    // Pixels 0 and 3 black: pairs (0,1) and (2,3) become black, the rest white.
    Row row = WhiteRow(1728);
    // 0x90 is 1001 0000, and the 0x01 in byte 215 is the very last pixel, 1727.
    row[0] = 0x90;
    row[215] = 0x01;
    Row half(108, 0);
    // The first two pairs are black, so the byte is 1100 0000. Pixel 1727 belongs to pair 863, the
    // last bit of byte 107.
    half[0] = 0xC0;
    half[107] = 0x01;
    const std::string path = WriteFxi("normal.fxi", {RecordPage({row}, 1728, false)});
    struct Case {
        uint16_t flags;
        std::vector<Row> want;
    } cases[] = {
        {ufYield | ufDoubleHeight, {row, row}},
        {ufYield, {half}},
        {ufYield | ufHalfWidth, {half}},
        {0, {half}},
    };
    for (const auto& c : cases) {
        Engine eng(c.flags);
        EXPECT_EQ(eng.Decode(path), 0);
        EXPECT_EQ(eng.rec.Rows(), c.want) << "flags " << c.flags;
    }
    // Inversion comes before halving: a pair is white when either pixel is.
    Engine eng(0);
    // Byte 0 becomes 0x6F, with pairs 01, 10, 11 and 11. Each has a black pixel, so all four halve
    // to black and the result starts with 0xFF.
    eng.e->Invert = true;
    EXPECT_EQ(eng.Decode(path), 0);
    ASSERT_EQ(eng.rec.Lines.size(), 1u);
    EXPECT_EQ(eng.rec.Lines[0].Data[0], 0xFF);
    EXPECT_EQ(eng.rec.Lines[0].Data[107], 0xFF);
}

TEST(UnpackerDecode, EolsFillAndDataBeforeTheFirstEol)
{
    const std::string line = RunBits(100, false) + RunBits(1628, true);
    const Row want = BarRow(1728, 100, 1728);
    // The first case opens with one bit less than Eol(), so no line has begun and its runs are
    // thrown away. Runs ahead of a real EOL are lost in the same way, and the line after that EOL
    // is whole.
    struct Case {
        const char* what;
        std::string bits;
        size_t lines;
    } cases[] = {
        {"eleven zeros and a 1", "00000000001" + line, 0},
        {"twelve", Eol() + line + Eol(), 1},
        {"twenty zeros", "0000000000000000000" + Eol() + line + "000000000" + Eol(), 1},
        {"runs before the first EOL", RunBits(5, false) + RunBits(700, false) + Eol() + line + Eol(), 1},
        {"two EOLs then a run go on", Eol() + line + Eol() + Eol() + line + Eol(), 2},
    };
    for (const auto& c : cases) {
        Engine eng;
        Page p;
        p.Flags = pfFine;
        BitWriter w;
        // The three EOLs end the page in every case. The two in a row inside the last case do not:
        // they deliver nothing between them and decoding goes on.
        w.Bits(c.bits + Eol() + Eol() + Eol());
        p.Data = w.bytes;
        EXPECT_EQ(eng.Decode(WriteFxi("eols.fxi", {p})), 0) << c.what;
        EXPECT_EQ(eng.rec.Lines.size(), c.lines) << c.what;
        for (const auto& l : eng.rec.Lines)
            EXPECT_EQ(l.Data, want) << c.what;
    }

    // Three EOLs in a row end the page: nothing after them is read.
    Engine eng;
    Page p;
    p.Flags = pfFine;
    BitWriter w;
    w.Bits(Eol() + line + Eol() + Eol() + Eol() + line + Eol());
    p.Data = w.bytes;
    EXPECT_EQ(eng.Decode(WriteFxi("eols3.fxi", {p})), 0);
    EXPECT_EQ(eng.rec.Lines.size(), 1u);
}

TEST(UnpackerDecode, OnlyWholeLinesOf216Or256BytesAreDelivered)
{
    // One pixel short and one too many: neither fills exactly 216 bytes, so both are dropped.
    const std::string w1727 = Eol() + RunBits(1000, false) + RunBits(727, true);
    const std::string w1729 = Eol() + RunBits(1000, false) + RunBits(729, true);
    const std::string w2048 = Eol() + RunBits(2040, false) + RunBits(8, true);
    // A dropped line that ends inside a byte: the next line starts all white.
    const std::string partial = Eol() + RunBits(3, false) + RunBits(1000, true);
    Engine eng;
    // partial is 1003 pixels long and stops 3 bits into byte 125. The 2048-pixel line is delivered
    // although the page is not flagged as wide: its length alone decides.
    EXPECT_EQ(eng.Decode(WriteFxi("lengths.fxi", {BitRecords({w1727, w1729, w2048, partial, Line1728(1700, 28)})})), 0);
    Row r2048(256, 0);
    r2048[255] = 0xFF;
    const std::vector<Row> want = {BarRow(1728, 1000, 1728), r2048, BarRow(1728, 1700, 1728)};
    EXPECT_EQ(eng.rec.Rows(), want);
}

TEST(UnpackerDecode, DamagedCodesRunsPastTheBufferAndLongRecords)
{
    // A black make-up run of 2560 at pixel 1600 (byte 200) would pass the
    // 512-byte buffer: skipped, and the colour stays black for the 128 after it.
    const std::string past = Eol() + RunBits(1600, false) + MakeupBits(2560, true) + RunBits(128, true);
    // A 13-bit white prefix that begins no code; ones after it are skipped.
    const std::string bad = Eol() + RunBits(64, false) + "0000000010000" + "111" + Eol();
    Engine eng;
    EXPECT_EQ(eng.Decode(WriteFxi("damaged.fxi", {BitRecords({past, bad, Line1728(10, 10)})})), 0);
    // Only the unknown code is counted; the run that was too long is not. The line with the bad
    // code stops at 64 pixels, so it is not delivered either.
    EXPECT_EQ(eng.e->BadCodes, 1);
    const std::vector<Row> want = {BarRow(1728, 1600, 1728), BarRow(1728, 10, 20)};
    EXPECT_EQ(eng.rec.Rows(), want);

    // A record longer than 4096 bytes: its first 4096 bytes are decoded and the
    // rest is skipped, so the record after it is read in step.
    BitWriter w;
    w.Bits(Line1728(0, 8));
    std::vector<uint8_t> longRec = w.bytes;
    // The added zeros act as fill, so the first line stays open until the EOL at the start of the
    // next record closes it.
    longRec.resize(5000, 0);
    BitWriter w2;
    w2.Bits(Line1728(8, 8) + Eol());
    Page p;
    p.Flags = pfFine | pfLineRecords;
    p.Data = Records({longRec, w2.bytes, EndOfPageRecord()});
    Engine eng2;
    EXPECT_EQ(eng2.Decode(WriteFxi("longrec.fxi", {p})), 0);
    const std::vector<Row> want2 = {BarRow(1728, 0, 8), BarRow(1728, 8, 16)};
    EXPECT_EQ(eng2.rec.Rows(), want2);
}

TEST(UnpackerDecode, RawPageEnds)
{
    BitWriter w;
    w.Bits(Line1728(0, 1) + Line1728(1, 1)); // no EOL after the second line
    Page open;
    open.Flags = pfFine;
    open.Data = w.bytes;

    Page empty;
    empty.Flags = pfFine;

    Page truncated = open; // the header promises more than the file holds
    truncated.DataLength = static_cast<int64_t>(open.Data.size()) + 100;

    // A line left open at the end of the data is dropped without an error, so `open` gives one
    // line and 0. In the truncated page, the line delivered before the file ran out still counts,
    // although the decode fails.
    struct Case {
        const char* name;
        Page page;
        int code;
        size_t lines;
    } cases[] = {
        {"raw-open.fxi", open, 0, 1},
        {"raw-empty.fxi", empty, ecFaxBadFormat, 0},
        {"raw-truncated.fxi", truncated, ecFaxBadFormat, 1},
    };
    for (const auto& c : cases) {
        Engine eng;
        const int before = OpenFileCount();
        EXPECT_EQ(eng.Decode(WriteFxi(c.name, {c.page})), c.code) << c.name;
        EXPECT_EQ(eng.rec.Lines.size(), c.lines) << c.name;
        EXPECT_EQ(OpenFileCount(), before) << c.name;
    }
}

TEST(UnpackerDecode, WhitespaceCompression)
{
    const std::string ink = Line1728(0, 100);
    const std::string blank = Eol() + RunBits(1728, false);
    auto page = [&](int between, int trailing) {
        std::vector<std::string> lines = {ink};
        // Blank lines are real encoded lines of 1728 white pixels; it is the decoder that may
        // shorten a run of them.
        lines.insert(lines.end(), between, blank);
        lines.push_back(ink);
        lines.insert(lines.end(), trailing, blank);
        return WriteFxi("ws.fxi", {BitRecords(lines)});
    };
    // Under 5 to 2, seven blanks in a row become two, while three are too few and stay. Under 4 to
    // 4, five blanks between printed lines leave four, but seven at the end of the page leave
    // none.
    struct Case {
        uint32_t from, to;
        int between, trailing;
        std::vector<int> want;
    } cases[] = {
        // 1 = the printed line, 0 = a blank (length 0) line
        {5, 2, 7, 0, {1, 0, 0, 1}},    {5, 2, 3, 0, {1, 0, 0, 0, 1}}, {5, 2, 0, 7, {1, 1, 0, 0}},
        {5, 2, 0, 3, {1, 1, 0, 0, 0}}, {4, 4, 0, 7, {1, 1}},          {4, 4, 5, 0, {1, 0, 0, 0, 0, 1}},
        {0, 0, 2, 1, {1, 1, 1, 1, 1}}, // off: blank lines are ordinary lines
    };
    for (const auto& c : cases) {
        Engine eng;
        ASSERT_EQ(SetUnpackerWhitespace(eng.e, c.from, c.to), 0);
        EXPECT_EQ(eng.Decode(page(c.between, c.trailing)), 0);
        std::vector<int> got;
        for (const auto& l : eng.rec.Lines) {
            // With compression off a blank line arrives as a full white row, not with length 0, so
            // each delivered line is counted as 1: two printed, two between and one trailing make
            // five.
            if (c.from == 0)
                got.push_back(1);
            else
                got.push_back(l.Data.empty() ? 0 : 1);
            if (!l.Data.empty() && c.from != 0) {
                EXPECT_EQ(l.Data, BarRow(1728, 0, 100)) << "the printed line keeps its pixels";
            }
        }
        EXPECT_EQ(got, c.want) << c.from << " to " << c.to << ", " << c.between << " between, " << c.trailing
                               << " trailing";
    }
}

TEST(UnpackerDecode, LineCallbackFailureStopsTheDecode)
{
    const std::string path = WriteFxi("cbfail.fxi", {BitRecords({Line1728(0, 1), Line1728(0, 2), Line1728(0, 3)})});
    Engine eng;
    eng.rec.FailAfter = 1;
    eng.rec.FailCode = -7777;
    const int before = OpenFileCount();
    // The callback's own code comes back unchanged, and the third line is never offered.
    EXPECT_EQ(eng.Decode(path), -7777);
    EXPECT_EQ(eng.rec.Lines.size(), 2u);
    EXPECT_EQ(OpenFileCount(), before);
}

namespace {
struct StatusLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    // -1 matches no call count, so by default nothing is aborted.
    int abortAt = -1;
};
// Must point at a living StatusLog before a decode that uses StatusProc starts, since StatusProc
// uses it unchecked.
StatusLog* g_status = nullptr;
void StatusProc(UnpackerState* e, const char* name, int32_t page, int32_t done, int32_t total)
{
    EXPECT_NE(std::string(name).find("status"), std::string::npos);
    EXPECT_EQ(page, 1);
    g_status->calls.emplace_back(done, total);
    // Counts the call just stored, so abortAt = 200 raises the flag during the 200th report.
    if (static_cast<int>(g_status->calls.size()) == g_status->abortAt)
        SetUnpackerFlags(e, ufAbort);
}
} // namespace

TEST(UnpackerDecode, ProgressAbortAndYield)
{
    // More than 16 lines, so that the line count passes multiples of 16 again after the start of
    // the page.
    std::vector<Row> rows(40, BarRow(1728, 0, 864));
    const Page page = RecordPage(rows, 1728, true);
    const std::string path = WriteFxi("status.fxi", {page});

    // Progress after every byte and once at the end; the total comes from
    // the caller (DecodePageToBitmap), done never passes it.
    {
        StatusLog log;
        g_status = &log;
        Engine eng(0);
        SetUnpackerStatusProc(eng.e, StatusProc);
        // Set by hand because the decode is called directly; it is the `total` that StatusProc is
        // given.
        eng.e->PageBytesTotal = static_cast<int32_t>(page.Data.size());
        EXPECT_EQ(eng.Decode(path), 0);
        ASSERT_FALSE(log.calls.empty());
        EXPECT_EQ(log.calls.back().first, log.calls.back().second);
        for (const auto& c : log.calls)
            EXPECT_LE(c.first, c.second);
    }
    // Abort from the status callback: the decode ends after the next byte with
    // 0, and the lines delivered so far stand.
    {
        // A run without a status callback, as the measure of how many lines a complete decode
        // delivers.
        Engine full(0);
        ASSERT_EQ(full.Decode(path), 0);
        StatusLog log;
        log.abortAt = 200;
        g_status = &log;
        Engine eng(0);
        SetUnpackerStatusProc(eng.e, StatusProc);
        EXPECT_EQ(eng.Decode(path), 0);
        EXPECT_EQ(log.calls.size(), 201u); // 200, then the next byte stops before its report, the end
        EXPECT_GT(eng.rec.Lines.size(), 0u);
        EXPECT_LT(eng.rec.Lines.size(), full.rec.Lines.size());
    }
    g_status = nullptr;

    // Yield after every byte while the line count is a multiple of 16; a quit
    // request ends the decode with -1003.
    int pumps = 0;
    // The 20th call asks to quit. The count must still be 20 afterwards, which shows that the
    // decoder did not pump again after the request.
    SetYieldPump([&] { return ++pumps == 20 ? ecGotQuitMsg : 0; });
    {
        Engine eng(ufYield);
        EXPECT_EQ(eng.Decode(path), ecGotQuitMsg);
        EXPECT_EQ(pumps, 20);
    }
    pumps = 0;
    // The comma counts the call and then returns 0, which lets the decode go on.
    SetYieldPump([&] { return ++pumps, 0; });
    {
        Engine eng(ufYield);
        EXPECT_EQ(eng.Decode(path), 0);
        EXPECT_EQ(eng.rec.Lines.size(), 40u);
        EXPECT_GT(pumps, 0);
        const int withYield = pumps;
        pumps = 0;
        // The same page without ufYield must not call the pump at all.
        Engine quiet(0);
        EXPECT_EQ(quiet.Decode(path), 0);
        EXPECT_EQ(pumps, 0);
        // More than 16 calls in 40 lines: pumping goes by bytes while the line count is a multiple
        // of 16, not once for each such line.
        EXPECT_GT(withYield, 16);
    }
    // The pump refers to the local `pumps`, so it must be removed before the test returns.
    SetYieldPump({});
}

TEST(UnpackerDecode, DamagedStreamsDecodeTheSameWhateverTheirRecordBoundaries)
{
    // The same bits as one raw page and as records of one to three bytes:
    // codes that cross a record boundary take the bit-by-bit walk, the others
    // the code windows, and both must agree on every line and every bad code.
    std::mt19937 gen(42);
    for (int round = 0; round < 20; ++round) {
        BitWriter w;
        for (int line = 0; line < 40; ++line) {
            w.Bits(Eol());
            int x = 0;
            bool black = false;
            while (x < 1728) {
                // The minimum stops the last run at pixel 1728. gen() % 300 can be 0, so runs of
                // no length are covered too; they change the colour without moving on.
                const int run = std::min<int>(1728 - x, static_cast<int>(gen() % 300));
                w.Run(run, black);
                x += run;
                black = !black;
            }
            if (gen() % 4 == 0) // damage: random bits in the middle of a line
                for (int i = 0; i < 20; ++i)
                    w.Bit(gen() & 1);
        }
        w.Bits(Eol() + Eol() + Eol());
        Page raw;
        raw.Flags = pfFine;
        raw.Data = w.bytes;
        std::vector<std::vector<uint8_t>> recs;
        for (size_t i = 0; i < w.bytes.size();) {
            // One to three bytes, cut down at the end to what is left, so the records together
            // hold exactly the bytes of the raw page.
            const size_t k = std::min<size_t>(1 + gen() % 3, w.bytes.size() - i);
            recs.emplace_back(w.bytes.begin() + static_cast<long>(i), w.bytes.begin() + static_cast<long>(i + k));
            i += k;
        }
        Page rec;
        rec.Flags = pfFine | pfLineRecords;
        // No end record is added: the three EOLs in the stream end this page just as they end the
        // raw one.
        rec.Data = Records(recs);
        Engine a, b;
        EXPECT_EQ(a.Decode(WriteFxi("diff-raw.fxi", {raw})), 0);
        EXPECT_EQ(b.Decode(WriteFxi("diff-rec.fxi", {rec})), 0);
        EXPECT_EQ(a.rec.Rows(), b.rec.Rows()) << round;
        EXPECT_EQ(a.e->BadCodes, b.e->BadCodes) << round;
        // Keeps two decodes that both delivered next to nothing from passing as agreement.
        EXPECT_GT(a.rec.Lines.size(), 10u) << round;
    }
}
