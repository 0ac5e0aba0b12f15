/*
 * Runs whole print jobs against a recording device and checks what reaches it: sheets, text, rules
 * and bitmaps, along with log codes, progress steps and status display calls. Each test writes
 * small fax files, gives a printer the file name and starts the job. The fixture replaces the
 * system device, the message pump and the clock, so output and time stamps are repeatable. Its
 * pump hook is the way into a running job, and the cancel tests use it to act at a chosen page and
 * step.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "faximage/fxfaxprn.h"
#include "faximage/fxiformat.h"
#include "platform/base/yieldpump.h"
#include "faximage/tests/recordingprintdevice.h"
#include "testing/image/fxitiff.h"

namespace {

using testing_fx::Row;

// An empty pair of braces in a page list means a good page: 40 rows, fine, 1728 pixels wide.
struct PageSpec {
    int rows = 40;
    bool fine = true;
    bool wide = false;
    bool damaged = false; // a raw page without data, which does not decode
};

// Page p holds a black block p * 8 pixels wide in its first rows, and a black
// pixel in its bottom-right corner so that its bitmap keeps the full width.
std::string MakeFax(const std::string& name, const std::vector<PageSpec>& pages)
{
    const std::string path = testing_fx::ScratchDir() + "/" + name;
    ::unlink(path.c_str());
    FxiRawWriter w;
    EXPECT_EQ(w.Create(path, "PRINTER TEST"), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageSpec& p = pages[i];
        const int width = p.wide ? 2048 : 1728;
        EXPECT_EQ(w.BeginPage(static_cast<uint16_t>((p.fine ? pfFine : 0) | (p.wide ? pfWide : 0))), 0);
        // A damaged page is begun and ended without data. Its header is in order, so reading the
        // file name succeeds and the error appears only when the page is decoded.
        if (!p.damaged) {
            std::vector<Row> rows(static_cast<size_t>(p.rows), Row(static_cast<size_t>(width / 8), 0));
            // i counts from 0, so the first page gets one black byte and the third gets three,
            // which lets a test tell the pages apart by their bitmaps. Pages with fewer than four
            // rows are filled only as far as they go.
            for (int y = 0; y < std::min(4, p.rows); ++y)
                for (size_t b = 0; b <= i; ++b)
                    rows[static_cast<size_t>(y)][b] = 0xFF;
            // The lowest bit of a row's last byte is its rightmost pixel.
            rows.back().back() |= 1;
            const std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(rows, width);
            EXPECT_EQ(w.Append(data.data(), data.size()), 0);
        }
        EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.Close(), 0);
    return path;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the carriage returns, which the log tests compare. A file that is not
    // there reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A status display whose window is a plain record.
class FakeForm : public IFaxPrinterStatusForm {
public:
    TPosition position = poDesigned;
    bool ctl3D = false;
    bool visible = false;
    TPosition Position() const override { return position; }
    void SetPosition(TPosition v) override { position = v; }
    bool Ctl3D() const override { return ctl3D; }
    void SetCtl3D(bool v) override { ctl3D = v; }
    bool Visible() const override { return visible; }
    void SetVisible(bool v) override { visible = v; }
};

// Records each display call as two letters, "F-" for the first, "--" for a step and "-L" for the
// last. It can also show its form by itself or throw on a step, to test how the printer reacts.
class FakeStatus : public TFxAbstractFaxPrinterStatus {
public:
    explicit FakeStatus(TFxComponentOwner* owner = nullptr, bool showsItself = false)
        : TFxAbstractFaxPrinterStatus(owner), showsItself_(showsItself)
    {
        // The display is opened here and closed in this class's destructor because the virtual
        // CreateDisplay and DestroyDisplay resolve to these versions only while the derived object
        // exists. The form is a member, so it is still alive at both points.
        OpenDisplay();
    }
    ~FakeStatus() override { CloseDisplay(); }

    void UpdateDisplay(bool First, bool Last) override
    {
        // The call is recorded before a possible throw, so failing steps are counted too.
        calls.push_back(std::string(First ? "F" : "-") + (Last ? "L" : "-"));
        if (First && showsItself_)
            form.visible = true;
        if (Last)
            form.visible = false;
        if (throwOnStep && !First && !Last)
            throw std::runtime_error("display failure");
    }

    std::vector<std::string> calls;
    FakeForm form;
    bool throwOnStep = false;

protected:
    // Hands over the address of a member. The form is not made for the purpose and must not be
    // deleted by whoever receives it.
    void CreateDisplay() override { SetDisplay(&form); }
    void DestroyDisplay() override { SetDisplay(nullptr); }

private:
    bool showsItself_;
};

// Puts a recording device, a counting pump and a fixed clock in place of the system's, and takes
// them out again after each test.
class FaxPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = SetSystemFaxPrintDevice(&device);
        // The pump captures this fixture, so it has to be removed in TearDown before the object
        // goes. The count is raised before the hook runs.
        SetYieldPump([this] {
            ++yields;
            if (onYield)
                onYield();
            return 0;
        });
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        SetPrintClock([] { return std::time_t{1797672600}; }); // 2026-12-19 09:30:00 UTC
    }
    void TearDown() override
    {
        SetYieldPump(nullptr);
        SetPrintClock(nullptr);
        SetSystemFaxPrintDevice(old_);
        // A test may leave a dialog runner that refers to its own local variables, so it is
        // cleared here as well.
        SetPrintDialogRunner(nullptr);
    }

    // Records the log and status events of a printer.
    void Watch(TFxFaxPrinter& p)
    {
        // The events are stored as plain ints, which lets the tests compare them with lists of
        // enum values.
        p.OnFaxPrintLog = [this](TFxCustomFaxPrinter*, TFaxPLCode c) { logCodes.push_back(c); };
        p.OnFaxPrintStatus = [this](TFxCustomFaxPrinter*, TFaxPrintProgress s) { progress.push_back(s); };
    }

    RecordingPrintDevice device;
    int yields = 0;
    // Called from inside a running job at every yield when set. A hook that captures variables of
    // a loop body has to be cleared before they go out of scope.
    std::function<void()> onYield;
    std::vector<int> logCodes;
    std::vector<int> progress;

private:
    FaxPrintDevice* old_ = nullptr;
};

TEST_F(FaxPrinterTest, DefaultsAndSharedCaption)
{
    TFxFaxPrinter p;
    // Making a printer is enough to give the device its default job title.
    EXPECT_EQ(device.title, "FxKit Fax Printer");
    EXPECT_EQ(p.FaxFooter().Caption(), "PAGE: $P of $N");
    EXPECT_TRUE(p.FaxFooter().Enabled());
    EXPECT_EQ(p.FaxHeader().Caption(), "FILE: $F");
    EXPECT_TRUE(p.FaxHeader().Enabled());
    EXPECT_EQ(p.FaxHeader().Font().Name, "Arial");
    EXPECT_EQ(p.FaxHeader().Font().Size(), 8);
    EXPECT_EQ(p.FaxHeader().LineHeight, 0);
    EXPECT_FALSE(p.MultiPage());
    EXPECT_EQ(p.PrintScale(), psFitToPage);
    EXPECT_TRUE(p.FileName().empty());
    EXPECT_EQ(p.PrintPageCount, 0);
    EXPECT_EQ(p.PrintProgress, ppIdle);
    EXPECT_EQ(p.StatusDisplay(), nullptr);
    EXPECT_EQ(p.FaxPrinterLog(), nullptr);
    EXPECT_EQ(p.Unpacker().Options(), uoYield);

    // Every fax printer shows and sets the one system printer's job title.
    TFxFaxPrinter q;
    // The caption is set through one printer and read through the other, which shows that it is
    // not kept for each object separately.
    q.SetCaption("FX Fax Printer");
    EXPECT_EQ(p.Caption(), "FX Fax Printer");

    EXPECT_STREQ(PrintProgressText(ppIdle), "Idle");
    EXPECT_STREQ(PrintProgressText(ppUnpacked), "Composing");
    EXPECT_STREQ(PrintProgressText(ppDrawing), "Rendering");
    EXPECT_STREQ(PrintProgressText(ppDrawn), "Submitting");
    EXPECT_STREQ(PrintProgressText(ppUnpacking), "Converting");
}

TEST_F(FaxPrinterTest, FileNameReadsTheHeaders)
{
    const std::string three = MakeFax("three.fxi", {{}, {}, {}});
    const std::string wideNormal = MakeFax("widenormal.fxi", {{40, false, true}});
    const std::string empty = MakeFax("empty.fxi", {});

    TFxFaxPrinter p;
    p.SetFileName(three);
    EXPECT_EQ(p.PrintPageCount, 3);
    EXPECT_EQ(p.PrintFirstPage, 1);
    EXPECT_EQ(p.PrintLastPage, 3);
    EXPECT_TRUE(p.PrintFirstPageFine);
    EXPECT_FALSE(p.PrintFirstPageWide);
    // The dialog data is filled from the same headers, so a print dialog opens with the file's
    // real page range.
    EXPECT_EQ(p.PrintDialog().Options, poPageNums);
    EXPECT_EQ(p.PrintDialog().PrintRange, prAllPages);
    EXPECT_EQ(p.PrintDialog().FromPage, 1);
    EXPECT_EQ(p.PrintDialog().ToPage, 3);
    EXPECT_EQ(p.PrintDialog().MinPage, 1);
    EXPECT_EQ(p.PrintDialog().MaxPage, 3);
    EXPECT_EQ(p.Unpacker().InFileName(), three);

    p.SetFileName(wideNormal);
    EXPECT_EQ(p.PrintPageCount, 1);
    EXPECT_FALSE(p.PrintFirstPageFine);
    EXPECT_TRUE(p.PrintFirstPageWide);

    // The same name again reads nothing (the file is gone and nothing fails).
    p.PrintFirstPage = p.PrintLastPage = 0;
    const std::string gone = MakeFax("gone.fxi", {{}, {}});
    p.SetFileName(gone);
    ::unlink(gone.c_str());
    // Reading the headers would put this back to 2. The value 1 serves as a marker, and finding it
    // after the second call shows that nothing was reloaded.
    p.PrintLastPage = 1;
    EXPECT_NO_THROW(p.SetFileName(gone));
    EXPECT_EQ(p.PrintLastPage, 1);

    // A file without pages: range 0 .. 0, and printing does nothing at all.
    Watch(p);
    p.SetFileName(empty);
    EXPECT_EQ(p.PrintPageCount, 0);
    EXPECT_EQ(p.PrintFirstPage, 0);
    EXPECT_EQ(p.PrintLastPage, 0);
    EXPECT_EQ(p.PrintDialog().MinPage, 0);
    // The 9 is a leftover value that has to be cleared even though no job starts.
    p.PrintCurrentPage = 9;
    p.PrintFaxFile();
    EXPECT_EQ(p.PrintCurrentPage, 0);
    EXPECT_TRUE(device.ops.empty());
    EXPECT_TRUE(logCodes.empty());

    // A missing or damaged file raises the unpacker's exception to whoever set the name.
    EXPECT_THROW(p.SetFileName(testing_fx::ScratchDir() + "/nofile.fxi"), EInOutError);
    const std::string text = testing_fx::ScratchDir() + "/text.fxi";
    // The temporary stream is closed at the end of this statement, so the 100 bytes are in the
    // file before the printer opens it.
    std::ofstream(text) << std::string(100, 'x');
    EXPECT_THROW(p.SetFileName(text), EFaxBadFormat);
}

TEST_F(FaxPrinterTest, MacroExpansion)
{
    TFxFaxPrinter p;
    const std::string dollarName = MakeFax("a$Fb.fxi", {{}, {}, {}, {}, {}, {}, {}});
    p.SetFileName(dollarName);
    ASSERT_EQ(p.PrintPageCount, 7);

    struct Case {
        const char* text;
        std::string expected;
    };
    // A macro runs from the dollar sign to the next space, and the letter after the sign decides
    // what replaces all of it. So "$P$N" is one macro and gives "2", "$P." loses its full stop,
    // and an unknown letter or a lone sign leaves nothing. Replaced text is not searched again.
    const Case cases[] = {
        {"Page: $P of $N", "Page: 2 of 7"},
        {"page $p of $n pages", "page 2 of 7 pages"},
        {"FILE: $F", "FILE: " + dollarName}, // the "$F" inside the name stays
        {"$f $P", dollarName + " 2"},
        {"Page $P.", "Page 2"}, // the full stop goes with the macro
        {"$Q gone", " gone"},
        {"a $ b", "a  b"},
        {"end $", "end "},
        {"$P$N", "2"},
        {"on $D at $T", "on 12/19/26 at 09:30:00"},
        {"$d$t", "12/19/26"},
        {"no macros", "no macros"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.ExpandPrintMacros(c.text, 2), c.expected) << c.text;
}

TEST_F(FaxPrinterTest, PrintsEveryPageWithHeaderAndFooter)
{
    const std::string path = MakeFax("job.fxi", {{}, {}, {}});
    TFxFaxPrinter p;
    Watch(p);
    std::vector<std::string> next;
    p.OnNextPage = [&](TFxCustomFaxPrinter*, uint16_t cp, uint16_t tp) {
        next.push_back(std::to_string(cp) + "/" + std::to_string(tp));
    };
    p.SetFileName(path);
    p.PrintFaxFile();

    // Text 80 pixels high (8 points): the header line and its rule take 83
    // pixels at the top, the footer's 83 at the bottom; the 1728 x 40 page
    // is fitted to the width that is left.
    const std::vector<std::string> page = {
        "font Arial 8",
        "text 0,0,4800,80 at 0,0 FILE: " + path,
        "line 0,82 4800,82",
        "font Arial 8",
        "text 0,6520,4800,6600 at 0,6520 PAGE: 2 of 3",
        "line 0,6518 4800,6518",
        "bitmap 1728x40 at 0,83 size 4800x111",
    };
    // A new sheet is asked for before each page but the first, so three pages have two sheet
    // entries between begin and end.
    std::vector<std::string> expected = {"begin FxKit Fax Printer"};
    for (int i = 1; i <= 3; ++i) {
        if (i > 1)
            expected.push_back("sheet");
        for (std::string op : page) {
            // The template holds page 2's footer. Only the single character in front of " of" is
            // exchanged, so this works for page numbers of one digit.
            if (op.find("PAGE: ") != std::string::npos)
                op.replace(op.find("2 of"), 1, std::to_string(i));
            expected.push_back(op);
        }
    }
    expected.push_back("end");
    EXPECT_EQ(device.ops, expected);

    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFinished}));
    EXPECT_EQ(next, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    // Idle, then for each page unpacking, unpacked, drawing, drawn; idle at the end.
    std::vector<int> steps = {ppIdle};
    // Every page goes through the same four steps, which makes 1 + 3 * 4 + 1 = 14 progress events.
    for (int i = 0; i < 3; ++i)
        steps.insert(steps.end(), {ppUnpacking, ppUnpacked, ppDrawing, ppDrawn});
    steps.push_back(ppIdle);
    EXPECT_EQ(progress, steps);
    EXPECT_EQ(p.PrintCurrentPage, 0);
    EXPECT_EQ(p.PrintProgress, ppIdle);
    EXPECT_EQ(p.FaxHeader().LineHeight, 80);
    EXPECT_EQ(p.FaxFooter().LineHeight, 80);
    EXPECT_GT(yields, 0);

    // The bitmaps are the fax pages, inverted (a 0 bit is black): page i
    // has a block of i black bytes at the top left.
    ASSERT_EQ(device.bitmaps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const MonoBitmap& b = device.bitmaps[static_cast<size_t>(i)];
        // Byte i is the last one of the page's block and byte i + 1 the first after it, so a
        // bitmap of the wrong page fails one of the two checks.
        EXPECT_EQ(b.Row(0)[i], 0x00) << i;
        EXPECT_EQ(b.Row(0)[i + 1], 0xFF) << i;
        // The corner pixel set by MakeFax must still be the last one. It shows that the bitmap was
        // not trimmed to the black block at its left.
        EXPECT_FALSE(b.Pixel(1727, 39));
        EXPECT_TRUE(b.Pixel(1726, 39));
    }
}

TEST_F(FaxPrinterTest, SizingOfThePageImage)
{
    struct Case {
        const char* what;
        int rows;
        TFaxPrintScale scale;
        int areaW, areaH;
        std::string expected;
    };
    const Case cases[] = {
        // W = 1728 x 6600 / 2200 = 5184 is not below 4800: the width decides.
        {"fit, width decides", 2200, psFitToPage, 4800, 6600, "bitmap 1728x2200 at 0,0 size 4800x6111"},
        // W = 1728 x 3000 / 2200 = 2356 (rounded) is below 4800: the height decides.
        {"fit, height decides", 2200, psFitToPage, 4800, 3000, "bitmap 1728x2200 at 0,0 size 2356x3000"},
        {"own size", 2200, psNone, 4800, 6600, "bitmap 1728x2200 at 0,0 size 1728x2200"},
        // A taller page is squeezed into the height, never cut.
        {"own size, squeezed", 2200, psNone, 4800, 1000, "bitmap 1728x2200 at 0,0 size 1728x1000"},
    };
    for (const Case& c : cases) {
        device.ops.clear();
        device.width = c.areaW;
        device.height = c.areaH;
        TFxFaxPrinter p;
        // With header and footer off, the page image has the whole print area to itself, so the
        // sizes follow directly from the case's numbers.
        p.FaxHeader().SetEnabled(false);
        p.FaxFooter().SetEnabled(false);
        p.SetPrintScale(c.scale);
        p.SetFileName(MakeFax("size.fxi", {{c.rows}}));
        p.PrintFaxFile();
        EXPECT_EQ(device.Only("bitmap"), std::vector<std::string>{c.expected}) << c.what;
    }
}

TEST_F(FaxPrinterTest, FooterAloneKeepsItsRuleAboveTheText)
{
    TFxFaxPrinter p;
    p.FaxHeader().SetEnabled(false);
    p.SetFileName(MakeFax("footer.fxi", {{}}));
    p.PrintFaxFile();
    EXPECT_EQ(device.Only("text"), std::vector<std::string>{"text 0,6520,4800,6600 at 0,6520 PAGE: 1 of 1"});
    // The rule stays 2 pixels above the text, 6600 - 80 - 2 = 6518. Without a header nothing is
    // taken off at the top, and the bitmap starts at 0.
    EXPECT_EQ(device.Only("line"), std::vector<std::string>{"line 0,6518 4800,6518"});
    EXPECT_EQ(device.Only("bitmap"), std::vector<std::string>{"bitmap 1728x40 at 0,0 size 4800x111"});
}

TEST_F(FaxPrinterTest, SeveralPagesToASheet)
{
    const std::string path = MakeFax("multi.fxi", {{}, {}, {}, {}, {}, {}});
    struct Case {
        TPrinterOrientation orientation;
        int w, h;
        std::vector<std::string> expected;
    };
    // Pages 2 to 5 of the file: n = 0 .. 3.
    const Case cases[] = {
        {poPortrait,
         4800,
         6600,
         {"bitmap 1728x40 at 2,2 size 2396x55", "bitmap 1728x40 at 2402,2 size 2396x55",
          "bitmap 1728x40 at 2,3302 size 2396x55", "bitmap 1728x40 at 2402,3302 size 2396x55"}},
        {poLandscape,
         6600,
         4800,
         {"bitmap 1728x40 at 2,2 size 3296x76", "bitmap 1728x40 at 3302,2 size 3296x76", "sheet",
          "bitmap 1728x40 at 2,2 size 3296x76", "bitmap 1728x40 at 3302,2 size 3296x76"}},
    };
    // Portrait splits 4800 x 6600 into four cells of 2400 x 3300, each inset by 2 pixels, so the
    // image is 2396 wide and starts at 2 or 2402. Its height is 40 * 2396 / 1728 = 55. Landscape
    // has two cells of 3300 to a sheet, which is why four pages need a second one.
    for (const Case& c : cases) {
        device.ops.clear();
        device.orientation = c.orientation;
        device.width = c.w;
        device.height = c.h;
        TFxFaxPrinter p;
        p.FaxHeader().SetEnabled(false);
        p.FaxFooter().SetEnabled(false);
        p.SetMultiPage(true);
        p.SetFileName(path);
        p.PrintFirstPage = 2;
        p.PrintLastPage = 5;
        p.PrintFaxFile();
        std::vector<std::string> got;
        // Keeps just the images and the sheet changes, whose order shows how the pages are spread
        // over the sheets.
        for (const std::string& op : device.ops)
            if (op.rfind("bitmap", 0) == 0 || op == "sheet")
                got.push_back(op);
        EXPECT_EQ(got, c.expected) << c.orientation;
    }

    // The header and footer are printed at half the point size in each quarter.
    device.ops.clear();
    device.orientation = poPortrait;
    device.width = 4800;
    device.height = 6600;
    TFxFaxPrinter p;
    p.SetMultiPage(true);
    p.SetFileName(path);
    p.PrintLastPage = 2;
    p.PrintFaxFile();
    // Two pages, each with a header and a footer, set the font four times.
    EXPECT_EQ(device.Only("font"), std::vector<std::string>(4, "font Arial 4"));
    // The entries run header 1, footer 1, header 2, so index 2 is the header of the second cell.
    // Halving the point size halves the text height from 80 to 40.
    EXPECT_EQ(device.Only("text")[2], "text 2402,2,4798,42 at 2402,2 FILE: " + path);
    // The second cell ends at 3300 - 2 = 3298. Taking off 40 for the footer text and 2 for the gap
    // puts its rule at 3256.
    EXPECT_EQ(device.Only("line")[3], "line 2402,3256 4798,3256");
    EXPECT_EQ(p.FaxFooter().LineHeight, 40);
}

TEST_F(FaxPrinterTest, AReversedRangePrintsNoPage)
{
    TFxFaxPrinter p;
    Watch(p);
    p.SetFileName(MakeFax("reversed.fxi", {{}, {}, {}}));
    p.PrintFirstPage = 3;
    p.PrintLastPage = 2;
    p.PrintFaxFile();
    // The job is still begun and ended properly and is logged as finished, only no page lies
    // between.
    EXPECT_EQ(device.ops, (std::vector<std::string>{"begin FxKit Fax Printer", "end"}));
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFinished}));
}

TEST_F(FaxPrinterTest, CancelStopsTheJobAndTheNextOnePrints)
{
    const std::string path = MakeFax("cancel.fxi", {{}, {}, {}, {}, {}});
    TFxFaxPrinter p;
    FakeStatus status;
    p.SetStatusDisplay(&status);
    Watch(p);
    p.SetFileName(path);

    struct Case {
        const char* what;
        TFaxPrintProgress at; // cancel at the first yield of page 2 in this step
        // Progress alone does not tell whether page 2 has been drawn, so the number of bitmaps
        // fixes the moment: 1 before page 2 is drawn and 2 after it.
        size_t drawn;         // ... once this many bitmaps have been drawn
    };
    const Case cases[] = {
        {"between steps", ppUnpacked, 1},
        {"after drawing", ppDrawn, 2},
    };
    for (const Case& c : cases) {
        device.ops.clear();
        device.bitmaps.clear();
        logCodes.clear();
        status.calls.clear();
        bool cancelled = false;
        onYield = [&] {
            // The flag limits the cancel to one yield. It also proves to the check after the job
            // that the hook was reached, without which the other results would mean nothing.
            if (!cancelled && p.PrintCurrentPage == 2 && p.PrintProgress == c.at && device.bitmaps.size() == c.drawn) {
                cancelled = true;
                p.CancelPrinting();
            }
        };
        p.PrintFaxFile();
        // The hook refers to a flag that belongs to this pass of the loop, so it is cleared before
        // the flag goes out of scope.
        onYield = nullptr;
        ASSERT_TRUE(cancelled) << c.what;
        EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plAborted})) << c.what;
        // The device must be told to abort, and no end may be recorded, so a cancelled job is not
        // handed over as a complete one.
        EXPECT_EQ(device.ops.back(), "abort") << c.what;
        EXPECT_EQ(device.Only("end").size(), 0u) << c.what;
        EXPECT_EQ(device.bitmaps.size(), c.drawn) << c.what;
        EXPECT_EQ(p.PrintCurrentPage, 0) << c.what;
        EXPECT_EQ(p.PrintProgress, ppIdle) << c.what;
        EXPECT_EQ(status.calls.front(), "F-") << c.what;
        EXPECT_EQ(status.calls.back(), "-L") << c.what;
        EXPECT_TRUE(p.Unpacker().Options() & uoAbort) << c.what;
    }

    // The abort stays in the unpacker's options, but the next job decodes
    // every page in full.
    device.ops.clear();
    device.bitmaps.clear();
    logCodes.clear();
    p.PrintFaxFile();
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFinished}));
    // A leftover abort would show up here as missing pages or as bitmaps with fewer than the 40
    // rows.
    ASSERT_EQ(device.bitmaps.size(), 5u);
    for (const MonoBitmap& b : device.bitmaps)
        EXPECT_EQ(b.Height(), 40);

    // Outside a job a cancel only lets the messages run.
    device.ops.clear();
    logCodes.clear();
    // Yields have been counted since the test began, so only the difference made by this one
    // cancel is checked.
    const int before = yields;
    p.CancelPrinting();
    EXPECT_TRUE(device.ops.empty());
    EXPECT_TRUE(logCodes.empty());
    EXPECT_EQ(yields, before + 1);
}

TEST_F(FaxPrinterTest, CancelStopsAPageInTheMiddleOfItsDecode)
{
    const std::string path = MakeFax("longpage.fxi", {{}, {400}, {}});
    TFxFaxPrinter p;
    Watch(p);
    p.SetFileName(path);

    // The decoder lets the messages run while it works on page 2.
    int decodeYields = 0;
    onYield = [&] {
        if (p.PrintCurrentPage == 2 && p.PrintProgress == ppUnpacking)
            ++decodeYields;
    };
    p.PrintFaxFile();
    // The first run only measures. Cancelling at the third yield lies in the middle of the page
    // only if the decode yields many more times than that.
    ASSERT_GT(decodeYields, 10);

    // Cancelled at its third: the decode stops after the byte it is on.
    int seen = 0;
    // -1 means not cancelled yet. From the cancel on, this counts the yields that still come.
    int after = -1;
    onYield = [&] {
        if (after >= 0) {
            // While the job is uncancelled, seen grows only on yields from the decode of page 2.
            // The third of them starts the count and cancels.
            ++after;
        } else if (p.PrintCurrentPage == 2 && p.PrintProgress == ppUnpacking && ++seen == 3) {
            after = 0;
            p.CancelPrinting();
        }
    };
    device.ops.clear();
    device.bitmaps.clear();
    logCodes.clear();
    p.PrintFaxFile();
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plAborted}));
    // Page 1 was drawn before the cancel. Page 2 was only partly decoded and must not be drawn at
    // all.
    EXPECT_EQ(device.bitmaps.size(), 1u);
    // The uncancelled decode yields more than 10 times, so 3 or fewer after the cancel shows that
    // the rest of the page was given up.
    EXPECT_LE(after, 3);
    EXPECT_EQ(p.PrintCurrentPage, 0);
}

TEST_F(FaxPrinterTest, StatusDisplayCalls)
{
    const std::string path = MakeFax("status.fxi", {{}, {}});
    struct Case {
        bool showsItself;
        size_t calls; // first, one per progress change while visible, last
    };
    // Two pages of four progress changes each; the last change to idle is
    // direct and reaches the display as its last call.
    const Case cases[] = {{false, 2}, {true, 2 + 8}};
    for (const Case& c : cases) {
        TFxFaxPrinter p;
        FakeStatus status(nullptr, c.showsItself);
        p.SetStatusDisplay(&status);
        EXPECT_EQ(status.StatusPrinter(), &p);
        p.SetFileName(path);
        p.PrintFaxFile();
        ASSERT_EQ(status.calls.size(), c.calls) << c.showsItself;
        EXPECT_EQ(status.calls.front(), "F-");
        EXPECT_EQ(status.calls.back(), "-L");
        for (size_t i = 1; i + 1 < status.calls.size(); ++i)
            EXPECT_EQ(status.calls[i], "--");
    }

    // A display that fails to show a step does not stop the job.
    TFxFaxPrinter p;
    Watch(p);
    FakeStatus status(nullptr, true);
    status.throwOnStep = true;
    p.SetStatusDisplay(&status);
    p.SetFileName(path);
    EXPECT_NO_THROW(p.PrintFaxFile());
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFinished}));
    // The bitmaps are not cleared in this test. The two cases above left two each, and the job
    // with the failing display adds its own two.
    EXPECT_EQ(device.bitmaps.size(), 2u * 2 + 2);
}

TEST_F(FaxPrinterTest, StatusDisplayProperties)
{
    FakeStatus status;
    // Taken from the window when it is made.
    EXPECT_EQ(status.Position(), poDesigned);
    EXPECT_FALSE(status.Ctl3D());
    EXPECT_FALSE(status.Visible());
    status.SetPosition(poScreenCenter);
    status.SetCtl3D(true);
    status.SetVisible(true);
    EXPECT_EQ(status.form.position, poScreenCenter);
    EXPECT_TRUE(status.form.ctl3D);
    EXPECT_TRUE(status.form.visible);
    // An unchanged value is not written again.
    status.form.visible = false;
    status.SetVisible(true);
    EXPECT_FALSE(status.form.visible);
}

TEST_F(FaxPrinterTest, AFailingPageAbortsTheJobAndTheNextOnePrints)
{
    const std::string bad = MakeFax("badpage.fxi", {{}, {40, true, false, true}, {}});
    TFxFaxPrinter p;
    FakeStatus status;
    p.SetStatusDisplay(&status);
    Watch(p);
    p.SetFileName(bad);
    // The exception reaches the caller, but the job is wound up before that: the device is
    // aborted, the display gets its last call and the progress returns to idle.
    EXPECT_THROW(p.PrintFaxFile(), EFaxBadFormat);
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFailed}));
    EXPECT_EQ(device.ops.back(), "abort");
    EXPECT_FALSE(device.printing);
    // Page 1 had been drawn before the damaged page 2 was decoded.
    EXPECT_EQ(device.bitmaps.size(), 1u);
    EXPECT_EQ(status.calls, (std::vector<std::string>{"F-", "-L"}));
    EXPECT_EQ(p.PrintCurrentPage, 0);
    EXPECT_EQ(p.PrintProgress, ppIdle);

    // A page beyond the file's count fails the same way.
    logCodes.clear();
    // The file has three pages, so page 3 exists and page 4 does not. The range is taken as set
    // here and not cut back to the file's count.
    p.PrintFirstPage = 3;
    p.PrintLastPage = 4;
    EXPECT_THROW(p.PrintFaxFile(), EFaxBadFormat);
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFailed}));
    EXPECT_FALSE(device.printing);

    // The printer is free again.
    logCodes.clear();
    device.ops.clear();
    p.SetFileName(MakeFax("goodafter.fxi", {{}, {}}));
    p.PrintFaxFile();
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFinished}));
    EXPECT_EQ(device.Only("bitmap").size(), 2u);
}

TEST_F(FaxPrinterTest, HeadersAreReadAgainForEveryJob)
{
    // A name used again for another fax: the count printed is the new one.
    const std::string path = MakeFax("reused.fxi", {{}});
    TFxFaxPrinter p;
    p.SetFileName(path);
    ASSERT_EQ(p.PrintPageCount, 1);
    // The name stays the same, so setting it again would read nothing. The job itself has to
    // notice the new contents: three pages, the first of them wide and of normal resolution.
    MakeFax("reused.fxi", {{40, false, true}, {}, {}});
    p.PrintFaxFile();
    EXPECT_EQ(p.PrintPageCount, 3);
    EXPECT_FALSE(p.PrintFirstPageFine);
    EXPECT_TRUE(p.PrintFirstPageWide);
    // The footer shows that the new count was read before the first page was composed.
    EXPECT_EQ(device.Only("text 0,6520")[0], "text 0,6520,4800,6600 at 0,6520 PAGE: 1 of 3");

    // A file that has gone since fails before any job starts.
    device.ops.clear();
    ::unlink(path.c_str());
    EXPECT_THROW(p.PrintFaxFile(), EInOutError);
    // No begin is recorded, so the missing file was found before the device was touched.
    EXPECT_TRUE(device.ops.empty());
}

TEST_F(FaxPrinterTest, APrinterThatRefusesTheJob)
{
    const std::string path = MakeFax("refused.fxi", {{}});
    TFxFaxPrinter p;
    FakeStatus status;
    p.SetStatusDisplay(&status);
    Watch(p);
    p.SetFileName(path);

    device.beginOk = false;
    EXPECT_THROW(p.PrintFaxFile(), EPrinter);
    // The start is logged before the device is asked to begin, so a refusal appears as started and
    // then failed.
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFailed}));
    EXPECT_EQ(status.calls, (std::vector<std::string>{"F-", "-L"}));
    EXPECT_TRUE(device.ops.empty());

    // A job that cannot be handed over at its end has failed, not finished.
    device.beginOk = true;
    // The device now accepts the job and refuses only at its end. The pages are through by then,
    // but the log must still say failed.
    device.endOk = false;
    logCodes.clear();
    EXPECT_THROW(p.PrintFaxFile(), EPrinter);
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFailed}));

    // No printer installed at all.
    device.endOk = true;
    logCodes.clear();
    SetSystemFaxPrintDevice(nullptr);
    EXPECT_THROW(p.PrintFaxFile(), EPrinter);
    EXPECT_EQ(logCodes, (std::vector<int>{plStarted, plFailed}));
    SetSystemFaxPrintDevice(&device);
}

TEST_F(FaxPrinterTest, ChoosePrintRange)
{
    TFxFaxPrinter p;
    p.SetFileName(MakeFax("range.fxi", {{}, {}, {}}));
    TPrintDialogData seen;
    SetPrintDialogRunner([&](TPrintDialogData& d) {
        // The copy is taken before the runner changes anything, so seen holds what the dialog was
        // opened with.
        seen = d;
        d.PrintRange = prPageNums;
        d.FromPage = 2;
        d.ToPage = 3;
        return true;
    });
    p.ChoosePrintRange();
    EXPECT_EQ(seen.MinPage, 1);
    EXPECT_EQ(seen.MaxPage, 3);
    EXPECT_EQ(seen.Options, poPageNums);
    EXPECT_EQ(p.PrintFirstPage, 2);
    EXPECT_EQ(p.PrintLastPage, 3);

    // Returning false stands for a cancelled dialog. The 1 to 1 written into the data must not
    // reach the printer's range.
    SetPrintDialogRunner([](TPrintDialogData& d) {
        d.FromPage = 1;
        d.ToPage = 1;
        return false;
    });
    p.ChoosePrintRange();
    EXPECT_EQ(p.PrintFirstPage, 2);
    EXPECT_EQ(p.PrintLastPage, 3);

    // With no runner installed the call does nothing and leaves the range alone.
    SetPrintDialogRunner(nullptr);
    p.ChoosePrintRange();
    EXPECT_EQ(p.PrintLastPage, 3);
}

TEST_F(FaxPrinterTest, OwnerLinksStatusAndLog)
{
    // Declared first so that it is destroyed last, after the components that it owns links to.
    TFxComponentOwner form;
    // Made before the printer: found by the constructor.
    FakeStatus first(&form);
    TFxFaxPrinter p(&form);
    EXPECT_EQ(p.StatusDisplay(), &first);
    EXPECT_EQ(first.StatusPrinter(), &p);
    EXPECT_EQ(TFxFaxPrinter::FindPrinterStatus(&form), &first);
    EXPECT_EQ(TFxFaxPrinter::FindPrinterLog(&form), nullptr);
    EXPECT_EQ(TFxFaxPrinter::FindPrinterStatus(nullptr), nullptr);

    {
        // Made after it: linked when it arrives, only while none is set.
        auto log = std::make_unique<TFxFaxPrinterLog>(&form);
        EXPECT_EQ(p.FaxPrinterLog(), log.get());
        EXPECT_EQ(log->LogPrinter(), &p);
        EXPECT_EQ(log->LogFileName(), "FAXPRINT.LOG");
        // A display is already linked, so this one, with the same owner, must not replace it.
        FakeStatus second(&form);
        EXPECT_EQ(p.StatusDisplay(), &first);
    }
    // Removal drops the link.
    EXPECT_EQ(p.FaxPrinterLog(), nullptr);

    auto third = std::make_unique<FakeStatus>();
    // Choosing another display also releases the old one, which no longer refers to the printer.
    p.SetStatusDisplay(third.get());
    EXPECT_EQ(first.StatusPrinter(), nullptr);
    // Destroying the display clears the printer's pointer to it, so the next job does not call an
    // object that has gone.
    third.reset();
    EXPECT_EQ(p.StatusDisplay(), nullptr);
}

// Adds an empty home folder for each test, named through an environment variable, in which the log
// with its default name is written.
class FaxPrinterLogTest : public FaxPrinterTest {
protected:
    void SetUp() override
    {
        FaxPrinterTest::SetUp();
        home_ = testing_fx::ScratchDir() + "/home";
        // Removes the log of an earlier run. The log is added to and not replaced, so old lines
        // would spoil the exact comparison.
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        ::setenv("MORVANE_HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("MORVANE_HOME");
        FaxPrinterTest::TearDown();
    }
    std::string home_;
};

TEST_F(FaxPrinterLogTest, LinesOfAJob)
{
    const std::string path = MakeFax("logged.fxi", {{}, {}});
    TFxComponentOwner form;
    TFxFaxPrinterLog log(&form);
    TFxFaxPrinter p(&form);
    ASSERT_EQ(p.FaxPrinterLog(), &log);
    p.SetFileName(path);
    p.PrintFaxFile();

    // A cancelled job after it, in the same file.
    onYield = [&] {
        // There is no flag here, so the hook can cancel at more than one yield of page 2. The
        // exact text below allows a single aborted line all the same.
        if (p.PrintCurrentPage == 2)
            p.CancelPrinting();
    };
    p.PrintFaxFile();
    onYield = nullptr;

    const std::string at = " at 12/19/26 09:30:00\r\n";
    // Both jobs are in one file, so the second was appended. An empty line closes each job, after
    // finished as well as after aborted.
    EXPECT_EQ(ReadFile(home_ + "/FAXPRINT.LOG"), "Printing " + path + " started" + at + "Printing " + path +
                                                     " finished" + at + "\r\n" + "Printing " + path + " started" + at +
                                                     "Printing " + path + " aborted" + at + "\r\n");

    // A failed job.
    const std::string bad = MakeFax("loggedbad.fxi", {{40, true, false, true}});
    p.SetFileName(bad);
    EXPECT_THROW(p.PrintFaxFile(), EFaxBadFormat);
    EXPECT_NE(ReadFile(home_ + "/FAXPRINT.LOG").find("Printing " + bad + " failed" + at + "\r\n"), std::string::npos);
    // The log names the files that were printed, and other users of the system must not be able to
    // read it.
    EXPECT_EQ(std::filesystem::status(home_ + "/FAXPRINT.LOG").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

TEST_F(FaxPrinterLogTest, LogFileNames)
{
    TFxFaxPrinterLog log;
    TFxFaxPrinter p;
    p.SetFaxPrinterLog(&log);
    EXPECT_EQ(log.LogPrinter(), &p);

    // No name: nothing is written.
    log.SetLogFileName("");
    EXPECT_NO_THROW(log.WritePrintLog(plStarted));
    // The folder was emptied in SetUp, so a log written under the default name would show here.
    EXPECT_TRUE(std::filesystem::is_empty(home_));

    // A name with a folder is used as it stands.
    const std::string own = home_ + "/own.log";
    log.SetLogFileName(own);
    log.WritePrintLog(plStarted);
    // The printer has no file name, which leaves two spaces in a row. A start line is not followed
    // by an empty line.
    EXPECT_EQ(ReadFile(own), "Printing  started at 12/19/26 09:30:00\r\n");

    // A file that cannot be opened: the I/O error (path not found).
    log.SetLogFileName(home_ + "/missing/dir/x.log");
    try {
        log.WritePrintLog(plFinished);
        // Reached only when no exception came, so a silent failure to write does not pass the
        // test.
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 2); // the shared errno mapping: ENOENT is "file not found"
    }
}

} // namespace

namespace {

TEST_F(FaxPrinterLogTest, ALogThatCannotBeWrittenClosesTheDisplay)
{
    TFxFaxPrinterLog log;
    log.SetLogFileName(home_ + "/missing/x.log");
    TFxFaxPrinter p;
    FakeStatus status;
    p.SetStatusDisplay(&status);
    p.SetFaxPrinterLog(&log);
    p.SetFileName(MakeFax("nolog.fxi", {{}}));
    // The error comes from writing the start line, before the device has begun a job. The display
    // had already received its first call, so it must also get the last one or its window would
    // stay open.
    EXPECT_THROW(p.PrintFaxFile(), EInOutError);
    EXPECT_EQ(status.calls, (std::vector<std::string>{"F-", "-L"}));
    EXPECT_FALSE(device.printing);
    EXPECT_EQ(p.PrintCurrentPage, 0);
}

} // namespace
