/*
 * Prints small generated fax files through the Qt printer into PDF files and reads the results
 * back with the poppler command line tools. MakeBarFax gives page p exactly p bars, so that a
 * rendered sheet can be told from its neighbours by counting dark runs. The fixture points the
 * shared system printer at a PDF named after the running test and installs a yield pump; its
 * onYield hook lets a test look at a job, or stop it, while PrintFaxFile is still running.
 */
#include <gtest/gtest.h>

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "faximage/fxfaxprn.h"
#include "faximage/fxiformat.h"
#include "faximage/qt/fxfaxprinterstatus.h"
#include "faximage/qt/qtfaxprinting.h"
#include "platform/base/yieldpump.h"
#include "testing/image/fxitiff.h"

namespace {

using testing_fx::Row;

constexpr int kRows = 2200;

// Page p (1-based) holds p black bars, each 100 pixels wide, 300 apart,
// over the middle of the page; a black pixel in the bottom-right corner keeps
// the page bitmap at its full width.
std::string MakeBarFax(const std::string& name, int pages)
{
    const std::string path = testing_fx::ScratchDir() + "/" + name;
    ::unlink(path.c_str());
    FxiRawWriter w;
    EXPECT_EQ(w.Create(path, "QT PRINT TEST"), 0);
    for (int p = 1; p <= pages; ++p) {
        // A row is 216 bytes, eight pixels each, for 1728 pixels. Bar n starts at x = 200 + 400 *
        // n, so page 3 has bars at 200, 600 and 1000.
        std::vector<Row> rows(kRows, Row(216, 0));
        for (int y = 300; y < 1900; ++y)
            for (int bar = 0; bar < p; ++bar)
                for (int x = 200 + bar * 400; x < 300 + bar * 400; ++x)
                    rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        // The lowest bit of the last byte is pixel 1727, the right end of the bottom row.
        rows.back().back() |= 1;
        const std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(rows, 1728);
        EXPECT_EQ(w.BeginPage(pfFine), 0);
        EXPECT_EQ(w.Append(data.data(), data.size()), 0);
        EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.Close(), 0);
    return path;
}

// Returns what the command wrote to standard output. If it cannot be started the result is empty,
// and the callers' searches then fail.
std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        out.append(buf.data(), n);
    ::pclose(f);
    return out;
}

// A binary PGM (P5) as pdftoppm writes it.
struct Gray {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;
    bool Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int maxval = 0;
        in >> magic >> width >> height >> maxval;
        // Exactly one whitespace byte separates maxval from the pixels. Skipping more could
        // swallow pixel bytes that happen to look like blanks.
        in.get();
        if (magic != "P5" || maxval != 255 || width <= 0 || height <= 0)
            return false;
        px.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
        // Reading exactly the expected number of bytes leaves the stream good, while a short file
        // sets the end and fail bits and is refused.
        return in.good();
    }
    // Runs of dark pixels along row y.
    int DarkRuns(int y) const
    {
        // Counts changes from light to dark. The state starts as light, so a run touching the left
        // edge counts too. The caller must keep y below height, as it is not checked.
        int runs = 0;
        bool dark = false;
        for (int x = 0; x < width; ++x) {
            const bool d = px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] < 128;
            if (d && !dark)
                ++runs;
            dark = d;
        }
        return runs;
    }
};

class QtFaxPrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallQtFaxPrinting();
        QPrinter& printer = SystemPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        pdf_ =
            testing_fx::ScratchDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pdf";
        // A PDF left by an earlier run would defeat the tests that expect no file after a
        // cancelled job.
        std::filesystem::remove(pdf_);
        printer.setOutputFileName(QString::fromStdString(pdf_));
        // Qt events are handled first, so a window is up to date by the time onYield looks at it.
        // Returning 0 lets the job go on.
        SetYieldPump([this] {
            QCoreApplication::processEvents();
            if (onYield)
                onYield();
            return 0;
        });
    }
    // The pump captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { SetYieldPump(nullptr); }

    std::string pdf_;
    std::function<void()> onYield;
};

