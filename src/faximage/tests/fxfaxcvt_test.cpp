/*
 * Tests a fax converter and an unpacker against real files. The converter tests write a bitmap or
 * text file, or feed lines through handlers, run the conversion, and mostly read the resulting fax
 * file back through the unpacker to check page count, size and single pixels. The unpacker tests
 * build fax files from rows of known length, so the expected bitmap sizes can be worked out by
 * hand. Failure tests check the exception class and its message, that no output file remains, and
 * that the number of open descriptors is back where it started.
 */
#include "faximage/fxfaxcvt.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

#include "faximage/monobmp.h"
#include "faxpages.h"
#include "platform/files/paths.h"

using namespace faxpages;

namespace {

// Treats every stat failure as absence, so a path that cannot be reached also counts as not
// existing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so only the
// difference between two calls means anything. It is 0 if the directory cannot be opened.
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

// Runs f and turns the outcome into a string, so one EXPECT_EQ checks both class and message. E is
// named by the caller and also matches classes derived from it. The handler for E has to come
// first, or std::exception would take every E derived from it. Something thrown that is neither
// passes through to the test.
template <class E, class F> std::string Raises(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "nothing raised";
}

// A 1-bit BMP of the given size with a black bar in row y0 .. y1, pixels x0 .. x1.
std::string WriteBmp(const std::string& name, int w, int h, int x0, int x1, int y0, int y1)
{
    // Bytes per row, rounded up to whole bytes: 1728 pixels take 216 and 200 take 25.
    const int stride = (w + 7) / 8;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0);
    // Both end bounds are exclusive. The leftmost pixel is the top bit of its byte, so pixel 10
    // sets 0x20 in byte 1 of its row.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            rows[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    const std::string path = ScratchFile(name);
    // A fatal ASSERT is only allowed in a function returning void, so a failed write is recorded
    // here and the path is still returned.
    EXPECT_EQ(WriteMonoBmpFile(path, w, h, rows.data(), static_cast<size_t>(stride)), 0);
    return path;
}

} // namespace

// ---- converter -------------------------------------------------------------

TEST(FaxConverter, DefaultsAndPropertySideEffects)
{
    TFxFaxConverter c;
    EXPECT_EQ(c.InputDocumentType(), idNone);
    EXPECT_EQ(c.Options(), 13);
    EXPECT_EQ(c.Resolution(), frNormal);
    EXPECT_EQ(c.Width(), fwNormal);
    EXPECT_EQ(c.TopMargin(), 0u);
    EXPECT_EQ(c.LeftMargin(), 50u);
    EXPECT_EQ(c.LinesPerPage(), 60u);
    EXPECT_EQ(c.TabStop(), 4u);
    EXPECT_EQ(c.FontFile(), "FXFAX.FNT");
    EXPECT_EQ(c.FontType(), ffStandard);
    EXPECT_EQ(c.Engine(), nullptr);

    // Asking for coYieldOften alone brings coYield with it. The next call shows that a new set
    // replaces the old one instead of adding to it.
    c.SetOptions(coYieldOften);
    EXPECT_EQ(c.Options(), coYield | coYieldOften);
    c.SetOptions(coCenterImage);
    EXPECT_EQ(c.Options(), coCenterImage);

    // A changed document name rewrites the output name: same directory and stem, extension FXI.
    // Code that wants its own output name therefore has to set it after the document name.
    c.SetDocumentFile("/tmp/fax/PAGE.BMP");
    EXPECT_EQ(c.OutFileName(), "/tmp/fax/PAGE.FXI");
    c.SetOutFileName("other.fxi");
    c.SetDocumentFile("/tmp/fax/PAGE.BMP"); // the same name: nothing else changes
    EXPECT_EQ(c.OutFileName(), "other.fxi");
    c.SetDocumentFile("/tmp/fax/page.bmp"); // names are compared exactly
    EXPECT_EQ(c.OutFileName(), "/tmp/fax/page.FXI");
    c.SetOutFileName("other.fxi");
    // An empty document name differs from the stored one, yet it leaves the output name alone.
    c.SetDocumentFile("");
    EXPECT_EQ(c.OutFileName(), "other.fxi");
    c.SetComponentLoading(true);
    c.SetDocumentFile("doc.txt");
    EXPECT_EQ(c.OutFileName(), "other.fxi") << "left as stored while loading";
    EXPECT_EQ(c.DocumentFile(), "doc.txt");
}

