// The fax viewer window and its print dialog: a real fax file opened, paged,
// zoomed and turned; the print options kept in MRV.INI; ranges, the current
// page and several pages to a sheet printed through the fax printer to PDF,
// read back with poppler.

#include <gtest/gtest.h>

#include "testing/util/toolrunner.h"

#include "testing/util/tempdir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "app/services/modalresult.h"
#include "app/windows/viewer/preprint.h"
#include "app/widgets/pzlabel.h"
#include "app/services/settings.h"
#include "app/windows/viewer/viewfax.h"
#include "faximage/fxiformat.h"
#include "faximage/qt/qtfaxprinting.h"
#include "platform/base/yieldpump.h"
#include "platform/ini/inifile.h"
#include "testing/ui/fakeui.h"
#include "testing/image/fxitiff.h"

namespace {

using testing_fx::Row;

// Page p of the file holds p black bars across its middle; a black pixel in
// the last row's last byte keeps every page at its full width.
void MakeBarFax(const std::string& path, int pages)
{
    ::unlink(path.c_str());
    FxiRawWriter w;
    // A fatal assertion leaves only this helper, not the test that called it, which then goes on
    // with whatever file there is.
    ASSERT_EQ(w.Create(path, "VIEWER WINDOW"), 0);
    for (int p = 1; p <= pages; ++p) {
        // 216 bytes of eight pixels make the 1728-pixel width given to the encoder below.
        std::vector<Row> rows(1100, Row(216, 0));
        // Bars are 80 pixels wide and start 300 apart, so page 3 is black at 200 to 279, 500 to
        // 579 and 800 to 879. The leftmost pixel of a byte is its high bit: x = 200 is 0x80 in
        // byte 25 and x = 203 is 0x10 in the same byte. Five pages is the limit, since a sixth bar
        // would run to 1779, past the end of the row.
        for (int y = 300; y < 800; ++y)
            for (int bar = 0; bar < p; ++bar)
                for (int x = 200 + bar * 300; x < 280 + bar * 300; ++x)
                    rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        rows.back().back() |= 1;
        const std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(rows, 1728);
        ASSERT_EQ(w.BeginPage(pfFine), 0);
        ASSERT_EQ(w.Append(data.data(), data.size()), 0);
        ASSERT_EQ(w.EndPage(), 0);
    }
    ASSERT_EQ(w.Close(), 0);
}

// Takes the count from the "Pages:" line of pdfinfo; 6 is the length of that label, and atoi skips
// the blanks after it. No such line, as with a file that does not exist, gives -1, which no
// expected count equals.
int PdfPages(const std::string& pdf)
{
    std::istringstream in(testing_fx::RunTool("pdfinfo '" + pdf + "' 2>/dev/null").Output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::atoi(line.c_str() + 6);
    return -1;
}

// Errors are dropped, so a PDF that was not made gives empty text. A test that some text is absent
// therefore needs a page count beside it to mean anything.
std::string PdfText(const std::string& pdf)
{
    return testing_fx::RunTool("pdftotext -layout '" + pdf + "' - 2>/dev/null").Output;
}

// Binary mode leaves the line ends as stored; the caller strips the carriage returns itself.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs fn on the print dialog once its modal loop runs; fn must end it.
// When no dialog comes, every modal window is rejected so the test cannot hang.
void WhenPrintDialog(std::function<void(TPrePrintForm&)> fn)
{
    // Has to be called before the click that opens the dialog, because that click does not return
    // until the dialog ends. The timer then fires inside the dialog's own loop, long after this
    // function has returned, so fn is captured by value.
    QTimer::singleShot(0, [fn] {
        auto* d = qobject_cast<TPrePrintForm*>(QApplication::activeModalWidget());
        if (!d) {
            ADD_FAILURE() << "no print dialog open";
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
            return;
        }
        fn(*d);
    });
}

// Gives each test its own data folder, a three-page fax and a system printer that writes to a PDF
// there. The INI file lives in that folder, so options stored by one test cannot reach the next.
class FaxViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = folder_.Path();
        dataHome_ = std::make_unique<testing_fx::TScopedDataHome>(home_);
        // The settings are one global object, so they are put back to their defaults here and
        // again in TearDown.
        AppSettings = TAppSettings();

        InstallQtFaxPrinting();
        // The printer is shared by all the tests, and some of them redirect it, so format, page
        // and output name are set afresh each time.
        QPrinter& printer = SystemPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        pdf_ = home_ + "/out.pdf";
        printer.setOutputFileName(QString::fromStdString(pdf_));
        // Lets Qt handle its events whenever the code under test yields. The hook is global too
        // and is taken out again in TearDown.
        SetYieldPump([] {
            QCoreApplication::processEvents();
            return 0;
        });

        three_ = home_ + "/three.fxi";
        MakeBarFax(three_, 3);
    }
    void TearDown() override
    {
        SetYieldPump(nullptr);
        dataHome_.reset();
        AppSettings = TAppSettings();
    }

