/*
 * Runs whole conversions from a scripted input to a fax file and checks the result code, the
 * callbacks made and the file left on disk. The fixture connects three observers to one converter:
 * the input counts opens, reads and closes, the status callback logs each kind of report, and the
 * yield pump notes the current line. Successful output is read back record by record and decoded
 * by libtiff for comparison with the source rows. Other tests check the setters, image placement
 * and file naming directly. Hooks and flags that are global to the process have to be put back, or
 * they would reach into later tests.
 */
#include "faximage/converter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "codec_fixtures.h"
#include "faximage/faxcodes.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/fxiwriter.h"
#include "platform/base/yieldpump.h"
#include "platform/files/fileio.h"
#include "platform/files/paths.h"

using namespace codec_test;

namespace {

// Rows with a black stripe whose position tells them apart.
std::vector<Row> NumberedRows(int count, int width = 1728)
{
    // Row i has five black pixels starting at column 8 * i, so row 3 covers columns 24 to 28.
    // Wrapping at width - 60 keeps them below column 1668 on a 1728 line; after the default left
    // margin of 50 they still end before the right edge and are not cut off.
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r = WhiteRow(width);
        for (int x = 8 * i; x < 8 * i + 5; ++x)
            SetPixel(r, x % (width - 60));
        rows.push_back(r);
    }
    return rows;
}

struct StatusLog {
    std::vector<EngineStatusKind> kinds;
    int abortAtCall = 0; // answer true on this call (1-based)
};

StatusLog* g_status = nullptr;

bool RecordStatus(ConverterState*, EngineStatusKind kind, uint32_t, uint32_t)
{
    g_status->kinds.push_back(kind);
    // The kind is logged first, so the size is the number of the current call. With abortAtCall at
    // 0 the comparison is never true and the conversion is left to run.
    return static_cast<int>(g_status->kinds.size()) == g_status->abortAtCall;
}

struct Converter : ::testing::Test {
    ScriptedInput input;
    StatusLog status;
    ConverterState* state = nullptr;
    std::string in = ScratchFile("page.bmp");
    std::string out = ScratchFile("page.FXI");
    int yields = 0;
    std::vector<int> yieldLines; // CurrentLine at each yield
    int quitAtYield = 0;

    void SetUp() override
    {
        InitFaxEngineUnit();
        // The status callback is a plain function that cannot capture the fixture, so it reaches
        // the log through this global pointer. It must be set before anything reports a status.
        g_status = &status;
        state = CreateScriptedConverter(input);
        ASSERT_NE(state, nullptr);
        SetConverterStatusProc(state, RecordStatus);
        // The pump replaces real event handling. It answers ecGotQuitMsg at the yield numbered
        // quitAtYield, and 0 at the others; as yields is raised first, a quitAtYield of 0 asks for
        // no quit.
        SetYieldPump([this] {
            ++yields;
            yieldLines.push_back(state->CurrentLine);
            return yields == quitAtYield ? ecGotQuitMsg : 0;
        });
        // The scripted reader takes its rows from memory and does not look into this file, so two
        // bytes are enough.
        WriteWholeFile(in, {'B', 'M'});
        EraseFile(out);
    }
    void TearDown() override
    {
        // The pump captures this fixture and reads state, so it is removed before the converter is
        // freed.
        SetYieldPump(nullptr);
        FreeConverter(state);
        g_status = nullptr;
    }
};

} // namespace

TEST_F(Converter, ANewEngineHasTheDocumentedDefaults)
{
    EXPECT_FALSE(state->Fine);
    EXPECT_FALSE(state->DoubleWidth);
    EXPECT_FALSE(state->HalfHeight);
    EXPECT_EQ(state->Options, 13);
    EXPECT_EQ(state->Width, 1728);
    EXPECT_EQ(state->LeftMargin, 50);
    EXPECT_EQ(state->TopMargin, 0);
    EXPECT_EQ(state->CurrentPage, 0);
    EXPECT_EQ(state->HeaderPage, 0);
    EXPECT_EQ(state->CenterBytes, 0);
    EXPECT_EQ(state->ReaderState, &input);
    EXPECT_EQ(state->OutFile, nullptr);
    EXPECT_EQ(state->DefaultExtension, "BMP");
    EXPECT_EQ(state->CodeBytePos, 0u);
}

