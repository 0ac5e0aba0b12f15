// Drawing one page onto a monochrome image, and walking the pages by their start lines.
#include "platform/richtext/richdocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace richtext;

namespace {

// The page bitmap of the fax builder: 1664 x 2156 at 200 dpi, painted inside a 49-pixel border.
constexpr int kWidth = 1664;
constexpr int kHeight = 2156;
const QRect kArea(QPoint(49, 49), QPoint(kWidth - 49 - 1, kHeight - 49 - 1));
constexpr double kDpi = 200;
constexpr double kPixelsPerTwip = kDpi / 1440;

QImage Bitmap()
{
    QImage img(kWidth, kHeight, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    return img;
}

struct Ink {
    QRect box;
    long count = 0;
};

// Black pixels of a bitmap made by Bitmap() (index 1 is black, most significant bit leftmost).
Ink InkOf(const QImage& img)
{
    Ink ink;
    int left = img.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); x += 8) {
            if (row[x / 8] == 0)
                continue;
            for (int bit = 0; bit < 8 && x + bit < img.width(); ++bit)
                if (row[x / 8] & (0x80 >> bit)) {
                    ++ink.count;
                    left = std::min(left, x + bit);
                    right = std::max(right, x + bit);
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
        }
    }
    if (ink.count > 0)
        ink.box = QRect(QPoint(left, top), QPoint(right, bottom));
    return ink;
}

QTextCharFormat Arial(double size = 10, bool bold = false)
{
    QTextCharFormat f;
    f.setFontFamilies({"Arial"});
    f.setFontPointSize(size);
    if (bold)
        f.setFontWeight(QFont::Bold);
    return f;
}

Ink PaintOne(const TRichDocument& doc, int start = 0, int zoom = 100, int* next = nullptr)
{
    QImage img = Bitmap();
    const int n = doc.PaintPage(img, kArea, start, kDpi, zoom);
    if (next)
        *next = n;
    return InkOf(img);
}

void OneLine(TRichDocument& doc, const QString& text, Qt::Alignment align = Qt::AlignLeft,
             const QTextCharFormat& f = Arial())
{
    QTextCursor c(doc.Document());
    QTextBlockFormat b;
    b.setAlignment(align);
    c.setBlockFormat(b);
    c.insertText(text, f);
}

TEST(PaintPage, TextAreaStartsAtTheAreaCorner)
{
    TRichDocument doc;
    OneLine(doc, "Hello");
    const Ink ink = PaintOne(doc);
    ASSERT_GT(ink.count, 0);
    EXPECT_NEAR(ink.box.left(), kArea.left() + 3, 4);
    // The capital's top sits a little below the line's top: the font's ascent is above it.
    EXPECT_GE(ink.box.top(), kArea.top());
    EXPECT_LE(ink.box.top(), kArea.top() + 12);
    // A 10-point capital at 200 dpi is about 20 pixels high.
    EXPECT_NEAR(ink.box.height(), 0.716 * 10 / 72 * kDpi, 3);
}

TEST(PaintPage, AlignmentAndIndentsFollowTheTextArea)
{
    const int textWidth = TPageLayout().TextWidth();
    {
        TRichDocument doc;
        OneLine(doc, "Right", Qt::AlignRight);
        EXPECT_NEAR(PaintOne(doc).box.right(), kArea.left() + textWidth * kPixelsPerTwip, 4);
    }
    {
        TRichDocument doc;
        OneLine(doc, "Indented");
        QTextCursor c(doc.Document());
        TRichDocument::SetIndents(c, 2880, 1440, 0);
        EXPECT_NEAR(PaintOne(doc).box.left(), kArea.left() + 2880 * kPixelsPerTwip, 5);
    }
    {
        TRichDocument doc; // the margins move the text area; the area's corner stays its corner
        OneLine(doc, "Margins");
        doc.SetPageLayout(-1000, -1000, 2880, 2880, 2880, 2880);
        EXPECT_NEAR(PaintOne(doc).box.left(), kArea.left() + 3, 4);
    }
}

TEST(PaintPage, ZoomScalesTheDrawing)
{
    TRichDocument doc;
    OneLine(doc, "Hello world, zoomed");
    const Ink full = PaintOne(doc, 0, 100);
    const Ink half = PaintOne(doc, 0, 50);
    EXPECT_NEAR(double(half.box.width()) / full.box.width(), 0.5, 0.03);
    EXPECT_NEAR(double(half.box.height()) / full.box.height(), 0.5, 0.1);
    EXPECT_NEAR(half.box.left() - kArea.left(), (full.box.left() - kArea.left()) / 2.0, 2);
}