    // A viewer window on the file, shown and activated once.
    std::unique_ptr<TFaxViewer> Open(const std::string& file)
    {
        auto v = std::make_unique<TFaxViewer>();
        v->ViewFileName = file;
        v->show();
        // Called directly so that the file is loaded by the time Open returns, without waiting for
        // the event loop.
        v->FormActivate();
        return v;
    }

    QString Status(const TFaxViewer& v) const { return v.StatusPanel->Caption(); }

    // Zoom and rotation items share this menu, so the list can hold one of each, in menu order.
    QStringList CheckedItems(const TFaxViewer& v) const
    {
        QStringList out;
        for (QAction* a : v.ViewItem->actions())
            if (a->isChecked())
                out << a->text();
        return out;
    }

    // The four buttons must agree, so the first one speaks for them. A widget in a hidden window
    // is not visible either, which makes the answer useful only once the window is shown.
    static bool PageButtonsShown(const TFaxViewer& v)
    {
        const bool first = v.FirstButton->isVisible();
        EXPECT_EQ(v.PrevButton->isVisible(), first);
        EXPECT_EQ(v.NextButton->isVisible(), first);
        EXPECT_EQ(v.LastButton->isVisible(), first);
        return first;
    }

    // Opens the file anew on each call, so it sees what was really stored; a question mark stands
    // for a key that was never written.
    std::string Printing() const
    {
        const TIniFile ini(IniFileName());
        std::string out;
        for (const char* key : {"MultiPage", "Header", "Footer"})
            out += std::string(key) + "=" + ini.ReadString("Printing", key, "?") + ";";
        return out;
    }

    TFakeUi ui_;
    testing_fx::TTempDir folder_{"viewfax"};
    std::unique_ptr<testing_fx::TScopedDataHome> dataHome_;
    std::string home_;
    std::string pdf_;
    std::string three_;
};

TEST(FitZoom, BucketsOfTheWidthRatio)
{
    // The cases sit in pairs on both sides of each step: a width of 419 gives 36 and so 25%, 427
    // gives 37 and so 50%. The other steps are at 63 and 88, and nothing goes above 100%.
    struct Case {
        int control, page, zoom;
    };
    // z = Trunc(control / page x 150) when the page is wider than the control.
    const Case cases[] = {
        {594, 1728, 50},   // 51
        {419, 1728, 25},   // 36
        {427, 1728, 50},   // 37
        {725, 1728, 50},   // 62
        {726, 1728, 75},   // 63
        {1008, 1728, 75},  // 87
        {1014, 1728, 100}, // 88
        {1400, 1728, 100}, // 121
        {1, 1728, 25},     // 0
        {1728, 1728, 100}, // fits: no fitting at all
        {2000, 1728, 100},
        // A page just wider than the window would get 148, that is 150%; it
        // is shown at 100% instead of growing further out of the window.
        {1000, 1010, 100},
        {1000, 1001, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitZoomPercent(c.control, c.page), c.zoom) << c.control << " / " << c.page;
}

TEST_F(FaxViewerWindowTest, DesignOfTheWindowAndItsDialog)
{
    // Neither window is shown in this test, so these are the values left by the constructors,
    // before a file is loaded.
    TFaxViewer v;
    EXPECT_EQ(v.windowTitle(), "Fax Viewer ");
    EXPECT_EQ(v.StatusPanel->Caption(), "Loading...");
    EXPECT_EQ(v.ZoomPercent, 100);
    EXPECT_TRUE(v.FirstActivation);
    EXPECT_FALSE(v.RangeChosen);
    EXPECT_TRUE(CheckedItems(v).isEmpty());
    EXPECT_TRUE(v.CloseButton->isDefault());
    EXPECT_EQ(v.FaxViewer->AutoScaleMode(), asHalfWidth);
    EXPECT_FALSE(v.FaxViewer->Scaling());
    EXPECT_EQ(v.FaxPrinter.Caption(), "FX Fax Printer");
    EXPECT_EQ(v.FaxPrinter.FaxHeader().Caption(), "FILE: $F");
    EXPECT_EQ(v.FaxPrinter.FaxFooter().Caption(), "Page: $P of $N");
    EXPECT_TRUE(v.FaxPrinter.FaxHeader().Enabled());
    EXPECT_EQ(v.FaxPrinter.StatusDisplay(), &v.PrinterStatus);
    // The separator is listed as a dash, so the comparison also fixes the order of the items and
    // the place of the divider.
    QStringList items;
    for (QAction* a : v.ViewItem->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"25%", "50%", "75%", "100%", "150%", "200%", "-", "No rotation", "Rotate 90 degrees",
                                  "Rotate 180 degrees", "Rotate 270 degrees"}));
    EXPECT_EQ(v.ExplorerButton1->toolTip(), "Print current page");

    TPrePrintForm d;
    EXPECT_EQ(d.windowTitle(), "Print");
    EXPECT_EQ(d.FromPage->minimum(), 1);
    // 1000 is only the dialog's starting limit; in PrintARangeToPdf the viewer has lowered it to
    // the page count of the file.
    EXPECT_EQ(d.ToPage->maximum(), 1000);
    EXPECT_EQ(d.FromPage->value(), 1);
    EXPECT_FALSE(d.PrintMultiPage->isChecked());
    EXPECT_TRUE(d.PrintHeader->isChecked());
    EXPECT_TRUE(d.PrintFooter->isChecked());
    EXPECT_EQ(d.PrintMultiPage->text(), "Print 4 faxes to a page");
    EXPECT_TRUE(d.BitBtn1->isDefault());
}