TEST_F(Converter, SettersKeepTheirValuesInRange)
{
    ClearConverterOptions(state, 0xFFFF);
    // Two calls show that setting adds bits to those already there, while clearing removes just
    // the named ones.
    SetConverterOptions(state, coYieldOften | coHalfHeight);
    SetConverterOptions(state, coYield);
    EXPECT_EQ(state->Options, coYieldOften | coHalfHeight | coYield);
    ClearConverterOptions(state, coHalfHeight);
    EXPECT_EQ(state->Options, coYieldOften | coYield);

    EXPECT_EQ(SetConverterMargins(state, 1727, 3), 0);
    EXPECT_EQ(state->LeftMargin, 1727);
    EXPECT_EQ(state->TopMargin, 3);
    // A refused left margin must leave both values alone: the valid top margin of 5 passed with it
    // is not stored either. A negative top margin, by contrast, is accepted and becomes 0.
    EXPECT_EQ(SetConverterMargins(state, 1728, 5), ecBadArgument); // a margin must leave room for the line
    EXPECT_EQ(SetConverterMargins(state, -1, 5), ecBadArgument);
    EXPECT_EQ(state->LeftMargin, 1727);
    EXPECT_EQ(state->TopMargin, 3);
    EXPECT_EQ(SetConverterMargins(state, 0, -4), 0);
    EXPECT_EQ(state->TopMargin, 0);

    // The argument is a selector and not a pixel count: 2 selects 2048 pixels, while the other
    // values tried, 2048 itself among them, select 1728.
    for (auto [value, width] : {std::pair{2, 2048}, {1, 1728}, {0, 1728}, {2048, 1728}}) {
        SetConverterWidth(state, value);
        EXPECT_EQ(state->Width, width) << value;
    }
    SetConverterStationId(state, "123456789012345678901234");
    EXPECT_EQ(state->StationId, "12345678901234567890");
    // Passing null leaves the earlier callback in place.
    SetConverterStatusProc(state, nullptr);
    EXPECT_EQ(state->StatusProc, RecordStatus);
    SetConverterResolution(state, true);
    EXPECT_TRUE(state->Fine);
    int owner = 0;
    SetConverterOwner(state, &owner);
    EXPECT_EQ(state->Owner, &owner);
}

TEST_F(Converter, ImagePlacementDoublesNarrowImagesAndCentresOnTheWholeWidth)
{
    // Doubling must fit beside the left margin of 50: 839 pixels become 1678, exactly 1728 - 50,
    // while 840 would need 1680 and stay single. Centring ignores that margin and uses the whole
    // line: (1728 - 1664) / 16 = 4 bytes on each side. For a doubled image the count is in raster
    // bytes, which are doubled too, so 800 pixels give (1728 - 1600) / 32 = 4. Half height applies
    // only at normal resolution and gives way to doubling.
    struct Case {
        int width;
        bool fine;
        uint16_t options;
        int imageWidth;
        bool doubled;
        bool halfHeight;
        int centerBytes;
    } cases[] = {
        {1728, true, coCenterImage, 1664, false, false, 4},
        {1728, false, 13, 800, true, false, 4},
        {1728, true, 13, 800, false, false, 58},
        {1728, false, 13, 839, true, false, 1}, // 1678 fits exactly
        {1728, false, 13, 840, false, false, 55},
        {1728, false, coHalfHeight, 800, false, true, 0},
        {1728, true, coHalfHeight, 800, false, false, 0},
        {1728, false, coDoubleWidth | coHalfHeight, 800, true, false, 0},
        {1728, false, coCenterImage, 1713, false, false, 0}, // less than 16 pixels to spare
        {2048, false, 13, 999, true, false, 1},
    };
    for (const auto& c : cases) {
        state->Width = c.width;
        state->Fine = c.fine;
        state->Options = c.options;
        // Cleared so that a flag left by the previous case cannot pass for this one's result.
        state->DoubleWidth = state->HalfHeight = false;
        ApplyImagePlacement(state, c.imageWidth);
        EXPECT_EQ(state->DoubleWidth, c.doubled) << c.imageWidth;
        EXPECT_EQ(state->HalfHeight, c.halfHeight) << c.imageWidth;
        EXPECT_EQ(state->CenterBytes, c.centerBytes) << c.imageWidth;
    }
}