TEST_F(QtFaxPrintingTest, ThreePagesToPdf)
{
    const std::string fax = MakeBarFax("bars.fxi", 3);
    TFxFaxPrinter printer;
    printer.SetCaption("FX Fax Printer");
    printer.FaxFooter().SetCaption("Page: $P of $N");
    printer.SetFileName(fax);
    std::vector<int> log;
    printer.OnFaxPrintLog = [&](TFxCustomFaxPrinter*, TFaxPLCode c) { log.push_back(c); };
    printer.PrintFaxFile();
    EXPECT_EQ(log, (std::vector<int>{plStarted, plFinished}));
    ASSERT_TRUE(std::filesystem::exists(pdf_));

    const std::string info = RunTool("pdfinfo '" + pdf_ + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+3\\n"))) << info;
    // A4 is about 595.28 by 841.89 points; the pattern accepts either neighbouring whole number
    // and any decimals.
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+59[56](\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)")))
        << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Title:\\s+FX Fax Printer"))) << info;

    const std::string text = RunTool("pdftotext -layout '" + pdf_ + "' -");
    EXPECT_NE(text.find("Page: 1 of 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Page: 2 of 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos) << text;
    // The test sets no header text, so this line comes from the printer's default header.
    EXPECT_NE(text.find("FILE: " + fax), std::string::npos) << text;

    // One image per fax page, on its own sheet, at the fax's own pixels.
    const std::string images = RunTool("pdfimages -list '" + pdf_ + "'");
    std::istringstream lines(images);
    std::string line;
    std::vector<int> pages;
    while (std::getline(lines, line)) {
        std::smatch m;
        // The groups pick the page, width, height and bits per component out of the pdfimages
        // table. Its heading and ruler lines do not match and are passed over.
        if (std::regex_search(
                line, m, std::regex("^\\s*(\\d+)\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s+\\d+\\s+(\\d+)"))) {
            pages.push_back(std::stoi(m[1]));
            EXPECT_EQ(m[2], "1728") << line;
            EXPECT_EQ(m[3], std::to_string(kRows)) << line;
            EXPECT_EQ(m[4], "1") << line; // one bit per pixel
        }
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3})) << images;

    // Rendered back, each sheet shows its page's bars in order.
    const std::string stem = testing_fx::ScratchDir() + "/bars";
    RunTool("pdftoppm -gray -r 50 '" + pdf_ + "' '" + stem + "'");
    RunTool("pdftoppm -png -r 60 -f 2 -l 2 '" + pdf_ + "' '" + stem + "-view'");
    for (int p = 1; p <= 3; ++p) {
        Gray g;
        ASSERT_TRUE(g.Load(stem + "-" + std::to_string(p) + ".pgm")) << p;
        // The bars cover rows 300 to 1899 of 2200, so a line across the middle of the sheet cuts
        // all of them: one run on sheet 1, three on sheet 3.
        EXPECT_EQ(g.DarkRuns(g.height / 2), p) << p;
        // Above the bars the page is white (the header text and rule are higher up).
        EXPECT_EQ(g.DarkRuns(g.height / 8), 0) << p;
    }
}

TEST_F(QtFaxPrintingTest, SeveralPagesToASheetInPdf)
{
    const std::string fax = MakeBarFax("bars4.fxi", 4);
    TFxFaxPrinter printer;
    printer.FaxHeader().SetEnabled(false);
    printer.FaxFooter().SetCaption("Page: $P of $N");
    printer.SetMultiPage(true);
    printer.SetFileName(fax);
    printer.PrintFaxFile();
    const std::string info = RunTool("pdfinfo '" + pdf_ + "'");
    // The four fax pages share one sheet, yet each keeps its own footer, as the search below
    // shows.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\\n"))) << info;
    const std::string text = RunTool("pdftotext '" + pdf_ + "' -");
    for (int p = 1; p <= 4; ++p)
        EXPECT_NE(text.find("Page: " + std::to_string(p) + " of 4"), std::string::npos) << text;
}

TEST_F(QtFaxPrintingTest, ACancelledJobLeavesNothing)
{
    const std::string fax = MakeBarFax("cancelled.fxi", 3);
    TFxFaxPrinter printer;
    printer.SetFileName(fax);
    // The cancel comes from inside PrintFaxFile, when the job has already reached its third page,
    // so the earlier pages must vanish with it.
    onYield = [&] {
        if (printer.PrintCurrentPage == 3)
            printer.CancelPrinting();
    };
    printer.PrintFaxFile();
    // Without this the next job would be cancelled at page 3 as well. The hook also refers to the
    // local printer and must not outlive it.
    onYield = nullptr;
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    EXPECT_FALSE(SystemFaxPrintDevice().Printing());

    // The printer takes the next job.
    printer.PrintFaxFile();
    EXPECT_TRUE(std::regex_search(RunTool("pdfinfo '" + pdf_ + "'"), std::regex("Pages:\\s+3\\n")));
}

TEST_F(QtFaxPrintingTest, StatusWindowFollowsTheJobAndAborts)
{
    const std::string fax = MakeBarFax("status.fxi", 3);
    TFxComponentOwner form;
    TFxFaxPrinterStatus status(&form);
    TFxFaxPrinter printer(&form);
    // The printer finds the status display through their common owner; nothing here connects the
    // two by hand.
    ASSERT_EQ(printer.StatusDisplay(), &status);
    TFxFaxPrinterStatusForm* w = status.Form();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(status.Position(), poScreenCenter);
    EXPECT_TRUE(status.Ctl3D());
    EXPECT_FALSE(status.Visible());
    EXPECT_FALSE(w->isVisible());

    printer.SetFileName(fax);
    std::vector<int> log;
    printer.OnFaxPrintLog = [&](TFxCustomFaxPrinter*, TFaxPLCode c) { log.push_back(c); };
    bool seen = false;
    // The pump may run many times during a job, so seen lets the checks and the click happen once,
    // at the moment page 2 has been unpacked. It is set before the click, and the test later
    // requires it, so the checks cannot be skipped unnoticed.
    onYield = [&] {
        if (seen || printer.PrintCurrentPage != 2 || printer.PrintProgress != ppUnpacked)
            return;
        seen = true;
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
        // The window shows the file name in capitals and without its directory; "high" is how it
        // names the pfFine pages.
        EXPECT_EQ(w->FileNameLabel->text(), "STATUS.FXI");
        EXPECT_EQ(w->PagesLabel->text(), "3");
        EXPECT_EQ(w->ResolutionLabel->text(), "high");
        EXPECT_EQ(w->WidthLabel->text(), "1728");
        EXPECT_EQ(w->FirstPageLabel->text(), "1");
        EXPECT_EQ(w->LastPageLabel->text(), "3");
        EXPECT_EQ(w->StatusLabel->text(), "Composing 2 of 3");
        EXPECT_EQ(w->AbortButton->text(), "Abort");
        w->AbortButton->click();
    };
    printer.PrintFaxFile();
    onYield = nullptr;
    EXPECT_TRUE(seen);
    // An abort replaces plFinished in the log; the two codes do not both appear.
    EXPECT_EQ(log, (std::vector<int>{plStarted, plAborted}));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(std::filesystem::exists(pdf_));

    // A job to its end hides the window again.
    log.clear();
    printer.PrintFaxFile();
    EXPECT_EQ(log, (std::vector<int>{plStarted, plFinished}));
    EXPECT_FALSE(w->isVisible());
}

TEST_F(QtFaxPrintingTest, PrintDialogRange)
{
    TFxFaxPrinter printer;
    printer.SetFileName(MakeBarFax("dialog.fxi", 3));
    // ChoosePrintRange blocks in a modal dialog, so the answer is queued beforehand and runs in
    // the dialog's own event loop. The flag is captured by value because the timer fires after
    // this lambda has returned.
    auto answer = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (accept)
                d->accept();
            else
                d->reject();
        });
    };

    // Cancelled: the range stays.
    printer.PrintFirstPage = 2;
    answer(false);
    printer.ChoosePrintRange();
    EXPECT_EQ(printer.PrintFirstPage, 2);

    // A page range preset in the dialog comes back as chosen.
    printer.PrintDialog().PrintRange = prPageNums;
    printer.PrintDialog().FromPage = 2;
    printer.PrintDialog().ToPage = 3;
    answer(true);
    printer.ChoosePrintRange();
    EXPECT_EQ(printer.PrintFirstPage, 2);
    EXPECT_EQ(printer.PrintLastPage, 3);

    // "All pages" is the whole file, whatever was chosen before.
    printer.PrintDialog().PrintRange = prAllPages;
    // The range is still 2 to 3 from the step above, so the first page must go back to 1, and the
    // last is the file's page count.
    answer(true);
    printer.ChoosePrintRange();
    EXPECT_EQ(printer.PrintFirstPage, 1);
    EXPECT_EQ(printer.PrintLastPage, 3);
}

TEST_F(QtFaxPrintingTest, PrinterChoice)
{
    EXPECT_FALSE(SelectSystemPrinter("no such printer here"));
    const QStringList names = SystemPrinterNames();
    // A machine may have no printers installed, so choosing one by name is tested just where the
    // list has an entry.
    if (!names.isEmpty()) {
        EXPECT_TRUE(SelectSystemPrinter(names.front()));
        EXPECT_EQ(CurrentSystemPrinter(), names.front());
    }
    // A lone E9 or 80 byte is not valid UTF-8, so such text is read as Windows-1252, where they
    // are é and €. The pair C3 A9 is valid UTF-8 and gives a single é.
    EXPECT_EQ(FaxPrintText("caf\xe9"), QString::fromUtf8("café"));     // Windows-1252
    EXPECT_EQ(FaxPrintText("caf\xc3\xa9"), QString::fromUtf8("café")); // a UTF-8 file name
    EXPECT_EQ(FaxPrintText("\x80 5"), QString::fromUtf8("€ 5"));
}

} // namespace