TEST_F(FaxViewerWindowTest, OpensAThreePageFaxAndPagesThrough)
{
    auto v = Open(three_);
    EXPECT_FALSE(v->FirstActivation);
    EXPECT_EQ(v->FaxViewer->FileName(), three_);
    EXPECT_EQ(Status(*v), "Page 1 of 3");
    EXPECT_TRUE(PageButtonsShown(*v));
    EXPECT_TRUE(v->Printbutton->isEnabled());
    EXPECT_EQ(ui_.CursorChanges, std::vector<bool>{false});

    v->NextButton->click();
    EXPECT_EQ(Status(*v), "Page 2 of 3");
    v->LastButton->click();
    EXPECT_EQ(Status(*v), "Page 3 of 3");
    // Next on the last page must stay there, neither wrapping round to page 1 nor moving past the
    // end.
    v->NextButton->click();
    EXPECT_EQ(v->FaxViewer->ShownPage(), 3u);
    v->PrevButton->click();
    EXPECT_EQ(Status(*v), "Page 2 of 3");
    v->FirstButton->click();
    EXPECT_EQ(Status(*v), "Page 1 of 3");

    // Loaded once: later activations leave the file alone.
    v->ViewFileName = home_ + "/other.fxi";
    v->FormActivate();
    EXPECT_EQ(v->FaxViewer->FileName(), three_);
    EXPECT_TRUE(ui_.Messages.empty());
}

TEST_F(FaxViewerWindowTest, FitZoomOnOpening)
{
    // By the rule tested in FitZoom, 594 gives 51 and so 50%, 1000 gives 86 and so 75%, and 300
    // gives 26 and so 25%. 1900 is wider than the page, which is then not fitted at all.
    struct Case {
        int controlWidth;
        const char* checked;
    };
    // Fine 1728-pixel pages are shown 1728 wide at 1:1 with half-width scaling
    // only applied to standard pages.
    for (const Case& c : {Case{594, "50%"}, Case{1900, "100%"}, Case{300, "25%"}, Case{1000, "75%"}}) {
        TFaxViewer v;
        v.ViewFileName = three_;
        // Fixed before the window is shown, so the layout cannot change the width that the fit is
        // worked out from.
        v.FaxViewer->setFixedWidth(c.controlWidth);
        v.show();
        v.FormActivate();
        ASSERT_EQ(v.FaxViewer->width(), c.controlWidth);
        EXPECT_EQ(CheckedItems(v), QStringList{c.checked}) << c.controlWidth;
        // Drops the percent sign, so "50%" becomes 50.
        const int zoom = QString(c.checked).chopped(1).toInt();
        EXPECT_EQ(v.ZoomPercent, zoom);
        EXPECT_EQ(v.FaxViewer->Scaling(), zoom != 100);
        if (zoom != 100) {
            EXPECT_EQ(v.FaxViewer->HorizMult(), static_cast<uint32_t>(zoom));
            EXPECT_EQ(v.FaxViewer->HorizDiv(), 100u);
            EXPECT_EQ(v.FaxViewer->VertMult(), static_cast<uint32_t>(zoom));
            EXPECT_EQ(v.FaxViewer->VertDiv(), 100u);
        }
    }
}