TEST_F(Converter, OutputNamesGetTheFaxExtensionOnlyWhenTheyHaveNone)
{
    // A given output name keeps its own extension and gets FXI only if it has none. Without an
    // output name, the input's extension is replaced. Only a dot in the last path component
    // counts, so dir.v2/doc becomes dir.v2/doc.FXI and the directory name stays whole.
    struct Case {
        const char* input;
        const char* outFile;
        const char* expected;
    } cases[] = {
        {"doc.txt", "FAX1", "FAX1.FXI"},
        {"doc.txt", "FAX1.OUT", "FAX1.OUT"},
        {"/tmp/fax/doc.txt", "", "/tmp/fax/doc.FXI"},
        {"doc.txt", "", "doc.FXI"},
        {"doc", "", "doc.FXI"},
        {"dir.v2/doc", "", "dir.v2/doc.FXI"},
        {"Mixed/Case.Tif", "", "Mixed/Case.FXI"},
    };
    for (const auto& c : cases) {
        MakeOutputName(state, c.input, c.outFile);
        EXPECT_EQ(state->OutputName, c.expected) << c.input << " / " << c.outFile;
    }
}

TEST_F(Converter, ConvertsEveryPageAndLibtiffReadsItBack)
{
    // The empty page in the middle shows that a page without rows is still written and counted,
    // and does not end the document.
    input.pages = {NumberedRows(30), NumberedRows(0), NumberedRows(7)};
    SetConverterResolution(state, true);
    SetConverterStationId(state, "LOCAL ID");
    ASSERT_EQ(ConvertInputFile(state, in, out), 0);
    EXPECT_EQ(input.opens, 1);
    EXPECT_EQ(input.closes, 1);
    EXPECT_EQ(input.openedName, in);
    EXPECT_EQ(status.kinds.front(), eskStarting);
    EXPECT_EQ(status.kinds.back(), eskEnding);
    // Every read reports progress: 30 + 1, 0 + 1, 7 + 1 reads.
    EXPECT_EQ(status.kinds.size(), 2u + 31u + 1u + 8u);

    FxiPageReader reader;
    ASSERT_EQ(reader.Open(out), 0);
    EXPECT_EQ(reader.Header().PageCount, 3);
    EXPECT_EQ(reader.Header().StationId, "LOCAL ID");
    reader.Close();
    for (unsigned p = 1; p <= 3; ++p) {
        const PageRecords page = ReadPageRecords(out, p);
        ASSERT_TRUE(page.ok) << p;
        EXPECT_EQ(page.flags, pfLineRecords | pfFine);
        const auto& rows = input.pages[p - 1];
        // Each page stores one record per row plus an end record, so the three pages hold 31, 1
        // and 8 records.
        ASSERT_EQ(page.records.size(), rows.size() + 1) << p;
        if (rows.empty())
            continue; // a valid page of no lines: its header and its end record
        std::vector<Row> decoded;
        std::string problem;
        ASSERT_TRUE(StrictDecode(JoinRecords(page), 1728, static_cast<int>(rows.size()), decoded, problem))
            << p << ": " << problem;
        for (size_t y = 0; y < rows.size(); ++y)
            EXPECT_EQ(decoded[y], ExpectedCodedRow(rows[y], 1728, 50, false)) << p << "/" << y;
    }
}

TEST_F(Converter, TopMarginLinesComeFirstOnEveryPage)
{
    input.pages = {NumberedRows(2), NumberedRows(1)};
    for (auto [widthValue, blankLength] : {std::pair{1, 4u}, {2, 5u}}) {
        SetConverterWidth(state, widthValue);
        ASSERT_EQ(SetConverterMargins(state, 50, 3), 0);
        ASSERT_EQ(ConvertInputFile(state, in, out), 0);
        for (unsigned p = 1; p <= 2; ++p) {
            const PageRecords page = ReadPageRecords(out, p);
            ASSERT_TRUE(page.ok);
            // Three margin lines, the page's rows and the end record: 3 + 2 + 1 = 6 records on the
            // first page and 3 + 1 + 1 = 5 on the second. The margin is thus repeated on each page
            // and not used up by the first.
            ASSERT_EQ(page.records.size(), 3 + input.pages[p - 1].size() + 1);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(page.records[i].size(), blankLength) << widthValue;
            std::vector<Row> decoded;
            std::string problem;
            const int width = widthValue == 2 ? 2048 : 1728;
            const int lines = 3 + static_cast<int>(input.pages[p - 1].size());
            ASSERT_TRUE(StrictDecode(JoinRecords(page), width, lines, decoded, problem)) << problem;
            EXPECT_EQ(decoded[0], WhiteRow(width));
        }
    }
}