TEST(FaxConverter, RefusesKindsThatCannotBeConvertedFromAFile)
{
    for (TFaxInputDocumentType kind : {idNone, idBitmap}) {
        TFxFaxConverter c;
        c.SetInputDocumentType(kind);
        // The bitmap itself is convertible, as later tests show, so the refusal comes from the
        // document kind and not from the file.
        c.SetDocumentFile(WriteBmp("refuse.bmp", 64, 8, 0, 8, 0, 8));
        EXPECT_EQ(Raises<EBadArgument>([&] { c.RunFileConversion(); }), "Bad argument passed to function");
        EXPECT_FALSE(Exists(c.OutFileName()));
        EXPECT_EQ(c.Engine(), nullptr);
        // While the loading flag is set, the call that was just refused returns without raising.
        c.SetComponentLoading(true);
        EXPECT_NO_THROW(c.RunFileConversion());
    }
}

TEST(FaxConverter, ConvertsABitmapThatTheUnpackerReadsBack)
{
    TFxFaxConverter c;
    c.SetInputDocumentType(idBmp);
    c.SetOptions(coCenterImage | coYield);
    c.SetResolution(frHigh);
    c.SetDocumentFile(WriteBmp("page.bmp", 1728, 100, 0, 800, 10, 20));
    std::vector<std::pair<bool, bool>> notices;
    c.OnStatus = [&](TFxCustomFaxConverter* F, bool starting, bool ending, int32_t, int32_t, int32_t, int32_t,
                     bool& abort) {
        EXPECT_EQ(F, &c);
        notices.emplace_back(starting, ending);
        abort = false;
    };
    ASSERT_NO_THROW(c.RunFileConversion());
    ASSERT_NE(c.Engine(), nullptr) << "the engine stays until the next conversion";
    ASSERT_TRUE(Exists(c.OutFileName()));
    // At least one notice has to lie between the starting one and the ending one.
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front(), std::make_pair(true, false));
    EXPECT_EQ(notices.back(), std::make_pair(false, true));

    TFxFaxUnpacker u;
    u.SetInFileName(c.OutFileName());
    EXPECT_EQ(u.FaxPageCount(), 1);
    // Fine follows from frHigh. It also matters for the height: a fine page keeps its 100 rows,
    // while the unpacker's default mode doubles the rows of a normal one.
    EXPECT_TRUE(u.FirstPageFine());
    EXPECT_FALSE(u.FirstPageWide());
    const MonoBitmap page = u.PageToBitmap(1);
    EXPECT_EQ(page.Height(), 100);
    // Margin 50, then the bar of 800 pixels from the image's pixel 0 (the
    // image fills the line, so it is not centred): black ends at pixel 850.
    EXPECT_EQ(page.Width(), 864);
    // Pixel returns true for white. The width above is the black end at 850 rounded up to a
    // multiple of 16, 54 * 16 = 864. Row 15 crosses the bar, which covers rows 10 to 19, and row 5
    // lies above it.
    EXPECT_TRUE(page.Pixel(10, 15)) << "white margin";
    EXPECT_FALSE(page.Pixel(50, 15));
    EXPECT_FALSE(page.Pixel(849, 15));
    EXPECT_TRUE(page.Pixel(850, 15));
    EXPECT_TRUE(page.Pixel(400, 5));
}