TEST_F(FaxViewerWindowTest, OnePageAndUnloadableFiles)
{
    const std::string one = home_ + "/one.fxi";
    MakeBarFax(one, 1);
    auto v = Open(one);
    EXPECT_EQ(Status(*v), "Page 1 of 1");
    EXPECT_FALSE(PageButtonsShown(*v));

    const std::string junk = home_ + "/junk.fxi";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the viewer opens the file.
    std::ofstream(junk) << "not a fax file at all";
    for (const std::string& name : {home_ + "/missing.fxi", junk}) {
        ui_.Messages.clear();
        auto w = Open(name);
        ASSERT_EQ(ui_.Messages.size(), 1u) << name;
        EXPECT_EQ(ui_.Messages[0].Text, "Error opening fax file");
        EXPECT_EQ(ui_.Messages[0].Icon, TMessageIcon::Error);
        EXPECT_EQ(ui_.Messages[0].Buttons, std::vector<int>{idOk});
        EXPECT_EQ(Status(*w), "No file loaded");
        EXPECT_TRUE(w->FaxViewer->FileName().empty());
        EXPECT_FALSE(PageButtonsShown(*w));

        // The print commands stop at their file test: no dialog, nothing printed.
        w->Printbutton->click();
        w->ExplorerButton1->click();
        w->PrinterSetupButton->click();
        // Still only the message from opening: the three clicks added none. No handler waits for a
        // print dialog here, so one that opened would block the test.
        EXPECT_EQ(ui_.Messages.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(pdf_));
    }
}

TEST_F(FaxViewerWindowTest, ZoomStepsAndTheirItems)
{
    auto v = Open(three_);
    // Opening chooses a zoom that fits the window, so the steps below need a known start at 100%.
    v->ApplyZoom(100);
    v->N100PercentItem->trigger();
    EXPECT_EQ(CheckedItems(*v), QStringList{"100%"});

    v->ZoomInButton->click();
    EXPECT_EQ(v->ZoomPercent, 150);
    EXPECT_TRUE(v->FaxViewer->Scaling());
    EXPECT_EQ(v->FaxViewer->HorizMult(), 150u);
    v->ZoomInButton->click();
    EXPECT_EQ(CheckedItems(*v), QStringList{"200%"});
    EXPECT_EQ(ui_.Beeps, 0);
    // 200% is the last step up. One more click beeps and leaves the zoom alone; the same is
    // checked below 25%.
    v->ZoomInButton->click();
    EXPECT_EQ(ui_.Beeps, 1);
    EXPECT_EQ(v->ZoomPercent, 200);

    const int expected[] = {150, 100, 75, 50, 25};
    for (int z : expected) {
        v->ZoomOutButton->click();
        EXPECT_EQ(v->ZoomPercent, z);
        EXPECT_EQ(CheckedItems(*v), QStringList{QString("%1%").arg(z)});
        EXPECT_EQ(v->FaxViewer->Scaling(), z != 100);
    }
    v->ZoomOutButton->click();
    EXPECT_EQ(ui_.Beeps, 2);
    EXPECT_EQ(v->ZoomPercent, 25);
    EXPECT_EQ(v->FaxViewer->HorizMult(), 25u);

    // The item that is already checked does nothing at all.
    v->FaxViewer->SetHorizMult(7);
    // 7 is a multiplier that no zoom level sets. Had the item applied its zoom again, 25 would
    // stand in its place.
    v->N25PercentItem->trigger();
    EXPECT_EQ(v->FaxViewer->HorizMult(), 7u);
    EXPECT_EQ(CheckedItems(*v), QStringList{"25%"});

    v->N75PercentItem->trigger();
    EXPECT_EQ(v->FaxViewer->HorizMult(), 75u);
    EXPECT_EQ(v->FaxViewer->VertDiv(), 100u);
    EXPECT_EQ(CheckedItems(*v), QStringList{"75%"});
    v->N100PercentItem->trigger();
    EXPECT_FALSE(v->FaxViewer->Scaling());
}