TEST_F(Converter, HalfHeightCodesOddReadsAtNormalResolutionOnly)
{
    const auto rows = NumberedRows(7);
    input.pages = {rows};
    // The scripted input does no placement of its own, so the flag set here still holds while the
    // page is read. Fine is false by default, which half height needs.
    state->HalfHeight = true; // as a reader's placement sets it
    ASSERT_EQ(ConvertInputFile(state, in, out), 0);
    const PageRecords page = ReadPageRecords(out, 1);
    ASSERT_TRUE(page.ok);
    ASSERT_EQ(page.records.size(), 4u + 1u); // reads 1, 3, 5, 7
    std::vector<Row> decoded;
    std::string problem;
    ASSERT_TRUE(StrictDecode(JoinRecords(page), 1728, 4, decoded, problem)) << problem;
    // Coded line i comes from read 2 * i counted from 0, so rows 0, 2, 4 and 6 survive and the
    // three between them are dropped.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(decoded[i], ExpectedCodedRow(rows[2 * i], 1728, 50, false)) << i;
}

TEST_F(Converter, YieldsFollowTheOptions)
{
    input.pages = {NumberedRows(40), NumberedRows(5)};
    struct Case {
        uint16_t options;
        std::vector<int> yieldLines;
    } cases[] = {
        {0, {}},
        {coYieldOften, {}},
        {coYield, {41, 6}},
        {coYield | coYieldOften, {16, 32, 41, 6}},
    };
    for (const auto& c : cases) {
        ClearConverterOptions(state, 0xFFFF);
        SetConverterOptions(state, c.options);
        yields = 0;
        yieldLines.clear();
        ASSERT_EQ(ConvertInputFile(state, in, out), 0);
        EXPECT_EQ(yieldLines, c.yieldLines) << c.options;
    }
}

TEST_F(Converter, AQuitRequestEndsTheConversionAndRemovesTheFile)
{
    input.pages = {NumberedRows(40), NumberedRows(5)};
    SetConverterOptions(state, coYield | coYieldOften);
    quitAtYield = 2;
    EXPECT_EQ(ConvertInputFile(state, in, out), ecGotQuitMsg);
    EXPECT_EQ(yields, 2); // nothing runs the loop after the quit
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(input.closes, 1);
    EXPECT_EQ(status.kinds.back(), eskEnding);
    EXPECT_EQ(state->OutFile, nullptr);
}

TEST_F(Converter, FailuresStopAtOnceAndLeaveNoFile)
{
    // Five rows take 6 reads, so a full run makes 8 status calls: starting, one per read, and
    // ending. Call 5 therefore falls on the fourth read, and call 2 + 6 is the ending report, when
    // the file is complete and an abort no longer counts. The input is closed and the ending
    // reported only if the open succeeded; a failed open passes its own code on.
    struct Case {
        const char* what;
        int abortAtStatus;
        int openResult;
        int failOnRead;
        int expected;
        int opens;
        int closes;
        bool endingReported;
    } cases[] = {
        {"abort at the start", 1, 0, 0, ecConvertAbort, 0, 0, false},
        {"input cannot be opened", 0, -2, 0, -2, 1, 0, false},
        {"abort in progress", 5, 0, 0, ecConvertAbort, 1, 1, true},
        {"reader fails", 0, 0, 3, ecBadGraphicsFormat, 1, 1, true},
        {"abort asked in the ending status is ignored", 2 + 6, 0, 0, 0, 1, 1, true},
    };
    for (const auto& c : cases) {
        // Assigning in place resets the counters but keeps the address, so the converter's reader
        // state still points at this object. The same holds for status and g_status.
        input = ScriptedInput{};
        input.pages = {NumberedRows(5)};
        input.openResult = c.openResult;
        input.failOnRead = c.failOnRead;
        status = StatusLog{};
        status.abortAtCall = c.abortAtStatus;
        EraseFile(out);
        EXPECT_EQ(ConvertInputFile(state, in, out), c.expected) << c.what;
        EXPECT_EQ(input.opens, c.opens) << c.what;
        EXPECT_EQ(input.closes, c.closes) << c.what;
        EXPECT_EQ(!status.kinds.empty() && status.kinds.back() == eskEnding, c.endingReported) << c.what;
        EXPECT_EQ(FileExists(out), c.expected == 0) << c.what;
        EXPECT_EQ(state->OutFile, nullptr) << c.what;
    }
}