TEST(PaintPage, MonochromeDeterministicAndBoldIsHeavier)
{
    TRichDocument regular;
    OneLine(regular, "The quick brown fox");
    TRichDocument bold;
    OneLine(bold, "The quick brown fox", Qt::AlignLeft, Arial(10, true));

    QImage a = Bitmap(), b = Bitmap();
    regular.PaintPage(a, kArea, 0, kDpi);
    regular.PaintPage(b, kArea, 0, kDpi);
    EXPECT_EQ(a, b);
    EXPECT_GT(PaintOne(bold).count, PaintOne(regular).count * 5 / 4);

    // On a colour image only pure black is set: no antialiasing greys.
    QImage rgb(kWidth, kHeight, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    regular.PaintPage(rgb, kArea, 0, kDpi);
    long black = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            ASSERT_TRUE(row[x] == qRgb(0, 0, 0) || row[x] == qRgb(255, 255, 255)) << x << "," << y;
            black += row[x] == qRgb(0, 0, 0);
        }
    }
    EXPECT_EQ(black, PaintOne(regular).count);
}

TEST(PaintPage, NothingOutsideTheArea)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    for (int i = 0; i < 200; ++i)
        c.insertText("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ", Arial(14));
    QImage img = Bitmap();
    const QRect small(300, 400, 500, 600);
    doc.PaintPage(img, small, 0, kDpi);
    const Ink ink = InkOf(img);
    ASSERT_GT(ink.count, 0);
    EXPECT_TRUE(small.contains(ink.box)) << ink.box.x() << "," << ink.box.y() << " " << ink.box.width() << "x"
                                         << ink.box.height();
}

TEST(PaintPage, HiddenMarkersNeverPrint)
{
    for (const bool hidden : {false, true}) {
        TRichDocument doc;
        QTextCursor c(doc.Document());
        c.setCharFormat(Arial(20));
        TRichDocument::InsertInsertPoint(c, 1, "*", "");
        doc.SetInsertPointMarkersHidden(hidden);
        const Ink ink = PaintOne(doc);
        if (hidden)
            EXPECT_EQ(ink.count, 0);
        else
            EXPECT_GT(ink.count, 20);
    }
    // A hidden marker takes no room: the automatic text starts where the marker would.
    TRichDocument shown, hidden;
    for (TRichDocument* d : {&shown, &hidden}) {
        QTextCursor c(d->Document());
        c.setCharFormat(Arial(20));
        TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
    }
    hidden.SetInsertPointMarkersHidden(true);
    EXPECT_LT(PaintOne(hidden).box.width(), PaintOne(shown).box.width() - 10);

    // The same after storage: the hidden state travels with the document.
    TRichDocument shownBack, hiddenBack;
    shownBack.LoadRtf(shown.SaveRtf());
    hiddenBack.LoadRtf(hidden.SaveRtf());
    EXPECT_EQ(PaintOne(shownBack).box, PaintOne(shown).box);
    EXPECT_EQ(PaintOne(hiddenBack).box, PaintOne(hidden).box);
}

std::vector<int> Walk(const TRichDocument& doc, std::vector<Ink>* inks = nullptr)
{
    std::vector<int> nexts;
    int start = 0;
    do {
        int next = 0;
        const Ink ink = PaintOne(doc, start, 100, &next);
        if (inks)
            inks->push_back(ink);
        nexts.push_back(next);
        start = next;
    } while (start > 0 && nexts.size() < 10);
    return nexts;
}

TEST(Pages, ThreePagesByPageBreaks)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    c.insertText("first page", Arial());
    TRichDocument::InsertPageBreak(c, Arial());
    c.insertText("second", Arial());
    TRichDocument::InsertPageBreak(c, Arial());
    c.insertText("3", Arial());
    EXPECT_EQ(doc.PageCount(), 3);
    std::vector<Ink> inks;
    // Lines: "first page" 0; the break paragraph 1 and "second" 2; the break 3 and "3" 4.
    EXPECT_EQ(Walk(doc, &inks), (std::vector<int>{1, 3, 0}));
    ASSERT_EQ(inks.size(), 3u);
    EXPECT_GT(inks[0].box.width(), inks[1].box.width());
    EXPECT_GT(inks[1].box.width(), inks[2].box.width());
    // Each page draws from the top of its own text area, the break paragraph's empty line first.
    EXPECT_NEAR(inks[1].box.top(), inks[0].box.top() + 0.0, 1.0 + 15 * kPixelsPerTwip * 15);
    // A start line in the middle of a page names that page.
    int next = -1;
    PaintOne(doc, 2, 100, &next);
    EXPECT_EQ(next, 3);
}