TEST_F(FaxViewerWindowTest, RotationItems)
{
    auto v = Open(three_);
    v->N100PercentItem->trigger();
    // Taken at 100%, where no scaling is in play, so that only the rotation can change the width.
    const int width = v->FaxViewer->ShownPageWidth();
    v->Rotate90Item->trigger();
    EXPECT_EQ(v->FaxViewer->PageRotation(), 1u);
    EXPECT_NE(v->FaxViewer->ShownPageWidth(), width) << "a quarter turn swaps the sides";
    EXPECT_EQ(CheckedItems(*v), QStringList({"100%", "Rotate 90 degrees"}));
    // Goes from 90 straight to 270 to show that an item sets the turn and does not add to it: one
    // quarter turn and three more would end at 0.
    v->Rotate270Item->trigger();
    EXPECT_EQ(v->FaxViewer->PageRotation(), 3u);
    v->Rotate180Item->trigger();
    EXPECT_EQ(v->FaxViewer->PageRotation(), 2u);
    // A half turn leaves the sides where they were, so the first width is back.
    EXPECT_EQ(v->FaxViewer->ShownPageWidth(), width);
    EXPECT_EQ(CheckedItems(*v), QStringList({"100%", "Rotate 180 degrees"}));
    v->NoRotateItem->trigger();
    EXPECT_EQ(v->FaxViewer->PageRotation(), 0u);
    EXPECT_EQ(CheckedItems(*v), QStringList({"100%", "No rotation"}));
}

TEST_F(FaxViewerWindowTest, ErrorsHelpCloseAndNoPrinter)
{
    // Emptied before the window opens, so that the viewer finds no printer when it sets up its
    // buttons.
    ui_.Printers.clear();
    auto v = Open(three_);
    // Without a printer the print buttons print into a PDF file, and say so.
    EXPECT_TRUE(v->Printbutton->isEnabled());
    EXPECT_EQ(v->Printbutton->text(), "To PDF");
    EXPECT_EQ(v->ExplorerButton1->text(), "Page to PDF");
    EXPECT_EQ(v->Printbutton->toolTip(), "Print to a PDF file");
    EXPECT_TRUE(v->ExplorerButton1->isEnabled());
    EXPECT_EQ(v->ExplorerButton1->toolTip(), "Print current page to a PDF file");
    EXPECT_FALSE(v->PrinterSetupButton->isEnabled());
    EXPECT_TRUE(v->ZoomInButton->isEnabled());

    // Called directly, as no real viewer fault is needed to check how the code is reported.
    v->FaxViewerViewerError(-8001);
    ASSERT_EQ(ui_.Messages.size(), 1u);
    EXPECT_EQ(ui_.Messages[0].Text, "Viewer error -8001");
    EXPECT_EQ(ui_.Messages[0].Icon, TMessageIcon::Error);

    v->Helpbutton->click();
    EXPECT_EQ(ui_.HelpContexts, std::vector<int>{1021});

    v->move(40, 50);
    v->CloseButton->click();
    EXPECT_FALSE(v->isVisible());
    const TIniFile ini(IniFileName());
    // Only the start of the section name is compared, and Left is checked against the window's
    // actual position, not against 40, since the platform may have placed the window elsewhere.
    bool saved = false;
    for (const std::string& s : ini.ReadSections())
        if (s.rfind("TFaxViewer_Placement", 0) == 0)
            saved = ini.ReadInteger(s, "Left", -1) == v->geometry().left();
    EXPECT_TRUE(saved) << ini.Text();
}