TEST(FaxConverter, TextWideAndTopMargin)
{
    const std::string txt = ScratchFile("letter.txt");
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and closed before the converter opens it. The form feed splits it into the two pages counted
    // below.
    std::ofstream(txt) << "Hello\n\fSecond page\n";
    TFxFaxConverter c;
    c.SetInputDocumentType(idText);
    c.SetWidth(fwWide);
    c.SetTopMargin(3);
    c.SetDocumentFile(txt);
    ASSERT_NO_THROW(c.RunFileConversion());
    TFxFaxUnpacker u;
    u.SetInFileName(c.OutFileName());
    EXPECT_EQ(u.FaxPageCount(), 2);
    // The resolution was left at its default, frNormal, so only the width flag is set.
    EXPECT_FALSE(u.FirstPageFine());
    EXPECT_TRUE(u.FirstPageWide());
}

TEST(FaxConverter, FailuresRaiseAndLeaveNoFile)
{
    // Each case below has its own block, so its converter and the engine it keeps are destroyed
    // before the final count.
    const int openBefore = OpenFileCount();
    {
        TFxFaxConverter c;
        c.SetInputDocumentType(idBmp);
        c.SetDocumentFile(ScratchFile("missing.bmp"));
        EXPECT_EQ(Raises<EInOutError>([&] { c.RunFileConversion(); }), "File not found");
        EXPECT_FALSE(Exists(c.OutFileName()));
    }
    {
        TFxFaxConverter c;
        c.SetInputDocumentType(idTiff);
        // The name says TIFF but the content is a BMP, so the error has to come from looking at
        // the content.
        c.SetDocumentFile(WriteBmp("not-a-tiff.tif", 64, 8, 0, 8, 0, 8));
        EXPECT_EQ(Raises<EBadGraphicsFormat>([&] { c.RunFileConversion(); }), "Unsupported graphics file format");
        EXPECT_FALSE(Exists(c.OutFileName()));
    }
    {
        // An output that would replace its own input.
        TFxFaxConverter c;
        c.SetInputDocumentType(idBmp);
        const std::string bmp = WriteBmp("self.bmp", 64, 8, 0, 8, 0, 8);
        c.SetDocumentFile(bmp);
        // Has to follow SetDocumentFile, which would otherwise replace this name with self.FXI.
        c.SetOutFileName(bmp);
        EXPECT_EQ(Raises<EBadArgument>([&] { c.RunFileConversion(); }), "Bad argument passed to function");
        std::ifstream in(bmp, std::ios::binary);
        // A BMP starts with the letters BM. Had the file been truncated for output, get would
        // return end of file instead.
        EXPECT_EQ(in.get(), 'B') << "the input is untouched";
    }
    {
        // Abort from the status event.
        TFxFaxConverter c;
        c.SetInputDocumentType(idBmp);
        c.SetDocumentFile(WriteBmp("abort.bmp", 200, 300, 0, 8, 0, 300));
        c.OnStatus = [](TFxCustomFaxConverter*, bool, bool, int32_t, int32_t lines, int32_t, int32_t, bool& abort) {
            // The bitmap has 300 rows, so the abort comes part-way, once output is under way.
            abort = lines > 100;
        };
        EXPECT_EQ(Raises<EConvertAbort>([&] { c.RunFileConversion(); }), "User aborted fax conversion");
        EXPECT_FALSE(Exists(c.OutFileName()));
    }
    {
        // A status handler that raises: its exception reaches the caller, and
        // the engine still closes and removes the fax file on its way out.
        TFxFaxConverter c;
        c.SetInputDocumentType(idBmp);
        c.SetDocumentFile(WriteBmp("raise.bmp", 200, 300, 0, 8, 0, 300));
        c.OnStatus = [](TFxCustomFaxConverter*, bool, bool, int32_t, int32_t lines, int32_t, int32_t, bool&) {
            // Tests for exactly 50, so the case relies on a status call that reports that line
            // count.
            if (lines == 50)
                throw std::runtime_error("handler failed");
        };
        EXPECT_EQ(Raises<std::runtime_error>([&] { c.RunFileConversion(); }), "handler failed");
        EXPECT_FALSE(Exists(c.OutFileName()));
        // The component works again afterwards.
        c.OnStatus = nullptr;
        // Same object and same file names as the failed run, so nothing left over from the failure
        // may block a second conversion.
        EXPECT_NO_THROW(c.RunFileConversion());
        EXPECT_TRUE(Exists(c.OutFileName()));
    }
    EXPECT_EQ(OpenFileCount(), openBefore) << "no failure leaves a file open";
}