TEST_F(Converter, AFailingWriteMidConversionLeavesNoFile)
{
    input.pages = {NumberedRows(200)};
    int writes = 0;
    // Other file operations pass without being counted. The first write succeeds and the second
    // fails as if the disk were full, so a partly written file exists that the conversion has to
    // remove.
    SetFileFaultHook([&](FileOpKind op, const std::string&, uint64_t) {
        return op == FileOpKind::Write && ++writes == 2 ? ENOSPC : 0;
    });
    EXPECT_EQ(ConvertInputFile(state, in, out), -101);
    // The hook refers to the local counter, so it must be gone before this test returns.
    SetFileFaultHook(nullptr);
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(input.closes, 1);
    EXPECT_EQ(state->OutFile, nullptr);
}

TEST_F(Converter, AnOutputThatWouldReplaceItsInputIsRefusedBeforeWriting)
{
    input.pages = {NumberedRows(1)};
    const std::string fxi = ScratchFile("already.FXI");
    const std::vector<uint8_t> original = {'k', 'e', 'e', 'p'};
    WriteWholeFile(fxi, original);
    const std::string link = ScratchFile("link.tif");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(fxi.c_str(), link.c_str()), 0);

    // The clash has to be found by which file a name leads to, not by comparing text, as the
    // spelling with ./ and the symbolic link show. The input's default extension is added before
    // the check, so the last case reads already.BMP and may write already.FXI.
    struct Case {
        std::string input;
        std::string outFile;
    } cases[] = {
        {fxi, ""}, // the output name made from the input is the input
        {fxi, fxi},
        {ScratchFile("./already.FXI"), fxi},                  // another spelling of the same file
        {link, fxi},                                          // a link to it
        {ScratchFile("already"), ScratchFile("already.FXI")}, // opened as already.BMP: no clash
    };
    WriteWholeFile(ScratchFile("already.BMP"), {'B', 'M'});
    // The accepted case must stay last: it overwrites already.FXI, and the refused cases compare
    // that file with its original bytes.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        input.opens = 0;
        const int rc = ConvertInputFile(state, c.input, c.outFile);
        if (i + 1 < std::size(cases)) {
            EXPECT_EQ(rc, ecBadArgument) << c.input;
            EXPECT_EQ(input.opens, 0) << c.input;
            EXPECT_EQ(ReadWholeFile(fxi), original) << c.input;
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(input.openedName, ScratchFile("already.BMP"));
        }
    }
}

TEST_F(Converter, AnInputWithoutExtensionIsOpenedWithTheDefaultOne)
{
    input.pages = {NumberedRows(1)};
    const std::string bare = ScratchFile("scan");
    ASSERT_EQ(ConvertInputFile(state, bare, ""), 0);
    EXPECT_EQ(input.openedName, bare + ".BMP");
    EXPECT_EQ(state->OutputName, bare + ".FXI");
    EXPECT_TRUE(FileExists(bare + ".FXI"));

    // Only the name lookup is called from here on, as there is no file under the bare name to
    // convert.
    state->DefaultExtension.clear(); // nothing to add: the name stays as given
    EXPECT_EQ(ConverterInputName(state, bare), bare);
    EXPECT_EQ(ConverterInputName(state, ""), "");
}

TEST_F(Converter, TheDitherCopyIsDeletedWhenTheConversionEnds)
{
    input.pages = {NumberedRows(1)};
    // These are globals and not part of the converter. A conversion that finds the flag set
    // deletes the named file and clears the flag, so the next one does not try again.
    DitherFileName = ScratchFile("~DIT1234.tmp");
    WriteWholeFile(DitherFileName, {'B', 'M'});
    DitherFileMade = true;
    ASSERT_EQ(ConvertInputFile(state, in, out), 0);
    EXPECT_FALSE(FileExists(DitherFileName));
    EXPECT_FALSE(DitherFileMade);
}

