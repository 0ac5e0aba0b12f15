/*
 * Exercises the fax viewer control from outside: property writes, keys, wheel, scroll bars, mouse
 * marking, drops and painting, compared with the state of the engine behind it. The helpers draw
 * pages as packed rows, encode them into fax files in a scratch directory and turn raised
 * exceptions into codes. The fixture gives each test a fresh viewer and counts its page changes,
 * which is how a test tells a real change from an ignored one. Where exact scroll ranges or mouse
 * positions are expected, Show() must come before them, because the numbers follow from its 300 x
 * 200 window.
 */
#include "faximage/qt/faxviewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "faximage/converter.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/textreader.h"
#include "faximage/unpacker.h"
#include "testing/image/fxitiff.h"

namespace {

using testing_fx::Row;

// A page drawn from black rectangles (inclusive), written as a raw fine page
// with the plain encoder so that it decodes 1:1.
struct TestPage {
    // Must be a multiple of 8, since Draw allots width / 8 bytes to a row. The rectangles must lie
    // inside the page, as Draw does not clip them.
    int width = 1728;
    int height = 100;
    std::vector<ViewerRect> black;
};

std::vector<Row> Draw(const TestPage& p)
{
    std::vector<Row> rows(static_cast<size_t>(p.height), Row(static_cast<size_t>(p.width / 8), 0));
    // Black in the bottom-right corner keeps the bitmap at the page's full size.
    rows.back().back() |= 1;
    // A 1 bit is black in these rows, the opposite of MonoBitmap, and the highest bit is the
    // leftmost pixel: x = 10 sets 0x20 in byte 1.
    for (const ViewerRect& r : p.black)
        for (int y = r.Top; y <= r.Bottom; ++y)
            for (int x = r.Left; x <= r.Right; ++x)
                rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return rows;
}

std::string Scratch(const std::string& name)
{
    return testing_fx::ScratchDir() + "/" + name;
}

std::string MakeFax(const std::string& name, const std::vector<TestPage>& pages)
{
    const std::string path = Scratch(name);
    ::unlink(path.c_str());
    FxiRawWriter w;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return nothing.
    EXPECT_EQ(w.Create(path, "CONTROL TEST"), 0);
    for (const TestPage& p : pages) {
        const std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(Draw(p), p.width);
        EXPECT_EQ(w.BeginPage(pfFine), 0);
        EXPECT_EQ(w.Append(data.data(), data.size()), 0);
        EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.Close(), 0);
    return path;
}

std::string MakeText(const std::string& name)
{
    const std::string path = Scratch(name);
    std::ofstream(path) << "not a fax\n";
    return path;
}

// The code of the exception that fn raises; 0 when it raises none.
template <class Fn> int CodeRaised(Fn fn)
{
    // An I/O exception gives its code negated, and an out-of-memory exception is mapped to the
    // engine's constant for it. Other exception types pass through and fail the test.
    try {
        fn();
    } catch (const EFxException& e) {
        return e.ErrorCode;
    } catch (const EInOutError& e) {
        return -e.ErrorCode;
    } catch (const EOutOfMemory&) {
        return ecOutOfMemory;
    }
    return 0;
}

bool IsBlack(QRgb c)
{
    // Splits the grey levels in the middle. Pure red counts as dark too, since qGray gives 87 for
    // it.
    return qGray(c) < 128;
}

// Collects what the viewer reports. The count starts at 0 for each test, and tests that load a
// file as preparation set it back to 0 before the part they measure.
class FaxViewerControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.OnPageChange = [this](TFxCustomFaxViewer* sender) {
            EXPECT_EQ(sender, &viewer);
            ++pageChanges;
        };
        viewer.OnViewerError = [this](TFxCustomFaxViewer*, int code) { errors.push_back(code); };
    }

    // A window the engine can scroll in: 300 x 200 pixels of client area.
    void Show()
    {
        // Without frame and scroll bars the viewport is exactly 300 x 200, so a 1728 x 1000 page
        // scrolls by at most 1428 across and 800 down. Changing the size here shifts those numbers
        // in the tests.
        viewer.setFrameStyle(QFrame::NoFrame);
        viewer.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewer.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewer.resize(300, 200);
        viewer.show();
        // A failing ASSERT leaves only Show(), not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        QCoreApplication::processEvents();
    }

    TFxFaxViewer viewer;
    int pageChanges = 0;
    std::vector<int> errors;
};

