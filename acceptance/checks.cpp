/*
 * Measures what printing and faxing left behind, so that the steps can hold it against what they
 * expect. A PDF is rendered by pdftoppm into pictures in the scratch folder and reduced to one
 * count of dark pixels per page; fax files are decoded into rows of packed bits. Both fax readers
 * give the same page type, which lets rows from libtiff and from the program's decoder be compared
 * byte for byte. The comparing functions answer with an empty string for a match and otherwise
 * with the first difference they meet.
 */
#include "acceptance/checks.h"

#include <tiffio.h>

#include <QDir>
#include <QImage>
#include <QStringList>

#include "testing/image/decoderows.h"
#include "testing/util/toolrunner.h"

namespace acceptance {

namespace {

// Renders pages at a low resolution: enough to see ink, quick to read.
constexpr int kPdfDpi = 50;
// A pixel darker than this grey counts as ink.
constexpr int kDarkGrey = 200;
// The printer's header and footer lines sit in these shares of the sheet at
// its top and bottom; the fax page is what lies between.
constexpr double kHeaderShare = 0.06;

bool RowHasInk(const testing_fx::Row& r)
{
    for (uint8_t b : r)
        if (b)
            return true;
    return false;
}

} // namespace

std::vector<int> PdfPageInk(const std::string& pdf, const std::string& scratch)
{
    std::vector<int> pages;
    const std::string prefix = scratch + "/pdfpage";
    QDir dir(QString::fromStdString(scratch));
    // Pictures of an earlier call must go first: if that PDF had three pages and this one has two,
    // the leftover third would be counted as a page.
    for (const QString& old : dir.entryList({QStringLiteral("pdfpage*.png")}))
        dir.remove(old);
    const testing_fx::TToolRun run = testing_fx::RunTool("pdftoppm -r " + std::to_string(kPdfDpi) + " -gray -png '" +
                                                         pdf + "' '" + prefix + "' 2>&1");
    if (run.Status != 0)
        return pages;
    // pdftoppm pads the page numbers of one run to the same width, so name order is page order.
    for (const QString& name : dir.entryList({QStringLiteral("pdfpage*.png")}, QDir::Files, QDir::Name)) {
        const QImage image = QImage(dir.filePath(name)).convertToFormat(QImage::Format_Grayscale8);
        int dark = 0;
        // Cut to a whole number of rows: a picture 585 rows high gives 35, so rows 35 to 549 are
        // counted.
        const int top = int(image.height() * kHeaderShare);
        for (int y = top; y < image.height() - top; ++y) {
            const uchar* line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                dark += line[x] < kDarkGrey;
        }
        pages.push_back(dark);
    }
    return pages;
}

std::vector<TPage> TiffPages(const std::string& tiff, std::string& error)
{
    std::vector<TPage> pages;
    TIFF* t = TIFFOpen(tiff.c_str(), "r");
    if (!t) {
        error = "libtiff cannot open " + tiff;
        return pages;
    }
    do {
        uint32_t width = 0, height = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TPage page;
        testing_fx::Row row(TIFFScanlineSize(t));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(t, row.data(), y, 0) < 0) {
                error =
                    "libtiff cannot decode row " + std::to_string(y) + " of page " + std::to_string(pages.size() + 1);
                TIFFClose(t);
                return {};
            }
            // A copy, so that row stays the read buffer for the next scanline and the inversion
            // works on the copy alone.
            testing_fx::Row r = row;
            // 1 = black in every page handed on.
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (uint8_t& b : r)
                    b = uint8_t(~b);
            page.push_back(std::move(r));
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

std::vector<TPage> FxiPages(const std::string& fxi, std::string& error)
{
    std::vector<TPage> pages;
    for (int p = 1;; ++p) {
        testing_fx::TDecodedPage page = testing_fx::DecodeFxiRows(fxi, p, 216);
        if (page.Result != 0) {
            // Pages are asked for until the decoder refuses one. A refusal on page 1 is an error;
            // a later one is taken as the end of the file.
            if (pages.empty())
                error = "the program's decoder answers " + std::to_string(page.Result) + " on " + fxi;
            break;
        }
        pages.push_back(std::move(page.Rows));
    }
    return pages;
}

int InkedRows(const TPage& page)
{
    int n = 0;
    for (const testing_fx::Row& r : page)
        n += RowHasInk(r);
    return n;
}

std::string CompareBelowHeader(const TPage& sent, const TPage& shown, int& headerRows)
{
    // With 1120 rows sent and 1100 shown this is 20, and shown row 0 is compared with sent row 20.
    // Equal sizes give 0, which leaves no header rows and so ends in the missing-header message
    // below when the rows match.
    headerRows = int(sent.size()) - int(shown.size());
    if (headerRows < 0)
        return "the far end has " + std::to_string(sent.size()) + " rows, fewer than the " +
               std::to_string(shown.size()) + " shown";
    for (size_t i = 0; i < shown.size(); ++i)
        if (sent[headerRows + i] != shown[i])
            return "row " + std::to_string(i) + " below the header differs";
    TPage header(sent.begin(), sent.begin() + headerRows);
    if (InkedRows(header) == 0)
        return "no header line above the page";
    return "";
}

std::string ComparePages(const TPage& a, const TPage& b)
{
    if (a.size() != b.size())
        return std::to_string(a.size()) + " rows against " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "row " + std::to_string(i) + " differs";
    return "";
}

} // namespace acceptance