TEST_F(Converter, WithoutOutputTheLoopStillReadsEveryPage)
{
    input.pages = {NumberedRows(3), NumberedRows(2)};
    // A null output runs the reader alone. CurrentLine starts again on each page and includes the
    // end-of-page read, which is why it ends at 3 for the two rows of page 2. The total is (3 + 1)
    // + (2 + 1) = 7 reads.
    ASSERT_EQ(RunConverterLoop(state, in, nullptr), 0);
    EXPECT_EQ(state->CurrentPage, 2);
    EXPECT_EQ(state->CurrentLine, 3);
    EXPECT_EQ(input.reads, 4 + 3);
}

TEST_F(Converter, AnEngineWithoutReaderFailsInsteadOfCrashing)
{
    ConverterState* bare = nullptr;
    // Creation accepts null callbacks; the missing reader is reported only when a conversion is
    // started. Freeing also sets the caller's pointer to null.
    ASSERT_EQ(CreateConverter(bare, nullptr, nullptr, nullptr, nullptr, "TXT"), 0);
    EXPECT_EQ(ConvertInputFile(bare, in, out), ecBadArgument);
    EXPECT_FALSE(FileExists(out));
    FreeConverter(bare);
    EXPECT_EQ(bare, nullptr);
}

TEST_F(Converter, TheSameEngineCanConvertTwice)
{
    input.pages = {NumberedRows(3)};
    ASSERT_EQ(ConvertInputFile(state, in, out), 0);
    const auto first = ReadPageRecords(out, 1);
    // Opening rewinds the scripted input, so both runs see the same rows. A difference in the
    // records would mean that coding state from the first run had leaked into the second.
    ASSERT_EQ(ConvertInputFile(state, in, out), 0);
    const auto second = ReadPageRecords(out, 1);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.records, first.records);
    EXPECT_EQ(second.dataLength, first.dataLength);
}

TEST_F(Converter, AQuitRequestMadeInsideAYieldIsAnsweredAtOnceAndStaysPending)
{
    input.pages = {NumberedRows(3), NumberedRows(3), NumberedRows(3)};
    // This pump replaces the fixture's and answers 0 although it has just requested a quit. The
    // conversion must therefore notice the pending request itself, and it stops after page 1 with
    // two pages unread.
    SetYieldPump([this] {
        ++yields;
        RequestQuit(); // as the program's quit arriving among the pending events
        return 0;
    });
    EXPECT_EQ(ConvertInputFile(state, in, out), ecGotQuitMsg);
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(state->CurrentPage, 1);
    EXPECT_FALSE(FileExists(out));
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(YieldToMessageLoop(), ecGotQuitMsg);
    EXPECT_EQ(yields, 1); // no event runs once the program is ending
    // The request is global and stays set, so leaving it would end later tests at their first
    // yield.
    ClearQuitRequest();
}

// Whatever the input, a page is at most kMaxPageRows rows: one row more (a
// reader whose header told nothing of its height) or a top margin taller than
// that ends the conversion with -8002 and leaves no fax file.
TEST_F(Converter, APageTallerThanAnyFaxPageIsRefusedAndLeavesNoFile)
{
    const Row white = WhiteRow(1728);
    struct Case {
        const char* what;
        int rows;
        int topMargin;
        int expected;
    } cases[] = {
        {"the tallest page", kMaxPageRows, 0, 0},
        {"one row more", kMaxPageRows + 1, 0, ecBadGraphicsFormat},
        {"a top margin taller than a page", 1, kMaxPageRows + 1, ecBadGraphicsFormat},
    };
    for (const auto& c : cases) {
        input = ScriptedInput{};
        input.pages = {std::vector<Row>(static_cast<std::size_t>(c.rows), white)};
        // Set on the state directly, and given in each case so that no margin carries over from
        // the one before.
        state->TopMargin = c.topMargin;
        EraseFile(out);
        EXPECT_EQ(ConvertInputFile(state, in, out), c.expected) << c.what;
        EXPECT_EQ(FileExists(out), c.expected == 0) << c.what;
        EXPECT_EQ(state->OutFile, nullptr) << c.what;
        // The tallest page takes kMaxPageRows row reads and one for its end. A page with one row
        // more must be refused by that same read number, so reading cannot run on without a limit.
        EXPECT_LE(input.reads, kMaxPageRows + 1) << c.what;
    }
}
