/*
 * Drives the fax viewer engine without a real window. Pages described as black rectangles are
 * drawn into rows of bits, encoded and written to a scratch fax file; the viewer loads that file
 * and is then sent the key, mouse, scroll and resize calls a window would pass on. The results
 * come back through the engine's own getters and through a fake host that counts or stores its
 * requests. Painting goes into a plain pixel array that is read back by position. Bitmap rotation
 * is also checked on its own, with neither file nor host.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/viewer.h"
#include "testing/image/fxitiff.h"

namespace {

using testing_fx::Row;

// Painted pixels are 0xAARRGGBB with the alpha byte set, while fxwViewSetFG takes 0x00BBGGRR. A
// foreground of 0x0000FF therefore shows up in the pixel array as 0xFFFF0000.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// A host that records what the engine asks of its window.
struct RecordingHost : IViewerHost {
    // The client size the engine sees. A test that changes it after a load has to call wmSize as
    // well, or the scroll limits still belong to the old size. PaintAll sizes its surface from the
    // same two fields.
    int width = 400, height = 300;
    std::vector<uint32_t> pageChanges;
    std::vector<int> errors;
    int invalidations = 0, updates = 0, posts = 0, captures = 0, releases = 0, timerStarts = 0, timerStops = 0;
    // -1 means "not set yet", because 0 is a real answer here: it is the range when there is
    // nothing to scroll.
    int vertRange = -1, horizRange = -1, vertPos = -1, horizPos = -1;
    // Shifts of the window contents, not of the offset, so the signs are opposite: scrolling down
    // by 10 is recorded as (0, -10).
    std::vector<std::pair<int, int>> scrolls;
    int cursorX = 0, cursorY = 0;
    std::vector<MonoBitmap> clipboard;
    // Runs inside SetScrollRange, so a test can call back into the viewer while it is still
    // setting its bars. It may stay empty; the check before the call matters because calling an
    // empty std::function throws.
    std::function<void()> onSetScrollRange;

    int ClientWidth() const override { return width; }
    int ClientHeight() const override { return height; }
    void InvalidateAll() override { ++invalidations; }
    void InvalidateRect(const ViewerRect&) override { ++invalidations; }
    void UpdateNow() override { ++updates; }
    void ScrollContents(int dx, int dy) override { scrolls.emplace_back(dx, dy); }
    void SetScrollRange(bool vertical, int max) override
    {
        (vertical ? vertRange : horizRange) = max;
        if (onSetScrollRange)
            onSetScrollRange();
    }
    void SetScrollPos(bool vertical, int pos) override { (vertical ? vertPos : horizPos) = pos; }
    void PostResize() override { ++posts; }
    void PageChanged(uint32_t page) override { pageChanges.push_back(page); }
    void ViewerError(int code) override { errors.push_back(code); }
    void CaptureMouse() override { ++captures; }
    void ReleaseMouse() override { ++releases; }
    void StartDragTimer(int ms) override
    {
        // The interval is checked here, so a drag that starts the timer in any test checks it too.
        // No real timer runs: tests call wmTimer themselves for each tick.
        EXPECT_EQ(ms, 50);
        ++timerStarts;
    }
    void StopDragTimer() override { ++timerStops; }
    void CursorPos(int& x, int& y) const override
    {
        // wmTimer is called without a position, so a test that ticks the timer also places the
        // cursor here, at the same point it gave to wmMouseMove.
        x = cursorX;
        y = cursorY;
    }
    bool PutOnClipboard(const MonoBitmap& b) override
    {
        clipboard.push_back(b);
        return true;
    }
};

// Pages are drawn from a few rectangles of black; the file holds them as raw
// fine pages coded with the plain encoder, so each page decodes 1:1.
struct TestPage {
    // Must be a multiple of 8, since Draw makes rows of whole bytes. MakeFax sets the wide flag
    // for exactly 2048 and leaves it off for every other width.
    int width = 1728;
    int height = 100;
    std::vector<ViewerRect> black; // inclusive
    bool truncated = false;        // data that ends before the page does
};

// Builds rows of packed bits in which 1 is black and the top bit is the leftmost pixel: x = 10
// goes to byte 1 as 0x80 >> 2 = 0x20. Rectangles are not clipped, so they must lie inside the
// page, and the height must be at least 1 because the last row is written to.
std::vector<Row> Draw(const TestPage& p)
{
    std::vector<Row> rows(static_cast<size_t>(p.height), Row(static_cast<size_t>(p.width / 8), 0));
    // A black pixel in the bottom-right corner keeps the page bitmap at its full
    // width (page bitmaps are cropped to the part that holds black).
    rows.back().back() |= 1;
    for (const ViewerRect& r : p.black)
        for (int y = r.Top; y <= r.Bottom; ++y)
            for (int x = r.Left; x <= r.Right; ++x)
                rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return rows;
}

// Writes one fax page per TestPage and answers the path. A leftover file of the same name is
// removed first. The file itself is cut only if the last page is the truncated one; a truncated
// page earlier in the list would get the garbage data but keep its full length.
std::string MakeFax(const std::string& name, const std::vector<TestPage>& pages)
{
    const std::string path = testing_fx::ScratchDir() + "/" + name;
    ::unlink(path.c_str());
    FxiRawWriter w;
    // Failures here are EXPECTs because gtest's ASSERT macros return without a value and so cannot
    // be used in a function that answers a string.
    EXPECT_EQ(w.Create(path, "VIEWER TEST"), 0);
    for (const TestPage& p : pages) {
        std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(Draw(p), p.width);
        EXPECT_EQ(w.BeginPage(static_cast<uint16_t>(pfFine | (p.width == 2048 ? pfWide : 0))), 0);
        if (p.truncated) {
            // Garbage without any EOL, and the page header claims more than is there.
            data.assign(600, 0x55);
        }
        EXPECT_EQ(w.Append(data.data(), data.size()), 0);
        EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.Close(), 0);
    // The cut has to wait until Close has written everything. Taking off 300 bytes is less than
    // the 600 bytes of garbage, so the pages before the last one stay whole.
    if (!pages.empty() && pages.back().truncated) {
        // Cut the file inside the last page.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 300);
    }
    return path;
}

// Paints the whole client area and answers the pixels.
std::vector<uint32_t> PaintAll(TViewer& v, const RecordingHost& h, ViewerRect update = {})
{
    // The fill is a colour no test paints with, so a pixel that still holds it was not touched by
    // vPaint.
    std::vector<uint32_t> px(static_cast<size_t>(h.width * h.height), 0x12345678);
    PaintSurface s{px.data(), h.width, h.height, h.width};
    // A default rectangle stands for the whole client area. Update rectangles end before Right and
    // Bottom, so the full area is {0, 0, width, height}; page dimensions and marks, in contrast,
    // include their last column and row.
    if (update == ViewerRect{})
        update = ViewerRect{0, 0, h.width, h.height};
    v.vPaint(s, update);
    return px;
}

uint32_t At(const std::vector<uint32_t>& px, const RecordingHost& h, int x, int y)
{
    return px[static_cast<size_t>(y * h.width + x)];
}

class ViewerTest : public ::testing::Test {
protected:
    // The host must be declared before the viewer: members are built in this order and destroyed
    // in reverse, so the host the viewer was given exists for the viewer's whole life.
    RecordingHost host;
    TViewer viewer{host};
};

TEST_F(ViewerTest, LoadTable)
{
    const std::string good = MakeFax("good.fxi", {TestPage{}, TestPage{}});
    const std::string text = testing_fx::ScratchDir() + "/text.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the viewer tries to open the file.
    std::ofstream(text) << "not a fax\n";
    std::string empty = testing_fx::ScratchDir() + "/zero.fxi";
    {
        ::unlink(empty.c_str());
        FxiRawWriter w;
        ASSERT_EQ(w.Create(empty, ""), 0); // 0 pages
    }
    ASSERT_TRUE(viewer.Valid());

    EXPECT_EQ(viewer.fxwViewSetFile(""), 0);
    EXPECT_EQ(viewer.fxwViewGetCurPage(), 0u);
    // Starts as all ones so that the comparison below proves the call really clears the rectangle
    // when no file is shown.
    ViewerRect dim{1, 1, 1, 1};
    viewer.fxwViewGetPageDim(dim);
    EXPECT_EQ(dim, ViewerRect{});

    EXPECT_EQ(viewer.fxwViewSetFile(good), 0);
    EXPECT_EQ(viewer.fxwViewGetNumPages(), 2u);
    EXPECT_EQ(viewer.fxwViewGetCurPage(), 1u);
    EXPECT_EQ(host.pageChanges, std::vector<uint32_t>{1});
    viewer.fxwViewGetPageDim(dim);
    // Dimensions name the last row and not the count: 100 rows give 99.
    EXPECT_EQ(dim.Bottom, 99);

    // Refusals keep the shown file.
    EXPECT_EQ(viewer.fxwViewSetFile(testing_fx::ScratchDir()), ecFileNotFound);
    // A file that exists but is no fax gets its own code; a directory is reported just like a
    // missing file.
    EXPECT_EQ(viewer.fxwViewSetFile(text), ecFaxBadFormat);
    EXPECT_EQ(viewer.fxwViewSetFile(testing_fx::ScratchDir() + "/missing.fxi"), ecFileNotFound);
    EXPECT_EQ(viewer.FileName(), good);
    EXPECT_EQ(viewer.fxwViewGetNumPages(), 2u);

    // A header that counts no pages empties the viewer.
    EXPECT_EQ(viewer.fxwViewSetFile(empty), ecOutOfMemory);
    EXPECT_FALSE(viewer.HasFile());
    EXPECT_EQ(viewer.FileName(), "");
    EXPECT_EQ(viewer.fxwViewGetCurPage(), 0u);
}

// Pages are decoded when they are first shown, so a fax with a damaged last page loads and its
// good pages can be viewed. The damage surfaces on the move to that page.
TEST_F(ViewerTest, DamagedPageLoadsAndFailsWhenShown)
{
    TestPage bad;
    bad.truncated = true;
    const std::string path = MakeFax("damaged.fxi", {TestPage{}, TestPage{}, bad});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    EXPECT_EQ(viewer.fxwViewGotoPage(2), 0);
    EXPECT_TRUE(host.errors.empty());
    // The move itself still answers 0. The decode error goes to the host through ViewerError, and
    // the viewer then drops the whole file, not just the page.
    EXPECT_EQ(viewer.fxwViewGotoPage(3), 0);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_LT(host.errors[0], 0);
    EXPECT_FALSE(viewer.HasFile());
    EXPECT_EQ(viewer.FileName(), "");
    // Only the background shows.
    const auto px = PaintAll(viewer, host);
    EXPECT_EQ(At(px, host, 0, 0), kWhite);

    // With the whole fax loaded, the damaged page fails the load itself.
    RecordingHost h2;
    TViewer whole(h2);
    // Set before the file, so that the load has to decode all three pages and meets the damage at
    // once.
    whole.fxwViewSetLoadWholeFax(true);
    EXPECT_LT(whole.fxwViewSetFile(path), 0);
    EXPECT_FALSE(whole.HasFile());
}

TEST_F(ViewerTest, PageMovesAndBounds)
{
    const std::string path = MakeFax("three.fxi", {TestPage{}, TestPage{}, TestPage{}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    // Page numbers count from 1, so both 0 and one past the last page are refused.
    EXPECT_EQ(viewer.fxwViewGotoPage(0), ecBadArgument);
    EXPECT_EQ(viewer.fxwViewGotoPage(4), ecBadArgument);
    // Drops the notice sent by the load, so the list checked at the end holds only the moves made
    // below.
    host.pageChanges.clear();
    EXPECT_EQ(viewer.fxwViewGotoPage(1), 0); // the current page again
    EXPECT_EQ(host.pageChanges, std::vector<uint32_t>{1});
    viewer.vPageDown();
    viewer.vPageDown();
    viewer.vPageDown(); // beyond the last: nothing
    EXPECT_EQ(viewer.CurrentPage(), 3u);
    // Ctrl is a state kept between calls: it changes the meaning of the keys that follow until
    // wmKeyUp takes it back.
    viewer.wmKeyDown(ViewerKey::Ctrl);
    viewer.wmKeyDown(ViewerKey::Home); // Ctrl+Home: first page
    EXPECT_EQ(viewer.CurrentPage(), 1u);
    viewer.wmKeyUp(ViewerKey::Ctrl);
    viewer.wmKeyDown(ViewerKey::PageDown); // next page
    EXPECT_EQ(viewer.CurrentPage(), 2u);
    viewer.wmKeyDown(ViewerKey::PageUp);
    EXPECT_EQ(viewer.CurrentPage(), 1u);
    viewer.vLastPage();
    EXPECT_EQ(viewer.CurrentPage(), 3u);
    // In order: 1 for going to the current page again, 2 and 3 for two page downs (the third
    // reports nothing), 1 for Ctrl+Home, 2 and 1 for the page keys, 3 for the last page.
    EXPECT_EQ(host.pageChanges, (std::vector<uint32_t>{1, 2, 3, 1, 2, 1, 3}));
    EXPECT_FALSE(viewer.wmKeyDown(ViewerKey::Other));
}

TEST_F(ViewerTest, ScaleChangesAndUpdateBatches)
{
    const std::string path = MakeFax("scale.fxi", {TestPage{}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    host.pageChanges.clear();
    viewer.fxwViewSetScale(2, 2, 3, 3); // stored as 1/1 and 1/1: nothing changes
    EXPECT_TRUE(host.pageChanges.empty());
    viewer.fxwViewSetScale(1, 2, 1, 2);
    EXPECT_EQ(host.pageChanges.size(), 1u);
    // 1728 / 2 = 864 columns and 100 / 2 = 50 rows.
    EXPECT_EQ(viewer.ScaledWidth(), 864);
    EXPECT_EQ(viewer.ScaledHeight(), 50);

    host.pageChanges.clear();
    // Between start and end the scale changes are taken but not announced. Three changes give a
    // single notice at the end, and the last scale set is the one in force.
    viewer.fxwViewStartUpdate();
    viewer.fxwViewSetScale(1, 3, 1, 3);
    viewer.fxwViewSetScale(1, 4, 1, 4);
    viewer.fxwViewSetScale(1, 1, 1, 1);
    EXPECT_TRUE(host.pageChanges.empty());
    viewer.fxwViewEndUpdate();
    EXPECT_EQ(host.pageChanges.size(), 1u);
    EXPECT_EQ(viewer.ScaledWidth(), 1728);
}

TEST_F(ViewerTest, ScrollLimits)
{
    TestPage tall;
    tall.height = 1000;
    const std::string path = MakeFax("tall.fxi", {tall});
    host.width = 500;
    host.height = 300;
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    // The limit is page size less client size: 1000 - 300 = 700 down and 1728 - 500 = 1228 across.
    EXPECT_EQ(viewer.VertMax(), 700);
    EXPECT_EQ(viewer.HorizMax(), 1228);
    EXPECT_EQ(host.vertRange, 700);

    // Offset 10, step 8: three steps up leave 0 after the second.
    viewer.vScrollDownPrim(10);
    EXPECT_EQ(viewer.VertOffset(), 10);
    viewer.vScrollUp();
    EXPECT_EQ(viewer.VertOffset(), 2);
    viewer.vScrollUp();
    EXPECT_EQ(viewer.VertOffset(), 0);
    viewer.vScrollUp();
    EXPECT_EQ(viewer.VertOffset(), 0);
    // The second step up is cut to the 2 rows that were left, and the third, already at the top,
    // asks the host for no scroll at all.
    EXPECT_EQ(host.scrolls, (std::vector<std::pair<int, int>>{{0, -10}, {0, 8}, {0, 2}}));

    // Scrolled to the bottom, then the window grows past the page.
    viewer.vEndVertical();
    EXPECT_EQ(viewer.VertOffset(), 700);
    viewer.vJumpDown(); // at the bottom: nothing
    EXPECT_EQ(viewer.VertOffset(), 700);
    // 1200 is more than the 1000 rows of the page, so nothing would need scrolling, yet the offset
    // is still 700. The limit has to stay until the user is back at the top, or the upper part of
    // the page could not be reached.
    host.height = 1200;
    viewer.wmSize();
    EXPECT_EQ(viewer.VertMax(), 700); // still scrollable back
    viewer.vHomeVertical();
    EXPECT_EQ(viewer.VertOffset(), 0);
    EXPECT_EQ(viewer.VertMax(), 0); // and the bar goes
    EXPECT_EQ(host.vertRange, 0);

    // A thumb drag further than the client height jumps; back to the top and released recomputes.
    host.height = 300;
    viewer.wmSize();
    viewer.wmVScroll(srThumbTrack, 300);
    EXPECT_EQ(viewer.VertOffset(), 300);
    viewer.wmVScroll(srThumbTrack, 0);
    EXPECT_EQ(viewer.VertOffset(), 0);
    // Reset so that the 700 below can only come from the end-of-scroll call.
    host.vertRange = -1;
    viewer.wmVScroll(srEndScroll, 0);
    EXPECT_EQ(host.vertRange, 700);

    // Keys: Ctrl+Page Down to the bottom, Home alone to the left edge.
    viewer.wmHScroll(srLineDown, 0);
    viewer.wmHScroll(srEndScroll, 0);
    EXPECT_EQ(viewer.HorizOffset(), 8);
    viewer.wmKeyDown(ViewerKey::Home);
    EXPECT_EQ(viewer.HorizOffset(), 0);
    viewer.wmKeyDown(ViewerKey::Ctrl);
    viewer.wmKeyDown(ViewerKey::PageDown);
    EXPECT_EQ(viewer.VertOffset(), 700);
    // With Ctrl held an arrow key moves ten steps of 8: left stays at 0, right goes to 80. After
    // Ctrl is released a single step makes it 88.
    viewer.wmKeyDown(ViewerKey::Left); // Ctrl: ten steps, nothing to the left
    viewer.wmKeyDown(ViewerKey::Right);
    EXPECT_EQ(viewer.HorizOffset(), 80);
    viewer.wmKeyUp(ViewerKey::Ctrl);
    viewer.wmKeyDown(ViewerKey::Right);
    EXPECT_EQ(viewer.HorizOffset(), 88);
}

TEST_F(ViewerTest, KeysAreIgnoredWhileDragging)
{
    const std::string path = MakeFax("drag.fxi", {TestPage{}, TestPage{}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    viewer.wmLButtonDown(5, 5);
    // The key counts as handled even though it does nothing; the page stays at 1 until the button
    // is up.
    EXPECT_TRUE(viewer.wmKeyDown(ViewerKey::PageDown));
    EXPECT_EQ(viewer.CurrentPage(), 1u);
    viewer.wmLButtonUp();
    viewer.wmKeyDown(ViewerKey::PageDown);
    EXPECT_EQ(viewer.CurrentPage(), 2u);
}

TEST_F(ViewerTest, ResizeDuringResizeIsPosted)
{
    const std::string path = MakeFax("resize.fxi", {TestPage{}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    // Lets only the first range call re-enter. The hook is installed after the load, so the ranges
    // set while loading do not trigger it.
    bool inner = false;
    host.onSetScrollRange = [&] {
        if (!inner) {
            inner = true;
            viewer.wmSize(); // a bar appeared while the bars are recomputed
        }
    };
    viewer.wmSize();
    // The nested wmSize is not carried out on the spot but handed to the host as one posted
    // resize.
    EXPECT_EQ(host.posts, 1);
}

TEST_F(ViewerTest, PaintsPixelByPixel)
{
    TestPage p;
    p.height = 40;
    p.black = {{10, 5, 13, 6}, {0, 39, 0, 39}, {101, 20, 101, 30}}; // a block, a corner pixel, a thin line
    const std::string path = MakeFax("paint.fxi", {p});
    host.width = 120;
    host.height = 60;
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    viewer.fxwViewSetFG(0x0000FF); // red, stored 0x00BBGGRR
    viewer.fxwViewSetBG(0xFFFFFF);
    const uint32_t red = 0xFFFF0000;

    auto px = PaintAll(viewer, host);
    EXPECT_EQ(At(px, host, 10, 5), red);
    EXPECT_EQ(At(px, host, 13, 6), red);
    EXPECT_EQ(At(px, host, 14, 6), kWhite);
    EXPECT_EQ(At(px, host, 0, 39), red);
    EXPECT_EQ(At(px, host, 0, 40), kWhite); // below the page: background
    EXPECT_EQ(At(px, host, 101, 25), red);

    // A partial update paints only its rectangle.
    px = PaintAll(viewer, host, ViewerRect{0, 0, 12, 6});
    // The update ends before column 12, so 11 is painted and 12 keeps the fill colour, although
    // both lie in the black block.
    EXPECT_EQ(At(px, host, 11, 5), red);
    EXPECT_EQ(At(px, host, 12, 5), 0x12345678u);

    // Marked: the block shows inverted, right column and bottom row included.
    const ViewerRect mark{8, 4, 11, 5};
    viewer.fxwViewSelect(&mark);
    px = PaintAll(viewer, host);
    EXPECT_EQ(At(px, host, 8, 4), red);     // white page pixel inverted
    EXPECT_EQ(At(px, host, 10, 5), kWhite); // black page pixel inverted
    EXPECT_EQ(At(px, host, 11, 4), red);    // right column included
    EXPECT_EQ(At(px, host, 12, 5), red);    // outside the mark: as it is (black)
    EXPECT_EQ(At(px, host, 12, 4), kWhite);

    // 1:2 both ways: thin lines survive, the block lands at half its place.
    viewer.fxwViewSetScale(1, 2, 1, 2);
    px = PaintAll(viewer, host);
    // Columns 10 to 13 and rows 5 to 6 halve to columns 5 to 6 and rows 2 to 3. Likewise row 25 of
    // the thin line shows at 12, and the corner pixel of row 39 at 19.
    EXPECT_EQ(At(px, host, 5, 2), red);
    EXPECT_EQ(At(px, host, 6, 3), red);
    EXPECT_EQ(At(px, host, 50, 12), red); // column 101 shows at 50
    EXPECT_EQ(At(px, host, 0, 19), red);
    EXPECT_EQ(At(px, host, 7, 2), kWhite);
    EXPECT_EQ(At(px, host, 0, 20), kWhite); // below the 20-row scaled page

    // 1:2 with a mark: inverted at its scaled place.
    const ViewerRect smark{0, 0, 3, 1};
    // Marks are given in scaled pixels, not page pixels: at 1:2 this one inverts window columns 0
    // to 3, so column 3 is red and column 4 is not.
    viewer.fxwViewSelect(&smark);
    px = PaintAll(viewer, host);
    EXPECT_EQ(At(px, host, 0, 0), red);
    EXPECT_EQ(At(px, host, 3, 1), red);
    EXPECT_EQ(At(px, host, 4, 1), kWhite);
    EXPECT_EQ(At(px, host, 5, 2), red);

    // 2:1 enlarged: each page pixel is two window pixels wide.
    viewer.fxwViewSetScale(2, 1, 1, 1);
    px = PaintAll(viewer, host);
    // Only the width is doubled: columns 10 to 13 become 20 to 27, while row 5 stays where it was.
    EXPECT_EQ(At(px, host, 20, 5), red);
    EXPECT_EQ(At(px, host, 27, 5), red);
    EXPECT_EQ(At(px, host, 28, 5), kWhite);
    EXPECT_EQ(At(px, host, 19, 5), kWhite);
}

TEST_F(ViewerTest, DesignModePaintsOnlyTheBackground)
{
    const std::string path = MakeFax("design.fxi", {TestPage{1728, 40, {{0, 0, 50, 30}}}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    // The page has black at (10, 10), so white there shows that the loaded page is left out once a
    // design name is set.
    viewer.fxwViewSetDesignMode("FaxViewer1");
    const auto px = PaintAll(viewer, host);
    EXPECT_EQ(At(px, host, 10, 10), kWhite);
}

TEST_F(ViewerTest, LoadWholeFaxSwitch)
{
    const std::string path = MakeFax("whole.fxi", {TestPage{}, TestPage{}, TestPage{}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    // Only the shown page, page 1, has been decoded at this point.
    EXPECT_FALSE(viewer.Page(2)->HasBitmap);
    MonoBitmap b;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(viewer.fxwViewGetBitmap(2, b, w, h));
    EXPECT_EQ(w, 1728);
    EXPECT_EQ(h, 100);
    EXPECT_FALSE(viewer.Page(2)->HasBitmap); // handed out, not kept
    EXPECT_FALSE(viewer.fxwViewGetBitmap(4, b, w, h));
    // Takes effect at once on the file already loaded: all three pages get their bitmaps without a
    // new load.
    viewer.fxwViewSetLoadWholeFax(true);
    for (uint32_t p = 1; p <= 3; ++p)
        EXPECT_TRUE(viewer.Page(p)->HasBitmap) << p;
    viewer.fxwViewGotoPage(2);
    // Switching back frees every bitmap but that of the current page, which is 2 here.
    viewer.fxwViewSetLoadWholeFax(false);
    EXPECT_FALSE(viewer.Page(1)->HasBitmap);
    EXPECT_TRUE(viewer.Page(2)->HasBitmap);
    EXPECT_FALSE(viewer.Page(3)->HasBitmap);
}

TEST(ViewerRotation, QuarterTurnsLandPixelsAndTurnBackExactly)
{
    MonoBitmap page;
    // Filled with true, which is white; black pixels are the ones that read false.
    ASSERT_TRUE(page.Create(20, 12, true));
    page.SetPixel(0, 0, false);  // top left
    page.SetPixel(19, 0, false); // top right
    page.SetPixel(3, 11, false); // bottom row
    // Turns are clockwise. On this 20 by 12 page step 1 takes (x, y) to (11 - y, x), step 2 to (19
    // - x, 11 - y) and step 3 to (y, 19 - x). The bottom pixel (3, 11) thus lands on (0, 3), (16,
    // 0) and (11, 16).
    struct Case {
        uint32_t step;
        int w, h;
        std::vector<std::pair<int, int>> black;
    } cases[] = {
        {1, 12, 20, {{11, 0}, {11, 19}, {0, 3}}},
        {2, 20, 12, {{19, 11}, {0, 11}, {16, 0}}},
        {3, 12, 20, {{0, 19}, {0, 0}, {11, 16}}},
    };
    for (const Case& c : cases) {
        MonoBitmap out;
        ASSERT_TRUE(RotateMonoBitmap(page, c.step, out));
        EXPECT_EQ(out.Width(), c.w);
        EXPECT_EQ(out.Height(), c.h);
        // Counting all black pixels as well as testing the three places catches stray black
        // anywhere else in the result.
        int blacks = 0;
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x)
                blacks += !out.Pixel(x, y);
        EXPECT_EQ(blacks, 3) << c.step;
        for (auto [x, y] : c.black)
            EXPECT_FALSE(out.Pixel(x, y)) << "step " << c.step << " (" << x << "," << y << ")";
        // Turning back gives the page exactly: no drift, no lost lines.
        MonoBitmap back;
        // The two turns add up to four quarters: 1 is undone by 3, 2 by 2 and 3 by 1.
        ASSERT_TRUE(RotateMonoBitmap(out, 4 - c.step, back));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(back.Pixel(x, y), page.Pixel(x, y)) << c.step << " " << x << "," << y;
    }
}

TEST_F(ViewerTest, RotationThroughTheEngine)
{
    TestPage p;
    p.height = 2200;
    p.black = {{0, 0, 0, 0}};
    const std::string path = MakeFax("rot.fxi", {p});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    host.pageChanges.clear();
    EXPECT_EQ(viewer.fxwViewSetRotation(0), 0);
    EXPECT_TRUE(host.pageChanges.empty());
    EXPECT_EQ(viewer.fxwViewSetRotation(1), 0);
    ViewerRect dim;
    viewer.fxwViewGetPageDim(dim);
    // The 2200 rows become columns, so the last column is 2199, and the black pixel at (0, 0)
    // moves to the top right corner, (2199, 0).
    EXPECT_EQ(dim.Right, 2199);
    EXPECT_EQ(dim.Bottom, 1727);
    EXPECT_FALSE(viewer.Page(1)->Bitmap.Pixel(2199, 0));
    EXPECT_EQ(viewer.fxwViewSetRotation(0), 0);
    viewer.fxwViewGetPageDim(dim);
    EXPECT_EQ(dim.Right, 1727);
    EXPECT_EQ(dim.Bottom, 2199); // not 2208: nothing shifted
    EXPECT_FALSE(viewer.Page(1)->Bitmap.Pixel(0, 0));
    // One notice for each real turn; setting rotation 0 at the start, when it was 0 already, gave
    // none.
    EXPECT_EQ(host.pageChanges.size(), 2u);
}

TEST_F(ViewerTest, MarkingWithTheMouse)
{
    const std::string path = MakeFax("mark.fxi", {TestPage{1728, 1000, {}}});
    host.width = 200;
    host.height = 100;
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);

    // Dragging from (10, 10) to (5, 5).
    viewer.wmLButtonDown(10, 10);
    EXPECT_EQ(host.captures, 1);
    viewer.wmMouseMove(5, 5);
    viewer.wmLButtonUp();
    EXPECT_TRUE(viewer.Marked());
    // The mark is kept with its corners in order, although the drag ran up and to the left.
    EXPECT_EQ(viewer.Mark(), (ViewerRect{5, 5, 10, 10}));
    EXPECT_EQ(viewer.MovingCorner(), 3);
    EXPECT_EQ(host.releases, 1);

    // A click without a drag removes the mark.
    viewer.wmLButtonDown(50, 50);
    viewer.wmLButtonUp();
    EXPECT_FALSE(viewer.Marked());

    // Beyond the bottom edge by 30: two steps per timer tick, up to the maximum.
    viewer.wmLButtonDown(20, 20);
    host.cursorX = 20;
    host.cursorY = 130;
    viewer.wmMouseMove(20, 130);
    EXPECT_EQ(host.timerStarts, 1);
    EXPECT_TRUE(viewer.TimerRunning());
    // The first move outside scrolls at once, two steps of 8, before any timer tick.
    EXPECT_EQ(viewer.VertOffset(), 16);
    // 100 ticks of 16 would be 1600 rows, far more than the 884 left, so this also proves the stop
    // at 1000 - 100 = 900. The mark's bottom is held at the last row, 999, though the cursor is at
    // 130 + 900.
    for (int i = 0; i < 100; ++i)
        viewer.wmTimer();
    EXPECT_EQ(viewer.VertOffset(), 900);
    EXPECT_EQ(viewer.Mark().Bottom, 999);
    viewer.wmMouseMove(20, 50); // back inside: the timer stops
    EXPECT_EQ(host.timerStops, 1);
    EXPECT_FALSE(viewer.TimerRunning());
    viewer.wmLButtonUp();
    // The start point stays fixed to the page while the window scrolls: the top is still 20, and
    // the bottom is window row 50 plus offset 900.
    EXPECT_EQ(viewer.Mark(), (ViewerRect{20, 20, 20, 950}));
}

TEST_F(ViewerTest, SelectAndCopy)
{
    EXPECT_EQ(viewer.fxwViewCopy(), ecNoImageLoaded);
    EXPECT_EQ(viewer.fxwViewSelectAll(), ecNoImageLoaded);
    const std::string path = MakeFax("copy.fxi", {TestPage{1728, 2200, {{0, 0, 3, 3}}}});
    ASSERT_EQ(viewer.fxwViewSetFile(path), 0);
    // With a fax loaded but nothing marked the copy is refused with a different code from the one
    // given without a fax.
    EXPECT_EQ(viewer.fxwViewCopy(), ecNoImageBlockMarked);
    EXPECT_EQ(viewer.fxwViewSelectAll(), 0);
    EXPECT_EQ(viewer.Mark(), (ViewerRect{0, 0, 1727, 2199}));
    EXPECT_EQ(viewer.fxwViewCopy(), 0);
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].Width(), 1728);
    EXPECT_EQ(host.clipboard[0].Height(), 2200);
    EXPECT_FALSE(host.clipboard[0].Pixel(3, 3));
    EXPECT_TRUE(host.clipboard[0].Pixel(4, 4));

    viewer.fxwViewSetScale(1, 2, 1, 2);
    // The block is in scaled pixels and the copy is taken at that scale, so it measures 100 by 50.
    // The black square of columns 0 to 3 has shrunk to 0 to 1, which makes (1, 1) black and (2, 2)
    // white.
    const ViewerRect block{0, 0, 99, 49};
    viewer.fxwViewSelect(&block);
    EXPECT_EQ(viewer.fxwViewCopy(), 0);
    ASSERT_EQ(host.clipboard.size(), 2u);
    EXPECT_EQ(host.clipboard[1].Width(), 100);
    EXPECT_EQ(host.clipboard[1].Height(), 50);
    EXPECT_FALSE(host.clipboard[1].Pixel(1, 1));
    EXPECT_TRUE(host.clipboard[1].Pixel(2, 2));
}

TEST_F(ViewerTest, DroppedFiles)
{
    const std::string a = MakeFax("drop-a.fxi", {TestPage{}});
    const std::string b = MakeFax("drop-b.fxi", {TestPage{}, TestPage{}});
    const std::string text = testing_fx::ScratchDir() + "/drop.txt";
    std::ofstream(text) << "text";
    // The first file of the list is the one shown. The two-page file is put first, so its name and
    // page count tell it apart from the other.
    viewer.wmDropFiles({b, a});
    EXPECT_EQ(viewer.FileName(), b);
    // A dropped file that is no fax leaves the shown one in place, as a refused fxwViewSetFile
    // does.
    viewer.wmDropFiles({text});
    EXPECT_EQ(viewer.FileName(), b);
    EXPECT_EQ(viewer.fxwViewGetNumPages(), 2u);
}

} // namespace