TEST(FaxConverter, UserInput)
{
    {
        // No read handler: every read ends the page, and no page follows.
        TFxFaxConverter c;
        c.SetInputDocumentType(idUser);
        c.SetDocumentFile(ScratchFile("user-empty.in"));
        ASSERT_NO_THROW(c.RunFileConversion());
        TFxFaxUnpacker u;
        u.SetInFileName(c.OutFileName());
        EXPECT_EQ(u.FaxPageCount(), 1);
        EXPECT_TRUE(u.PageToBitmap(1).IsEmpty());
    }
    {
        TFxFaxConverter c;
        c.SetInputDocumentType(idUser);
        // The extension is added to a document name that has none, so the open event should
        // receive user-lines.usr.
        c.SetDefUserExtension("usr");
        c.SetDocumentFile(ScratchFile("user-lines"));
        std::string opened;
        int closed = 0, lines = 0;
        c.OnOpenUserFile = [&](TFxCustomFaxConverter*, const std::string& name) { opened = name; };
        c.OnCloseUserFile = [&](TFxCustomFaxConverter*) { ++closed; };
        // The first three calls deliver a line each. The fourth sets eop, which ends the page, and
        // with more left false no further page is asked for.
        c.OnReadUserLine = [&](TFxCustomFaxConverter*, uint8_t* data, int32_t& len, bool& eop, bool& more) {
            eop = lines == 3;
            more = false;
            if (!eop) {
                data[0] = 0xFF; // 8 black pixels after the margin
                // The length is in bytes: 216 * 8 = 1728 pixels, a full line of normal width. Only
                // the first byte is written here, so the width checked below holds only if the
                // rest of the line is white.
                len = 216;
                ++lines;
            }
        };
        ASSERT_NO_THROW(c.RunFileConversion());
        EXPECT_EQ(opened, ScratchFile("user-lines") + ".usr");
        EXPECT_EQ(closed, 1);
        TFxFaxUnpacker u;
        u.SetInFileName(c.OutFileName());
        // The page has normal resolution, so asNone halves the width and keeps three rows, where
        // the default mode would double the height to six.
        u.SetAutoScaleMode(asNone);
        const MonoBitmap page = u.PageToBitmap(1);
        EXPECT_EQ(page.Height(), 3);
        // The margin of 50 plus 8 black pixels gives 58, halved to 29 and rounded up to 32.
        EXPECT_EQ(page.Width(), 32) << "58 pixels at half width, rounded up to 16";
        // The first black pixel is at 50 on the fax line, hence 25 at half width.
        EXPECT_FALSE(page.Pixel(25, 0));
    }
    {
        // Handler exceptions become the conversion's code.
        struct Case {
            // Unlike an exception from OnStatus, which reaches the caller as it was thrown, one
            // from OnReadUserLine is translated: the plain runtime_error has to arrive as an
            // EFxException with ecUnknownException. Left untranslated, it would match neither
            // handler below and fail the test.
            std::function<void()> raise;
            int code;
        } cases[] = {
            {[] { throw MakeFxException<EFaxBadFormat>(ecFaxBadFormat); }, ecFaxBadFormat},
            {[] { throw EOutOfMemory("no memory"); }, ecOutOfMemory},
            {[] { throw std::runtime_error("other"); }, ecUnknownException},
        };
        for (const auto& cs : cases) {
            TFxFaxConverter c;
            c.SetInputDocumentType(idUser);
            c.SetDocumentFile(ScratchFile("user-raise.in"));
            c.OnReadUserLine = [&](TFxCustomFaxConverter*, uint8_t*, int32_t&, bool&, bool&) { cs.raise(); };
            int code = 0;
            try {
                c.RunFileConversion();
            } catch (const EFxException& e) {
                code = e.ErrorCode;
            } catch (const EOutOfMemory&) {
                // EOutOfMemory is recognised by its type, and its code is filled in by hand.
                code = ecOutOfMemory;
            }
            EXPECT_EQ(code, cs.code);
            EXPECT_FALSE(Exists(c.OutFileName()));
        }
    }
}