TEST_F(FaxViewerControl, DefaultsOfANewControl)
{
    EXPECT_EQ(viewer.width(), 100);
    EXPECT_EQ(viewer.height(), 50);
    EXPECT_EQ(viewer.BorderStyle(), bsSingle);
    EXPECT_EQ(viewer.FGColor(), 0u);
    EXPECT_EQ(viewer.BGColor(), 0xFFFFFFu);
    EXPECT_FALSE(viewer.Scaling());
    EXPECT_EQ(viewer.HorizMult(), 1u);
    EXPECT_EQ(viewer.HorizDiv(), 1u);
    EXPECT_EQ(viewer.VertMult(), 1u);
    EXPECT_EQ(viewer.VertDiv(), 1u);
    EXPECT_EQ(viewer.AutoScaleMode(), asDoubleHeight);
    EXPECT_FALSE(viewer.WhitespaceCompression());
    EXPECT_EQ(viewer.WhitespaceFrom(), 0u);
    EXPECT_EQ(viewer.WhitespaceTo(), 0u);
    EXPECT_EQ(viewer.HorizScroll(), 8u);
    EXPECT_EQ(viewer.VertScroll(), 8u);
    EXPECT_TRUE(viewer.AcceptDragged());
    EXPECT_FALSE(viewer.LoadWholeFax());
    EXPECT_EQ(viewer.BusyCursor(), crDefault);
    EXPECT_EQ(viewer.FileName(), "");
    EXPECT_EQ(viewer.PageRotation(), 0u);
    EXPECT_EQ(viewer.PageTotal(), 0u);
    EXPECT_EQ(viewer.ShownPage(), 0u);
    // With no fax loaded the width reads 1, not 0.
    EXPECT_EQ(viewer.ShownPageWidth(), 1);
    EXPECT_EQ(viewer.Viewer().Unpacker()->Flags & (ufDoubleHeight | ufHalfWidth), ufDoubleHeight);
    // The setter is accepted but has no effect: the property still reads true.
    viewer.SetAcceptDragged(false);
    EXPECT_TRUE(viewer.AcceptDragged());
}

// Checks for each property both the value the control returns and what arrives in the engine or
// its unpacker, with one 1728 x 400 page loaded so that changes of size can be seen.
TEST_F(FaxViewerControl, PropertyWritesReachTheEngine)
{
    const std::string path = MakeFax("props.fxi", {TestPage{1728, 400, {}}});
    viewer.SetFileName(path);
    ASSERT_EQ(pageChanges, 1);
    TViewer& engine = viewer.Viewer();
    UnpackerState* unpacker = engine.Unpacker();

    // Scale values: 0 is ignored; without Scaling they are only stored.
    viewer.SetHorizMult(0);
    EXPECT_EQ(viewer.HorizMult(), 1u);
    viewer.SetHorizMult(2);
    EXPECT_EQ(viewer.HorizMult(), 2u);
    // The multiplier is stored, but the page stays 1728 wide and no page change is raised until
    // Scaling is turned on, which then gives 1728 * 2 = 3456.
    EXPECT_EQ(engine.ScaledWidth(), 1728);
    EXPECT_EQ(pageChanges, 1);
    viewer.SetScaling(true);
    EXPECT_EQ(engine.ScaledWidth(), 3456);
    EXPECT_EQ(pageChanges, 2);
    viewer.SetHorizDiv(2); // 2/2 shows 1:1
    EXPECT_EQ(engine.ScaledWidth(), 1728);
    viewer.SetVertDiv(2);
    // Height follows its own pair: 400 * 1 / 2 = 200.
    EXPECT_EQ(engine.ScaledHeight(), 200);
    viewer.SetScaling(false);
    EXPECT_EQ(engine.ScaledHeight(), 400);
    // Turning Scaling off restores the size but keeps the factors for the next time.
    EXPECT_EQ(viewer.VertDiv(), 2u);
    const int changes = pageChanges;
    viewer.SetScaling(false); // equal values change nothing
    viewer.SetVertDiv(2);
    EXPECT_EQ(pageChanges, changes);

    // Whitespace: the pair goes to the unpacker only while compression is on.
    viewer.SetWhitespaceFrom(20);
    viewer.SetWhitespaceTo(4);
    // Still 0 although 20 is stored in the control, because compression is off.
    EXPECT_EQ(unpacker->WhitespaceFrom, 0u);
    viewer.SetWhitespaceCompression(true);
    EXPECT_EQ(unpacker->WhitespaceFrom, 20u);
    EXPECT_EQ(unpacker->WhitespaceTo, 4u);
    // While compression is on, a single new value goes through at once.
    viewer.SetWhitespaceTo(8);
    EXPECT_EQ(unpacker->WhitespaceTo, 8u);
    viewer.SetWhitespaceCompression(false);
    EXPECT_EQ(unpacker->WhitespaceFrom, 0u);

    // Auto scaling: the unpacker's flag for each mode.
    struct {
        TAutoScaleMode mode;
        uint16_t flags;
    } const modes[] = {{asHalfWidth, ufHalfWidth}, {asNone, 0}, {asDoubleHeight, ufDoubleHeight}};
    for (const auto& m : modes) {
        viewer.SetAutoScaleMode(m.mode);
        EXPECT_EQ(viewer.AutoScaleMode(), m.mode);
        // Masked to the two scaling bits, so that other flags of the unpacker do not matter.
        // asDoubleHeight comes last and leaves the default mode in place.
        EXPECT_EQ(unpacker->Flags & (ufDoubleHeight | ufHalfWidth), m.flags);
    }

    viewer.SetLoadWholeFax(true);
    EXPECT_TRUE(engine.LoadWholeFax());
    viewer.SetBusyCursor(crHourGlass);
    EXPECT_EQ(viewer.BusyCursor(), crHourGlass);
    EXPECT_EQ(CursorShapeOf(crHourGlass), Qt::WaitCursor);
    // Colours carry red in the lowest byte, so these are red on green.
    viewer.SetFGColor(0x0000FF);
    viewer.SetBGColor(0x00FF00);
    EXPECT_EQ(viewer.FGColor(), 0x0000FFu);
    EXPECT_EQ(viewer.BGColor(), 0x00FF00u);
    viewer.SetBorderStyle(bsNone);
    EXPECT_EQ(viewer.frameShape(), QFrame::NoFrame);
    viewer.SetBorderStyle(bsSingle);
    EXPECT_EQ(viewer.frameShape(), QFrame::Box);
}