TEST_F(FaxViewerWindowTest, WithoutAPrinterPrintsGoToThePdfFileTheUserPicks)
{
    ui_.Printers.clear();
    auto v = Open(three_);
    const std::string chosen = home_ + "/picked";
    ui_.FileAnswer = QString::fromStdString(chosen);
    WhenPrintDialog([](TPrePrintForm& d) {
        // To Page is left at the file's last page, 3, so the range is one page long.
        d.FromPage->setValue(3);
        d.BitBtn1->click();
    });
    v->Printbutton->click();
    ASSERT_EQ(ui_.FileRequests.size(), 1u);
    EXPECT_EQ(ui_.FileRequests[0].Caption, "Print to a PDF file");
    EXPECT_TRUE(ui_.FileRequests[0].Suggested.endsWith("/three.pdf")) << ui_.FileRequests[0].Suggested.toStdString();
    EXPECT_EQ(PdfPages(chosen + ".pdf"), 1) << "the extension is added";
    EXPECT_NE(PdfText(chosen + ".pdf").find("Page: 3 of 3"), std::string::npos);
    // The file set up by the fixture must not appear, which shows that the print went to the
    // chosen name instead.
    EXPECT_FALSE(std::filesystem::exists(pdf_));

    // The current page, and a cancelled file choice that prints nothing.
    ui_.FileAnswer = QString::fromStdString(home_ + "/page.pdf");
    WhenPrintDialog([](TPrePrintForm& d) { d.BitBtn1->click(); });
    v->ExplorerButton1->click();
    EXPECT_EQ(PdfPages(home_ + "/page.pdf"), 1);
    // An empty answer stands for a cancelled file choice.
    ui_.FileAnswer.clear();
    // Removed so that the file left by the first print cannot hide a print that should not have
    // happened.
    std::filesystem::remove(chosen + ".pdf");
    WhenPrintDialog([](TPrePrintForm& d) { d.BitBtn1->click(); });
    v->Printbutton->click();
    EXPECT_EQ(ui_.FileRequests.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(chosen + ".pdf"));
    EXPECT_TRUE(ui_.Messages.empty());
}

TEST_F(FaxViewerWindowTest, PrintARangeToPdf)
{
    auto v = Open(three_);
    WhenPrintDialog([](TPrePrintForm& d) {
        EXPECT_TRUE(d.FromPage->isEnabled());
        EXPECT_TRUE(d.PrintMultiPage->isEnabled());
        EXPECT_EQ(d.FromPage->value(), 1);
        // The viewer has filled in the whole file as the range, and the limit keeps the user from
        // asking for a fourth page.
        EXPECT_EQ(d.ToPage->value(), 3);
        EXPECT_EQ(d.ToPage->maximum(), 3);
        EXPECT_FALSE(d.PrintMultiPage->isChecked());
        EXPECT_TRUE(d.PrintHeader->isChecked());
        EXPECT_TRUE(d.PrintFooter->isChecked());
        d.FromPage->setValue(2);
        d.BitBtn1->click();
    });
    v->Printbutton->click();
    EXPECT_TRUE(ui_.Messages.empty());
    // Pages 2 and 3 give two sheets. The footer below counts by the fax file, so it reads 2 of 3
    // and not 1 of 2.
    EXPECT_EQ(PdfPages(pdf_), 2);
    const std::string text = PdfText(pdf_);
    EXPECT_NE(text.find("File: " + three_), std::string::npos) << text;
    EXPECT_NE(text.find("Page: 2 of 3"), std::string::npos);
    EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos);
    EXPECT_EQ(text.find("Page: 1 of 3"), std::string::npos);
    EXPECT_EQ(Printing(), "MultiPage=0;Header=1;Footer=1;");
    std::string raw = ReadFile(IniFileName());
    // With the carriage returns gone the comparison works for either kind of line end, and it also
    // fixes the order of the three keys.
    std::erase(raw, '\r');
    EXPECT_NE(raw.find("[Printing]\nMultiPage=0\nHeader=1\nFooter=1\n"), std::string::npos) << raw;

    // The range stays for the next range print; four pages to a sheet, no header.
    std::filesystem::remove(pdf_);
    WhenPrintDialog([](TPrePrintForm& d) {
        EXPECT_EQ(d.FromPage->value(), 2);
        EXPECT_EQ(d.ToPage->value(), 3);
        d.FromPage->setValue(1);
        d.PrintMultiPage->setChecked(true);
        d.PrintHeader->setChecked(false);
        d.BitBtn1->click();
    });
    v->Printbutton->click();
    // Three fax pages fit on one sheet at four to a page. The count also proves that a PDF was
    // made, without which the search for absent header text would pass on nothing.
    EXPECT_EQ(PdfPages(pdf_), 1);
    EXPECT_EQ(PdfText(pdf_).find("File:"), std::string::npos);
    EXPECT_EQ(Printing(), "MultiPage=1;Header=0;Footer=1;");
    EXPECT_EQ(v->FaxPrinter.FaxHeader().Caption(), "");
}