// ---- unpacker ----------------------------------------------------------------

TEST(FaxUnpacker, DefaultsAndPropertySideEffects)
{
    TFxFaxUnpacker u;
    EXPECT_EQ(u.Options(), uoYield);
    EXPECT_EQ(u.AutoScaleMode(), asDoubleHeight);
    EXPECT_FALSE(u.WhitespaceCompression());
    EXPECT_FALSE(u.Scaling());
    EXPECT_EQ(u.HorizMult(), 1u);
    EXPECT_EQ(u.Engine(), nullptr);

    u.SetHorizMult(3);
    // Zero is ignored and the previous value stays, here 3. The divisor below likewise keeps its
    // default of 1.
    u.SetHorizMult(0);
    EXPECT_EQ(u.HorizMult(), 3u);
    u.SetVertDiv(0);
    EXPECT_EQ(u.VertDiv(), 1u);

    u.SetInFileName("FAX0001.FXI");
    // The output name is the input name without its extension, directory included. As in the
    // converter, setting the same name again changes nothing, and letter case counts as a
    // difference.
    EXPECT_EQ(u.OutFileName(), "FAX0001");
    u.SetOutFileName("kept");
    u.SetInFileName("FAX0001.FXI");
    EXPECT_EQ(u.OutFileName(), "kept");
    u.SetInFileName("fax0001.fxi"); // another file on Linux
    EXPECT_EQ(u.OutFileName(), "fax0001");
    u.SetInFileName("/var/fax/receive/FAX0002.FXI");
    EXPECT_EQ(u.OutFileName(), "/var/fax/receive/FAX0002");
}

TEST(FaxUnpacker, QueriesRaiseTheEngineCodes)
{
    // The first page is 1728 pixels wide and fine, the second 2048 wide and normal, each with a
    // single row.
    const std::string two = WriteFxi("unpack-two.fxi", {RecordPage({BarRow(1728, 0, 8)}, 1728, true),
                                                        RecordPage({BarRow(2048, 0, 8)}, 2048, false)});
    const int openBefore = OpenFileCount();
    TFxFaxUnpacker u;
    u.SetInFileName(ScratchFile("unpack-missing.fxi"));
    // Written out instead of using Raises because the numeric ErrorCode is checked as well as the
    // message.
    try {
        u.FaxPageCount();
        ADD_FAILURE() << "nothing raised";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.ErrorCode, 2);
    }
    EXPECT_EQ(Raises<EInOutError>([&] { u.FirstPageFine(); }), "File not found");
    // While loading, queries on the missing file give zero or an empty bitmap instead of raising.
    u.SetComponentLoading(true);
    EXPECT_EQ(u.FaxPageCount(), 0);
    EXPECT_TRUE(u.PageToBitmap(1).IsEmpty());
    u.SetComponentLoading(false);

    u.SetInFileName(two);
    EXPECT_EQ(u.FaxPageCount(), 2);
    // Pages count from 1, so 3 is past the end of this file and 0 is before its start. Both are
    // reported as a format error, not as a bad argument.
    EXPECT_EQ(Raises<EFaxBadFormat>([&] { u.PageToBitmap(3); }), "File is not an FXI file");
    EXPECT_EQ(Raises<EFaxBadFormat>([&] { u.PageToBitmap(0); }), "File is not an FXI file");

    // With compression on, replacing 2 blank lines by 3 is refused, while 0 and 0 is accepted and
    // the page decodes to its one row.
    u.SetWhitespaceCompression(true);
    u.SetWhitespaceFrom(2);
    u.SetWhitespaceTo(3);
    EXPECT_EQ(Raises<EBadArgument>([&] { u.PageToBitmap(1); }), "Bad argument passed to function");
    u.SetWhitespaceFrom(0);
    u.SetWhitespaceTo(0);
    EXPECT_EQ(u.PageToBitmap(1).Height(), 1);
    // The unpacker is still alive here, so this also shows that it holds no file open between
    // calls.
    EXPECT_EQ(OpenFileCount(), openBefore) << "no failure leaves a file open";
}