// Follows one viewer through its keys and the wheel. The steps build on each other: each expected
// offset starts from where the previous key left it.
TEST_F(FaxViewerControl, ScrollStepsAndKeys)
{
    const std::string path = MakeFax("keys.fxi", {TestPage{1728, 1000, {}}, TestPage{}, TestPage{}});
    Show();
    viewer.SetFileName(path);
    TViewer& engine = viewer.Viewer();
    // 1000 page rows less 200 visible ones leave 800; across it is 1728 - 300 = 1428.
    ASSERT_EQ(engine.VertMax(), 800);
    EXPECT_EQ(viewer.verticalScrollBar()->maximum(), 800);
    EXPECT_EQ(viewer.horizontalScrollBar()->maximum(), 1428);

    // Two different steps, so that a mix-up of the directions would show.
    viewer.SetVertScroll(10);
    viewer.SetHorizScroll(4);
    QTest::keyClick(&viewer, Qt::Key_Down);
    QTest::keyClick(&viewer, Qt::Key_Right);
    EXPECT_EQ(engine.VertOffset(), 10);
    EXPECT_EQ(engine.HorizOffset(), 4);
    EXPECT_EQ(viewer.verticalScrollBar()->value(), 10);
    EXPECT_EQ(viewer.horizontalScrollBar()->value(), 4);
    QTest::keyClick(&viewer, Qt::Key_End); // right edge
    EXPECT_EQ(engine.HorizOffset(), 1428);
    QTest::keyClick(&viewer, Qt::Key_Home);
    EXPECT_EQ(engine.HorizOffset(), 0);

    // Ctrl held: Page Down goes to the bottom, Down jumps ten steps.
    QTest::keyPress(&viewer, Qt::Key_Control);
    // The offset is 10 here and a jump up is ten steps, 100, so it stops at 0 instead of going
    // negative.
    QTest::keyClick(&viewer, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(engine.VertOffset(), 0);
    QTest::keyClick(&viewer, Qt::Key_Down, Qt::ControlModifier);
    // Ten steps of 10.
    EXPECT_EQ(engine.VertOffset(), 100);
    QTest::keyClick(&viewer, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(engine.VertOffset(), 800);
    // With Ctrl, End and Home change the page, while without it they moved to the right and left
    // edge.
    QTest::keyClick(&viewer, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(viewer.ShownPage(), 3u);
    QTest::keyClick(&viewer, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(viewer.ShownPage(), 1u);
    QTest::keyRelease(&viewer, Qt::Key_Control);
    // Control has been released, so Page Down now turns the page instead of going to the bottom.
    QTest::keyClick(&viewer, Qt::Key_PageDown);
    EXPECT_EQ(viewer.ShownPage(), 2u);
    QTest::keyClick(&viewer, Qt::Key_PageUp);
    EXPECT_EQ(viewer.ShownPage(), 1u);

    // The wheel scrolls vertically by the desktop's lines per notch.
    const int lines = QApplication::wheelScrollLines();
    // An angle of 120 is one wheel notch, and negative means down. The lines per notch are read
    // from the desktop, since users can change them; at 3 lines the offset becomes 10 * 3 = 30.
    QWheelEvent down(QPointF(10, 10), viewer.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewer.viewport(), &down);
    EXPECT_EQ(engine.VertOffset(), 10 * lines);
    QWheelEvent up(QPointF(10, 10), viewer.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewer.viewport(), &up);
    EXPECT_EQ(engine.VertOffset(), 0);
}

// Checks both directions: actions on a scroll bar move the engine, and the bar then shows the
// offset the engine settled on. The vertical step is the default of 8 here.
TEST_F(FaxViewerControl, ScrollBarsForwardRequestsAndMirrorTheEngine)
{
    const std::string path = MakeFax("bars.fxi", {TestPage{1728, 1000, {}}});
    Show();
    viewer.SetFileName(path);
    TViewer& engine = viewer.Viewer();
    QScrollBar* bar = viewer.verticalScrollBar();

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(engine.VertOffset(), 8);
    EXPECT_EQ(bar->value(), 8);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd); // the engine's jump: ten steps
    // 8 + 10 * 8 = 88.
    EXPECT_EQ(engine.VertOffset(), 88);
    EXPECT_EQ(bar->value(), 88);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(engine.VertOffset(), 800);
    EXPECT_EQ(bar->value(), 800);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    // One jump back from the bottom: 800 - 80 = 720.
    EXPECT_EQ(engine.VertOffset(), 720);
    // Dragging the thumb: the engine moves to the position.
    bar->setSliderPosition(300);
    EXPECT_EQ(engine.VertOffset(), 300);
    EXPECT_EQ(bar->value(), 300);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(engine.VertOffset(), 0);
    EXPECT_EQ(bar->value(), 0);

    viewer.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(engine.HorizOffset(), 1428);
    EXPECT_EQ(viewer.horizontalScrollBar()->value(), 1428);

    // A value set on the bar from outside does not move the engine.
    bar->setValue(50);
    EXPECT_EQ(engine.VertOffset(), 0);
}

// Separates two kinds of failed load: a name refused up front leaves the old fax on show, while a
// file that fails later has already cost the old one. The order matters, as later steps rely on
// which file is shown.
TEST_F(FaxViewerControl, FileNameLoadsAndFailedLoadsKeepTheShownName)
{
    const std::string two = MakeFax("two.fxi", {TestPage{}, TestPage{1728, 60, {}}});
    const std::string three = MakeFax("three.fxi", {TestPage{}, TestPage{}, TestPage{}});
    const std::string text = MakeText("letter.txt");
    std::string zero = Scratch("zero.fxi");
    {
        ::unlink(zero.c_str());
        FxiRawWriter w;
        // No page is ever begun, so the file is accepted as a fax but has nothing to show.
        ASSERT_EQ(w.Create(zero, ""), 0);
    }

    viewer.SetFileName(two);
    EXPECT_EQ(viewer.PageTotal(), 2u);
    EXPECT_EQ(viewer.ShownPage(), 1u);
    EXPECT_EQ(pageChanges, 1);

    // The same name again does nothing, even when the file changed since.
    MakeFax("two.fxi", {TestPage{}});
    viewer.SetFileName(two);
    EXPECT_EQ(viewer.PageTotal(), 2u);
    EXPECT_EQ(pageChanges, 1);

    // Refused names raise, and the control keeps naming the file it shows.
    struct {
        std::string name;
        int code;
    } const refused[] = {
        {text, ecFaxBadFormat},
        {Scratch("missing.fxi"), ecFileNotFound},
        {testing_fx::ScratchDir(), ecFileNotFound},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(CodeRaised([&] { viewer.SetFileName(r.name); }), r.code) << r.name;
        EXPECT_EQ(viewer.FileName(), two);
        EXPECT_EQ(viewer.PageTotal(), 2u);
    }

    // A successful load leaves the engine unturned at 1:1, and so the control.
    viewer.SetScaling(true);
    // Sets a scale and a rotation that the next load must undo. Scaling itself stays on, but with
    // the factors back at 1 the page is 1728 wide again.
    viewer.SetHorizMult(2);
    viewer.SetPageRotation(1);
    EXPECT_EQ(viewer.PageRotation(), 1u);
    viewer.SetFileName(three);
    EXPECT_EQ(viewer.PageTotal(), 3u);
    EXPECT_EQ(viewer.PageRotation(), 0u);
    EXPECT_EQ(viewer.HorizMult(), 1u);
    EXPECT_TRUE(viewer.Scaling());
    EXPECT_EQ(viewer.ShownPageWidth(), 1728);

    // A load that fails after the old file was let go leaves nothing shown.
    EXPECT_EQ(CodeRaised([&] { viewer.SetFileName(zero); }), ecOutOfMemory);
    EXPECT_EQ(viewer.FileName(), "");
    EXPECT_EQ(viewer.PageTotal(), 0u);
    viewer.ShowNextPage(); // nothing to do
    viewer.ShowFirstPage();

    // While the owner loads, failures pass silently.
    viewer.SetFileName(two);
    // Stands for the time in which a form sets its properties: the same bad name that raised above
    // is now ignored, and the shown name stays.
    viewer.SetComponentLoading(true);
    EXPECT_EQ(CodeRaised([&] { viewer.SetFileName(text); }), 0);
    viewer.SetComponentLoading(false);
    EXPECT_EQ(viewer.FileName(), two);

    // An empty name unloads the fax and puts the page values back to those of a new control.
    viewer.SetFileName("");
    EXPECT_EQ(viewer.ShownPage(), 0u);
    EXPECT_EQ(viewer.PageTotal(), 0u);
    EXPECT_EQ(viewer.ShownPageWidth(), 1);
    // The failures above came as exceptions or not at all; none went to OnViewerError.
    EXPECT_TRUE(errors.empty());
}

// Page numbers start at 1. With a three-page fax 0 and 4 raise, while the relative moves simply
// stop at the first and last page.
TEST_F(FaxViewerControl, PageMethods)
{
    const std::string path = MakeFax("pages.fxi", {TestPage{}, TestPage{}, TestPage{}});
    // The same argument that raises below is ignored as long as no fax is loaded.
    viewer.ShowPage(0); // no file: nothing
    viewer.ShowNextPage();
    EXPECT_EQ(pageChanges, 0);

    viewer.SetFileName(path);
    EXPECT_EQ(CodeRaised([&] { viewer.ShowPage(0); }), ecBadArgument);
    EXPECT_EQ(CodeRaised([&] { viewer.ShowPage(4); }), ecBadArgument);
    EXPECT_THROW(viewer.ShowPage(4), EBadArgument);
    pageChanges = 0;
    viewer.ShowPage(1); // the shown page: nothing
    viewer.ShowPreviousPage();
    EXPECT_EQ(pageChanges, 0);
    viewer.ShowNextPage();
    EXPECT_EQ(viewer.ShownPage(), 2u);
    viewer.ShowLastPage();
    EXPECT_EQ(viewer.ShownPage(), 3u);
    viewer.ShowNextPage();
    EXPECT_EQ(viewer.ShownPage(), 3u);
    viewer.ShowPreviousPage();
    EXPECT_EQ(viewer.ShownPage(), 2u);
    viewer.ShowFirstPage();
    EXPECT_EQ(viewer.ShownPage(), 1u);
    // Next, last, previous and first each moved to another page; the second ShowNextPage, on page
    // 3 already, did not count.
    EXPECT_EQ(pageChanges, 4);
}

// Setters between StartUpdate and FinishUpdate raise nothing on their own; their combined effect
// is reported once at the end.
TEST_F(FaxViewerControl, OnePageChangePerUpdateBatch)
{
    viewer.SetFileName(MakeFax("batch.fxi", {TestPage{}}));
    pageChanges = 0;
    viewer.StartUpdate();
    viewer.SetScaling(true);
    viewer.SetHorizMult(1);
    viewer.SetHorizDiv(2);
    viewer.SetVertDiv(2);
    EXPECT_EQ(pageChanges, 0);
    viewer.FinishUpdate();
    EXPECT_EQ(pageChanges, 1);
    // 1728 / 2 = 864 and 100 / 2 = 50: the batch has applied both divisors.
    EXPECT_EQ(viewer.Viewer().ScaledWidth(), 864);
    EXPECT_EQ(viewer.Viewer().ScaledHeight(), 50);
}

TEST_F(FaxViewerControl, RotationThroughTheControl)
{
    // A 40 x 10 block at the top-left corner of a 1728 x 100 page.
    const std::string path = MakeFax("turn.fxi", {TestPage{1728, 100, {{0, 0, 39, 9}}}, TestPage{1728, 50, {}}});
    // Set before loading, so that the pages are held together and a turn can be checked on the
    // others too.
    viewer.SetLoadWholeFax(true);
    viewer.SetFileName(path);
    pageChanges = 0;

    viewer.SetPageRotation(1); // clockwise: the block goes to the top-right corner
    EXPECT_EQ(pageChanges, 1);
    EXPECT_EQ(viewer.PageRotation(), 1u);
    EXPECT_EQ(viewer.ShownPageWidth(), 100);
    const MonoBitmap& turned = viewer.Viewer().Page(1)->Bitmap;
    // Pixel() is false for black.
    EXPECT_FALSE(turned.Pixel(99, 0));
    EXPECT_FALSE(turned.Pixel(90, 39));
    EXPECT_TRUE(turned.Pixel(89, 0));
    EXPECT_TRUE(turned.Pixel(99, 40));
    viewer.SetPageRotation(1); // the stored value: nothing
    EXPECT_EQ(pageChanges, 1);

    viewer.ShowNextPage(); // the other pages were turned too
    // The second page was 50 high, which is now its width.
    EXPECT_EQ(viewer.ShownPageWidth(), 50);

    // Back and forth ends where it began.
    viewer.SetPageRotation(3);
    viewer.SetPageRotation(2);
    viewer.SetPageRotation(0);
    viewer.ShowFirstPage();
    EXPECT_EQ(viewer.ShownPageWidth(), 1728);
    // Fetched again after the turns; pixels just right of and just below the block must be white
    // once more.
    const MonoBitmap& back = viewer.Viewer().Page(1)->Bitmap;
    EXPECT_FALSE(back.Pixel(0, 0));
    EXPECT_FALSE(back.Pixel(39, 9));
    EXPECT_TRUE(back.Pixel(40, 0));
    EXPECT_TRUE(back.Pixel(0, 10));
}

// Takes a block from mouse drag to clipboard, first at 1:1 and then at 1:2. The errors are checked
// first, since they need a viewer without a fax and then one without a mark.
TEST_F(FaxViewerControl, MarkWithTheMouseAndCopy)
{
    // Black: the block 10..29 x 10..19 of the page.
    const std::string path = MakeFax("copy.fxi", {TestPage{1728, 400, {{10, 10, 29, 19}}}});
    QClipboard* clipboard = QGuiApplication::clipboard();
    TViewer& engine = viewer.Viewer();

    EXPECT_EQ(engine.fxwViewCopy(), ecNoImageLoaded);
    EXPECT_EQ(engine.fxwViewSelectAll(), ecNoImageLoaded);
    // The engine returns a code; RaiseOnErrorCode turns the same code into an exception.
    EXPECT_EQ(CodeRaised([&] { RaiseOnErrorCode(&viewer, engine.fxwViewCopy()); }), ecNoImageLoaded);
    viewer.SetFileName(path);
    EXPECT_EQ(engine.fxwViewCopy(), ecNoImageBlockMarked);
    EXPECT_EQ(CodeRaised([&] { RaiseOnErrorCode(&viewer, engine.fxwViewCopy()); }), ecNoImageBlockMarked);

    Show();
    QWidget* port = viewer.viewport();
    // The view is at offset 0, so window and page coordinates are the same in this part.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseMove(port, QPoint(30, 20));
    QTest::mouseMove(port, QPoint(54, 24));
    // Were the key not held back, the view would move by 8 and the offset check below would fail.
    QTest::keyClick(&viewer, Qt::Key_Down); // keys wait while a block is dragged
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(54, 24));
    EXPECT_EQ(engine.VertOffset(), 0);
    ASSERT_TRUE(engine.Marked());
    // Both corners belong to the mark, so it is 54 - 5 + 1 = 50 wide and 24 - 5 + 1 = 20 high, the
    // size of the copied image below.
    EXPECT_EQ(engine.Mark(), (ViewerRect{5, 5, 54, 24}));

    // The mark shows inverted.
    const QImage shot = viewer.viewport()->grab().toImage();
    EXPECT_TRUE(IsBlack(shot.pixel(6, 6)));    // white page, marked
    EXPECT_FALSE(IsBlack(shot.pixel(15, 15))); // black page, marked
    EXPECT_FALSE(IsBlack(shot.pixel(60, 30))); // white, not marked

    ASSERT_EQ(engine.fxwViewCopy(), 0);
    QImage copied = clipboard->image();
    ASSERT_EQ(copied.size(), QSize(50, 20));
    // The copy has the page's own colours, not the inverted ones of the screen. Its pixel (0, 0)
    // is page pixel (5, 5), which is white.
    EXPECT_FALSE(IsBlack(copied.pixel(0, 0)));
    EXPECT_TRUE(IsBlack(copied.pixel(5, 5)));   // page (10, 10)
    EXPECT_TRUE(IsBlack(copied.pixel(24, 14))); // page (29, 19)
    EXPECT_FALSE(IsBlack(copied.pixel(25, 14)));
    EXPECT_FALSE(IsBlack(copied.pixel(24, 15)));

    // At 1:2 a marked block of 100 x 50 copies as 100 x 50 from 200 x 100 page pixels.
    viewer.SetScaling(true);
    viewer.SetHorizDiv(2);
    viewer.SetVertDiv(2);
    // Changing the scale drops the mark, so a new block must be selected.
    EXPECT_FALSE(engine.Marked());
    const ViewerRect block{0, 0, 99, 49};
    ASSERT_EQ(engine.fxwViewSelect(&block), 0);
    ASSERT_EQ(engine.fxwViewCopy(), 0);
    copied = clipboard->image();
    ASSERT_EQ(copied.size(), QSize(100, 50));
    // The black block 10..29 x 10..19 shrinks to 5..14 x 5..9, and the checks sit on its corners
    // and just beyond them.
    EXPECT_TRUE(IsBlack(copied.pixel(5, 5)));   // page (10, 10)
    EXPECT_TRUE(IsBlack(copied.pixel(14, 9)));  // page (28..29, 18..19)
    EXPECT_FALSE(IsBlack(copied.pixel(15, 9))); // page (30, 18)
    EXPECT_FALSE(IsBlack(copied.pixel(4, 4)));

    // Select all copies the whole scaled page.
    ASSERT_EQ(engine.fxwViewSelectAll(), 0);
    ASSERT_EQ(engine.fxwViewCopy(), 0);
    // 1728 / 2 by 400 / 2, including the part outside the window.
    EXPECT_EQ(clipboard->image().size(), QSize(864, 200));
}

// Follows the automatic scrolling: it starts when the pointer leaves the window, goes on with each
// timer tick and ends when the pointer returns.
TEST_F(FaxViewerControl, DragBeyondTheEdgeScrollsOnTheTimer)
{
    const std::string path = MakeFax("drag.fxi", {TestPage{1728, 1000, {}}});
    Show();
    viewer.SetFileName(path);
    TViewer& engine = viewer.Viewer();
    QWidget* port = viewer.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(port, QPoint(100, 230)); // more than 20 below the window
    EXPECT_TRUE(engine.TimerRunning());
    // 230 lies 30 below the last visible row's edge at 200, which gives two steps of 8.
    EXPECT_EQ(engine.VertOffset(), 16); // the first step at once, two steps
    // Found by its object name, which therefore must stay "dragTimer" in the control.
    auto* timer = viewer.findChild<QTimer*>("dragTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 50);
    // Two ticks while the pointer stays out.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    // The signal is raised by hand instead of waiting 50 ms; two ticks of 16 take the offset from
    // 16 to 48.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_EQ(engine.VertOffset(), 48);
    QTest::mouseMove(port, QPoint(100, 150)); // back inside: the timer stops
    EXPECT_FALSE(engine.TimerRunning());
    EXPECT_FALSE(timer->isActive());
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 150));
    EXPECT_FALSE(engine.Dragging());
    EXPECT_EQ(engine.Mark().Top, 100);
    // The mark is kept in page coordinates: it began at row 100 before scrolling and ends at 150 +
    // 48 = 198.
    EXPECT_EQ(engine.Mark().Bottom, 150 + engine.VertOffset());
}

// Plays a drop as Qt delivers it: the enter event first, and the drop only if that was accepted. A
// refused enter therefore reaches no drop handler.
void Drop(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// Checks that a dropped file goes through loading like a set name, except that a bad file raises
// nothing. OnDropFile is recorded to see which name it reports.
TEST_F(FaxViewerControl, DroppedFilesOpenAndSetTheName)
{
    const std::string two = MakeFax("drop2.fxi", {TestPage{}, TestPage{}});
    const std::string one = MakeFax("drop1.fxi", {TestPage{}});
    const std::string text = MakeText("drop.txt");
    std::vector<std::string> dropped;
    viewer.OnDropFile = [&](TFxCustomFaxViewer* sender, const std::string& name) {
        EXPECT_EQ(sender, &viewer);
        dropped.push_back(name);
    };
    viewer.SetAcceptDragged(false); // drops are accepted all the same

    // On an empty control: shown, and the name is the dropped file's.
    Drop(viewer.viewport(), {QUrl::fromLocalFile(QString::fromStdString(two))});
    EXPECT_EQ(dropped, std::vector<std::string>{two});
    EXPECT_EQ(viewer.FileName(), two);
    EXPECT_EQ(viewer.PageTotal(), 2u);
    viewer.ShowNextPage();
    EXPECT_EQ(viewer.ShownPage(), 2u);

    // Only the first of several files opens; a rotation goes back to 0.
    viewer.SetPageRotation(2);
    Drop(viewer.viewport(),
         {QUrl::fromLocalFile(QString::fromStdString(one)), QUrl::fromLocalFile(QString::fromStdString(two))});
    EXPECT_EQ(viewer.FileName(), one);
    EXPECT_EQ(viewer.PageTotal(), 1u);
    EXPECT_EQ(viewer.PageRotation(), 0u);

    // A file that does not load keeps the old name and the old file.
    Drop(viewer.viewport(), {QUrl::fromLocalFile(QString::fromStdString(text))});
    // The handler is called for the failed drop too, but with the name still shown, not with that
    // of the text file. That makes three calls: two, one, one.
    EXPECT_EQ(dropped.back(), one);
    EXPECT_EQ(viewer.FileName(), one);
    EXPECT_EQ(viewer.PageTotal(), 1u);
    EXPECT_EQ(dropped.size(), 3u);

    // What is no local file is not taken.
    Drop(viewer.viewport(), {QUrl("https://example.invalid/fax.fxi")});
    // The enter event was refused, so the count does not move.
    EXPECT_EQ(dropped.size(), 3u);
}

// Grabs the viewport and compares single pixels, first with the page shown and then in design
// mode, where the page gives way to a caption.
TEST_F(FaxViewerControl, PaintsThePageAndTheDesignCaption)
{
    const std::string path = MakeFax("paint.fxi", {TestPage{1728, 400, {{0, 0, 9, 9}, {100, 50, 139, 59}}}});
    Show();
    viewer.SetFGColor(0x0000FF); // red
    viewer.SetFileName(path);
    QImage shot = viewer.viewport()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(300, 200));
    EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(120, 55), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(120, 65), qRgb(255, 255, 255));

    // Scrolled right by 100 the second block sits at the left edge.
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(&viewer, Qt::Key_Right);
    // 25 steps of 8.
    ASSERT_EQ(viewer.Viewer().HorizOffset(), 200);
    for (int i = 0; i < 13; ++i)
        QTest::keyClick(&viewer, Qt::Key_Left);
    // 13 steps back take off 104, leaving 96. The second block, columns 100..139, then shows at
    // 4..43, and the pixels checked lie on both sides of its edges.
    ASSERT_EQ(viewer.Viewer().HorizOffset(), 96);
    QCoreApplication::processEvents();
    shot = viewer.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(3, 55), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(4, 55), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(43, 55), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(44, 55), qRgb(255, 255, 255));

    // Designing: only the name on the background.
    viewer.setObjectName("FaxViewer");
    viewer.SetBGColor(0xFFFFFF);
    viewer.SetDesigning();
    // The caption's shape depends on the font in use, so dark pixels are only counted, and more
    // than 20 in the top-left 120 x 40 are enough.
    shot = viewer.viewport()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            dark += IsBlack(shot.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(dark, 20);
    EXPECT_FALSE(IsBlack(shot.pixel(120, 55))); // the page is gone
    // Writing FileName now only stores the name.
    viewer.SetFileName(Scratch("anything.fxi"));
    EXPECT_EQ(viewer.FileName(), Scratch("anything.fxi"));
    // The total of the page loaded before is unchanged, which shows that nothing was opened.
    EXPECT_EQ(viewer.PageTotal(), 1u);
}