TEST_F(FaxViewerWindowTest, CancelPrintsNothingButKeepsTheOptions)
{
    auto v = Open(three_);
    WhenPrintDialog([](TPrePrintForm& d) {
        d.PrintFooter->setChecked(false);
        d.BitBtn2->click();
    });
    v->Printbutton->click();
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    // The cleared footer box is stored although the dialog was cancelled; Cancel stops the print,
    // not the saving of the options.
    EXPECT_EQ(Printing(), "MultiPage=0;Header=1;Footer=0;");
    EXPECT_EQ(v->FaxPrinter.FaxFooter().Caption(), "Page: $P of $N") << "only a print changes it";

    // Re-read before the next print: the footer box comes up cleared.
    WhenPrintDialog([](TPrePrintForm& d) {
        EXPECT_FALSE(d.PrintFooter->isChecked());
        d.reject();
    });
    v->Printbutton->click();
}

TEST_F(FaxViewerWindowTest, PrintTheCurrentPage)
{
    const std::string five = home_ + "/five.fxi";
    MakeBarFax(five, 5);
    // Stored as on before the window opens, so that the checks below can tell a print that ignores
    // the option from one that overwrites it.
    TIniFile(IniFileName()).WriteBool("Printing", "MultiPage", true);
    auto v = Open(five);
    v->FaxPrinter.FaxHeader().SetCaption("Fax from 555 0100");
    v->NextButton->click();
    v->NextButton->click();
    ASSERT_EQ(Status(*v), "Page 3 of 5");

    WhenPrintDialog([](TPrePrintForm& d) {
        EXPECT_FALSE(d.FromPage->isEnabled());
        EXPECT_FALSE(d.ToPage->isEnabled());
        EXPECT_FALSE(d.PrintMultiPage->isEnabled());
        EXPECT_FALSE(d.PrintMultiPage->isChecked()) << "left as designed";
        EXPECT_EQ(d.FromPage->value(), 3);
        EXPECT_EQ(d.ToPage->value(), 3);
        d.BitBtn1->click();
    });
    v->ExplorerButton1->click();
    EXPECT_TRUE(ui_.Messages.empty());
    EXPECT_EQ(PdfPages(pdf_), 1);
    const std::string text = PdfText(pdf_);
    EXPECT_NE(text.find("Page: 3 of 5"), std::string::npos) << text;
    EXPECT_NE(text.find("Fax from 555 0100"), std::string::npos) << "the opener's header";
    // The print covered page 3 alone, yet afterwards the printer has the full range of 1 to 5
    // again, so a later range print is not held to one page.
    EXPECT_EQ(v->FaxPrinter.PrintFirstPage, 1);
    EXPECT_EQ(v->FaxPrinter.PrintLastPage, 5);
    EXPECT_FALSE(v->FaxPrinter.MultiPage());
    // MultiPage is still on in the file although its box was disabled and cleared in the dialog: a
    // current-page print does not write that box back.
    EXPECT_EQ(Printing(), "MultiPage=1;Header=1;Footer=1;");

    // A range print sets its own header text, which current-page prints keep.
    std::filesystem::remove(pdf_);
    // A cancelled dialog still stores its boxes, so this one serves only to turn MultiPage off for
    // the print after it.
    WhenPrintDialog([](TPrePrintForm& d) {
        d.PrintMultiPage->setChecked(false);
        d.reject();
    });
    v->Printbutton->click();
    WhenPrintDialog([](TPrePrintForm& d) {
        d.FromPage->setValue(5);
        d.BitBtn1->click();
    });
    v->Printbutton->click();
    EXPECT_EQ(PdfPages(pdf_), 1);
    std::filesystem::remove(pdf_);
    WhenPrintDialog([](TPrePrintForm& d) { d.BitBtn1->click(); });
    v->ExplorerButton1->click();
    EXPECT_NE(PdfText(pdf_).find("File: " + five), std::string::npos);
}