TEST(FaxUnpacker, AutoScaleModesAndScaling)
{
    std::vector<Row> rows(10, BarRow(1728, 0, 1700));
    const std::string path = WriteFxi("unpack-normal.fxi", {RecordPage(rows, 1728, false)});
    struct Case {
        TAutoScaleMode mode;
        bool scaling;
        // Expected sizes for 10 normal-resolution rows that are black up to pixel 1700. Doubling
        // the height keeps the width, 1700 rounded up to 1712, and gives 20 rows. The other two
        // modes halve the width to 850, rounded up to 864, and keep 10 rows. Scaling by one half
        // then gives 432 by 5.
        int width, height;
    } cases[] = {
        {asDoubleHeight, false, 1712, 20},
        {asNone, false, 864, 10},
        {asHalfWidth, false, 864, 10},
        {asNone, true, 432, 5},
    };
    for (const auto& c : cases) {
        TFxFaxUnpacker u;
        u.SetInFileName(path);
        u.SetAutoScaleMode(c.mode);
        u.SetScaling(c.scaling);
        // The divisors are set in every case, but the first three expected sizes show that they
        // have no effect until scaling is on.
        u.SetHorizDiv(2);
        u.SetVertDiv(2);
        int lineEvents = 0;
        u.OnOutputLine = [&](TFxCustomFaxUnpacker*, bool, bool, const uint8_t*, int32_t, int32_t) { ++lineEvents; };
        const MonoBitmap b = u.PageToBitmap(1);
        EXPECT_EQ(b.Width(), c.width) << c.mode << c.scaling;
        EXPECT_EQ(b.Height(), c.height) << c.mode << c.scaling;
        EXPECT_FALSE(b.Pixel(0, 0)) << "inverted: black is 0";
        EXPECT_EQ(lineEvents, 0) << "PageToBitmap decodes into the bitmap builder";
    }
}

TEST(FaxUnpacker, StatusAbortAndCallsFromHandlers)
{
    std::vector<Row> rows(300, BarRow(1728, 0, 1000));
    const std::string path = WriteFxi("unpack-status.fxi", {RecordPage(rows, 1728, true)});
    TFxFaxUnpacker u;
    u.SetInFileName(path);
    int calls = 0;
    int32_t lastDone = 0, total = 0;
    // Starts at a value no page count can have, so the check below also proves that the handler
    // reached its nested call.
    int nestedCount = -1;
    u.OnStatus = [&](TFxCustomFaxUnpacker* s, const std::string& name, int32_t page, int32_t done, int32_t tot) {
        EXPECT_EQ(s, &u);
        EXPECT_EQ(name, path);
        EXPECT_EQ(page, 1);
        ++calls;
        lastDone = done;
        total = tot;
        // The counter is raised before this test, so the branch runs once even if the nested call
        // should report status itself.
        if (calls == 500) {
            // Another call from a handler while the decode runs gets its own
            // engine; then uoAbort stops the running decode.
            nestedCount = u.FaxPageCount();
            // Set on the component during the decode, so the change has to reach the engine that
            // is already running.
            u.SetOptions(uoYield | uoAbort);
        }
    };
    const MonoBitmap b = u.PageToBitmap(1);
    EXPECT_EQ(nestedCount, 1);
    EXPECT_GT(b.Height(), 0);
    EXPECT_LT(b.Height(), 300) << "stopped part-way, the rows so far stand";
    EXPECT_LT(lastDone, total);

    // uoAbort is not carried into the next call's engine.
    calls = 0;
    // The handler has to go as well: with the counter back at 0 it would set uoAbort again at call
    // 500.
    u.OnStatus = nullptr;
    EXPECT_EQ(u.PageToBitmap(1).Height(), 300);
}