// A width of 21 is chosen to end inside a byte: three bytes hold the row and QImage pads it to
// four, so a wrong line length would shift the lower rows.
TEST(FaxViewerImage, MonoBitmapBecomesBlackOnWhite)
{
    MonoBitmap b;
    ASSERT_TRUE(b.Create(21, 3, true));
    b.SetPixel(0, 0, false);
    b.SetPixel(20, 2, false);
    const QImage image = MonoBitmapToImage(b);
    ASSERT_EQ(image.format(), QImage::Format_Mono);
    ASSERT_EQ(image.size(), QSize(21, 3));
    EXPECT_EQ(image.color(0), qRgb(0, 0, 0));
    // Index 0 is black by the colour table, matching a bitmap bit of 0.
    EXPECT_EQ(image.pixelIndex(0, 0), 0);
    EXPECT_EQ(image.pixelIndex(1, 0), 1);
    EXPECT_EQ(image.pixelIndex(20, 2), 0);
    EXPECT_EQ(image.pixelIndex(19, 2), 1);
    // An empty bitmap gives a null image, not a failure.
    EXPECT_TRUE(MonoBitmapToImage(MonoBitmap()).isNull());
}

// A real fax file made by the converter from a two-page letter, shown in the
// control; the picture goes to $MORVANE_VIEWER_SHOT when that is set.
TEST_F(FaxViewerControl, ShowsAConvertedTwoPageFax)
{
    const std::string letter = Scratch("two-pages.txt");
    {
        // Binary mode keeps the line ends as written. The form feed before "Page two" is what
        // makes the converter start a second page.
        std::ofstream out(letter, std::ios::binary);
        out << "MORVANE FAX VIEWER\r\n\r\nPage one of a letter converted to a fax file.\r\n"
            << "The quick brown fox jumps over the lazy dog. 0123456789\r\n"
            << "\fPage two\r\nSecond page of the same fax.\r\n";
    }
    const std::string fax = Scratch("two-pages.fxi");
    InitFaxEngineUnit();
    ConverterState* state = nullptr;
    ASSERT_EQ(CreateTextReader(state), 0);
    state->Fine = true;
    // The font file has to be found by the converter; without it the test stops here.
    ASSERT_EQ(LoadGlyphTable(state, "FXFAX.FNT", 48, true), 0);
    ASSERT_EQ(ConvertInputFile(state, letter, fax), 0);
    FreeTextReader(state);

    viewer.setFrameStyle(QFrame::Box | QFrame::Plain);
    viewer.resize(640, 400);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.SetAutoScaleMode(asNone);
    viewer.SetFileName(fax);
    ASSERT_EQ(viewer.PageTotal(), 2u);
    viewer.SetScaling(true);
    viewer.SetHorizDiv(2);
    viewer.SetVertDiv(2);
    QCoreApplication::processEvents();

    // Gives a rough measure of how much is drawn. The limits below are floors, well short of an
    // exact picture, so that small changes in the drawing do not matter.
    auto darkPixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += IsBlack(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    const QImage first = viewer.grab().toImage();
    EXPECT_GT(darkPixels(viewer.viewport()->grab().toImage()), 500); // text on page one
    viewer.ShowNextPage();
    QCoreApplication::processEvents();
    const QImage second = viewer.grab().toImage();
    EXPECT_GT(darkPixels(viewer.viewport()->grab().toImage()), 200);
    // Both pages have text, so the dark counts alone would not show that the page really changed.
    EXPECT_NE(first, second);
    // At 1:1 the page is wider than the window: the horizontal bar shows.
    viewer.SetScaling(false);
    viewer.ShowFirstPage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewer.horizontalScrollBar()->isVisible());
    // Compared with the engine's own limit instead of a number, since the frame and the bars take
    // part of the 640 x 400 window.
    EXPECT_EQ(viewer.horizontalScrollBar()->maximum(), viewer.Viewer().HorizMax());
    EXPECT_EQ(viewer.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(viewer.Viewer().HorizOffset(), 0);
    const QImage full = viewer.grab().toImage();
    // Pictures are written only on request. The directory must already exist, because save() does
    // not create it and a failed save fails the test.
    if (const char* dir = std::getenv("MORVANE_VIEWER_SHOT")) {
        const QString d = QString::fromLocal8Bit(dir);
        EXPECT_TRUE(first.save(d + "/viewer-page1.png"));
        EXPECT_TRUE(second.save(d + "/viewer-page2.png"));
        EXPECT_TRUE(full.save(d + "/viewer-page1-1to1.png"));
        // On a real display, the screen as the X server has it.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(d + "/viewer-screen.png"));
        }
    }
}

} // namespace