TEST(Pages, OverflowingTextBreaksBetweenLines)
{
    TRichDocument lines;
    {
        QTextCursor c(lines.Document());
        for (int i = 0; i < 150; ++i) {
            if (i)
                c.insertBlock();
            c.insertText(QString("Line %1").arg(i), Arial());
        }
    }
    const std::vector<int> a = Walk(lines);
    ASSERT_EQ(a.size(), 3u);
    const int perPage = a[0];
    EXPECT_EQ(a, (std::vector<int>{perPage, 2 * perPage, 0}));
    // 10 inches of 10-point lines: a little over 60 a page.
    EXPECT_GT(perPage, 55);
    EXPECT_LT(perPage, 70);
    EXPECT_EQ(lines.PageCount(), 3);

    // One long wrapped paragraph breaks at the same line numbers: starts count lines, not paragraphs.
    TRichDocument wrapped;
    QTextCursor c(wrapped.Document());
    c.insertText(QString("word ").repeated(4000), Arial());
    EXPECT_EQ(wrapped.PageCount(), 3);
    ASSERT_GT(wrapped.Document()->begin().layout()->lineCount(), 2 * perPage);
    const std::vector<int> b = Walk(wrapped);
    EXPECT_EQ(b[0], perPage);
    EXPECT_EQ(b.back(), 0);

    // The last page's ink ends above the first's.
    std::vector<Ink> inks;
    Walk(lines, &inks);
    EXPECT_LT(inks[2].box.bottom(), inks[0].box.bottom() - 100);
    EXPECT_LE(inks[0].box.bottom(), kArea.top() + TPageLayout().TextHeight() * kPixelsPerTwip);
}

TEST(Pages, EmptyDocumentIsOnePage)
{
    TRichDocument doc;
    EXPECT_EQ(doc.PageCount(), 1);
    int next = -1;
    EXPECT_EQ(PaintOne(doc, 0, 100, &next).count, 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(PaintOne(doc, 99, 100, &next).count, 0); // a start past the end draws the last page
    EXPECT_EQ(next, 0);
}

// Draws a sample cover page to the build folder, to be looked at.
TEST(PaintPage, SampleCoverPage)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setBottomMargin(TwipsToUnits(480));
    c.setBlockFormat(centred);
    c.insertText("FAX COVER SHEET", Arial(28, true));
    QTextBlockFormat left;
    left.setTopMargin(TwipsToUnits(240));
    for (const auto& [label, tag, text] : {std::tuple{"To:\t", 1, "[RECIPIENT]"},
                                           {"Fax:\t", 2, "[FAX#]"},
                                           {"Re:\t", 3, "[SUBJECT]"},
                                           {"Date:\t", 4, "[DATE]"}}) {
        c.insertBlock(left);
        c.insertText(label, Arial(14, true));
        c.setCharFormat(Arial(14));
        TRichDocument::InsertInsertPoint(c, tag, "*", text);
    }
    c.insertBlock(left);
    QTextCharFormat serif;
    serif.setFontFamilies({"Times New Roman"});
    serif.setFontPointSize(12);
    serif.setFontItalic(true);
    c.insertText(QString::fromUtf8("Café naïve — “quoted” € Привет Ελληνικά, in Times New Roman italic."), serif);
    doc.MergeInsertPoints([](int tag, const QString&) -> std::optional<QString> {
        return tag == 1 ? std::optional<QString>("Jane Doe") : std::nullopt;
    });
    doc.SetInsertPointMarkersHidden(true);
    QImage img = Bitmap();
    EXPECT_EQ(doc.PaintPage(img, kArea, 0, 96, 208), 0);
    EXPECT_TRUE(kArea.contains(InkOf(img).box));
    img.save(QStringLiteral(MORVANE_BINARY_DIR "/richtext-sample-page.png"));
}

} // namespace