TEST_F(FaxViewerWindowTest, PrinterSetupChoosesTheRangeForLaterPrints)
{
    auto v = Open(three_);
    v->FaxPrinter.SetFileName(three_);
    // Sets pages 2 to 2 as if the user had typed them into the setup dialog, which the timer below
    // then merely accepts.
    v->FaxPrinter.PrintDialog().PrintRange = prPageNums;
    v->FaxPrinter.PrintDialog().FromPage = 2;
    v->FaxPrinter.PrintDialog().ToPage = 2;
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->accept();
    });
    v->PrinterSetupButton->click();
    EXPECT_TRUE(v->RangeChosen);
    EXPECT_EQ(v->FaxPrinter.PrintFirstPage, 2);
    // The dialog may have pointed the printer elsewhere.
    SystemPrinter().setOutputFormat(QPrinter::PdfFormat);
    SystemPrinter().setOutputFileName(QString::fromStdString(pdf_));
    WhenPrintDialog([](TPrePrintForm& d) {
        // The chosen range is offered here instead of the whole file, 1 to 3.
        EXPECT_EQ(d.FromPage->value(), 2);
        EXPECT_EQ(d.ToPage->value(), 2);
        d.BitBtn1->click();
    });
    v->Printbutton->click();
    EXPECT_EQ(PdfPages(pdf_), 1);
    EXPECT_NE(PdfText(pdf_).find("Page: 2 of 3"), std::string::npos);
}

TEST_F(FaxViewerWindowTest, ToPageBeforeFromPageBeeps)
{
    TPrePrintForm d;
    d.FromPage->setMaximum(5);
    d.ToPage->setMaximum(5);
    d.show();
    d.FromPage->setValue(4);
    d.ToPage->setValue(2);
    d.BitBtn1->click();
    EXPECT_EQ(ui_.Beeps, 1);
    EXPECT_TRUE(d.isVisible()) << "the dialog stays";
    // No result means done() was not reached, so the refused range left the dialog as it was.
    EXPECT_EQ(d.result(), mrNone);

    // Disabled page edits are not checked (the current-page print).
    d.ToPage->setEnabled(false);
    d.BitBtn1->click();
    EXPECT_EQ(ui_.Beeps, 1);
    EXPECT_EQ(d.result(), mrOk);

    // A new dialog, because the first already carries the mrOk of the step before.
    TPrePrintForm e;
    e.show();
    e.reject();
    EXPECT_EQ(e.result(), mrCancel);
}

TEST_F(FaxViewerWindowTest, ShownModallyItLoadsAtItsActivationAndSavesItsPlacement)
{
    TFaxViewer v;
    v.ViewFileName = three_;
    QString shown;
    // The activation comes through the event loop after the window is shown.
    QTimer poll;
    int rounds = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The round count goes up only while the window waits for its activation. After 1000
        // rounds the window is closed anyway, so an activation that does not come makes the test
        // fail instead of hang.
        if (v.FirstActivation && ++rounds < 1000)
            return;
        poll.stop();
        // Read before the click, while the window is still open with its file loaded.
        shown = v.StatusPanel->Caption();
        v.CloseButton->click();
    });
    poll.start(0);
    v.exec();
    EXPECT_EQ(shown, "Page 1 of 3");
    EXPECT_FALSE(v.FirstActivation);
    EXPECT_NE(TIniFile(IniFileName()).Text().find("TFaxViewer_Placement"), std::string::npos);
}

TEST_F(FaxViewerWindowTest, APrintFailureIsShownAndTheRangeComesBack)
{
    auto v = Open(three_);
    // Two steps lead to page 3, the page that the shortened file will no longer have.
    v->NextButton->click();
    v->NextButton->click();
    // The file loses pages behind the viewer's back: page 3 is no longer there
    // when the printer reads the file again.
    MakeBarFax(three_, 1);
    WhenPrintDialog([](TPrePrintForm& d) { d.BitBtn1->click(); });
    v->ExplorerButton1->click();
    ASSERT_EQ(ui_.Messages.size(), 1u);
    EXPECT_EQ(ui_.Messages[0].Icon, TMessageIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    EXPECT_EQ(v->FaxPrinter.PrintFirstPage, 1);
    // The range must be restored on the failing path as well, back to the whole of the file.
    EXPECT_EQ(v->FaxPrinter.PrintLastPage, v->FaxPrinter.PrintPageCount);
    // A failed print must also end its job, or the shared device would still count as busy for the
    // next print.
    EXPECT_FALSE(SystemFaxPrintDevice().Printing());
}

} // namespace

// Pictures of the print dialog for a person to look at: written only when
// MORVANE_SCREENSHOTS names a folder (run under xvfb-run with the xcb platform).
TEST(PrePrintPictures, OnRequest)
{
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    TPrePrintForm d;
    d.ToPage->setValue(3);
    d.show();
    // Lets the pending layout and paint events run, so that the picture shows the finished dialog.
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(dir + "/preprint.png"));
}
