// Documents written as RTF and read back are the same documents.
#include "platform/richtext/richdocument.h"
#include "platform/richtext/tests/docdump.h"

#include <QTextCursor>
#include <gtest/gtest.h>

#include <functional>

using namespace richtext;
using richtext::test::Dump;

namespace {

// Builds documents in code, saves them as RTF, loads the bytes into a second document and requires
// the same dump, the same page layout and, on saving again, the same bytes. Each entry of kCases
// fills a document through the chained calls of Builder, with formats from the small helper
// functions, and starts with Para because that call formats the paragraph a new document already
// has. The last test compares the written control words with literals, since a round trip would
// also pass if writer and reader shared a mistake.
enum Style { kPlain = 0, kBold = 1, kItalic = 2, kUnderline = 4 };

QTextCharFormat Chars(const QString& font = "Arial", double size = 10, int style = kPlain, QColor color = QColor())
{
    QTextCharFormat f;
    f.setFontFamilies({font});
    f.setFontPointSize(size);
    if (style & kBold)
        f.setFontWeight(QFont::Bold);
    if (style & kItalic)
        f.setFontItalic(true);
    if (style & kUnderline)
        f.setFontUnderline(true);
    // An invalid colour, the default, leaves the foreground unset, which is a different format
    // from explicit black.
    if (color.isValid())
        f.setForeground(color);
    return f;
}

// The first paragraph gets format; further paragraphs are started with NewParagraph.
struct Builder {
    TRichDocument& doc;
    // Initialised from doc, so it must stay declared after it.
    QTextCursor c{doc.Document()};
    bool first = true;

    Builder& Para(const QTextBlockFormat& f = QTextBlockFormat(), const QTextCharFormat& mark = Chars())
    {
        // A new document already holds one empty paragraph. Inserting a block for the first Para
        // would leave that one in front as an extra empty paragraph.
        if (first)
            c.setBlockFormat(f), c.setBlockCharFormat(mark);
        else
            c.insertBlock(f, mark);
        first = false;
        return *this;
    }
    Builder& Text(const QString& t, const QTextCharFormat& f = Chars())
    {
        c.insertText(t, f);
        return *this;
    }
    Builder& Point(int tag, const QString& text, bool hidden, const QTextCharFormat& f = Chars())
    {
        // InsertInsertPoint has no format parameter, so the format is set on the cursor
        // beforehand.
        c.setCharFormat(f);
        TRichDocument::InsertInsertPoint(c, tag, "*", text);
        if (hidden) {
            QTextCursor m(c);
            // An insert point is one marker character followed by its text, with the cursor left
            // after both. For "[RECIPIENT]", 11 characters, at the start of a document the cursor
            // is at 12, and 12 - 11 - 1 = 0 is the marker. The second cursor leaves c in place for
            // the next call.
            m.setPosition(c.position() - static_cast<int>(text.size()) - 1);
            m.setPosition(m.position() + 1, QTextCursor::KeepAnchor);
            QTextCharFormat h;
            h.setProperty(kInsertPointHidden, true);
            // Merging adds the hidden property to the marker and keeps its font, size and colour;
            // setting the format would replace them.
            m.mergeCharFormat(h);
        }
        return *this;
    }
};

// Lengths are given in twips, as in RTF, and converted to the layout units Qt stores: 720 twips
// are 48 units of 15. The first-line indent is relative to the left indent, so a negative fi makes
// a hanging paragraph.
QTextBlockFormat Block(Qt::Alignment a = Qt::AlignLeft, int li = 0, int ri = 0, int fi = 0, int sb = 0, int sa = 0)
{
    QTextBlockFormat f;
    f.setAlignment(a);
    f.setLeftMargin(TwipsToUnits(li));
    f.setRightMargin(TwipsToUnits(ri));
    f.setTextIndent(TwipsToUnits(fi));
    f.setTopMargin(TwipsToUnits(sb));
    f.setBottomMargin(TwipsToUnits(sa));
    return f;
}

QTextBlockFormat LineHeight(QTextBlockFormat f, double v, QTextBlockFormat::LineHeightTypes type)
{
    // A proportional height is a percentage and must not be scaled. The other kinds are lengths in
    // twips: 480 is 24 points, stored as 32 units.
    f.setLineHeight(type == QTextBlockFormat::ProportionalHeight ? v : TwipsToUnits(static_cast<int>(v)), type);
    return f;
}

// Takes the format by value, so a break can be put on top of one made by Block.
QTextBlockFormat PageBreak(QTextBlockFormat f = QTextBlockFormat())
{
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

struct RoundTripCase {
    const char* name;
    std::function<void(Builder&)> build;
};

const RoundTripCase kCases[] = {
    {"PlainText", [](Builder& b) { b.Para().Text("Hello, world."); }},
    {"EmptyDocument", [](Builder& b) { b.Para(); }},
    {"Styles",
     [](Builder& b) {
         b.Para()
             .Text("plain ")
             .Text("bold ", Chars("Arial", 10, kBold))
             .Text("italic ", Chars("Arial", 10, kItalic))
             .Text("under ", Chars("Arial", 10, kUnderline))
             .Text("all", Chars("Arial", 10, kBold | kItalic | kUnderline));
     }},
    {"FontsSizesColours",
     [](Builder& b) {
         // 10.5 points is 21 half-points in RTF; rounding to whole points anywhere on the way
         // would show here.
         b.Para()
             .Text("Times 14 ", Chars("Times New Roman", 14))
             .Text("Courier 8 ", Chars("Courier New", 8))
             .Text("half 10.5 ", Chars("Arial", 10.5))
             .Text("red ", Chars("Arial", 12, kPlain, QColor(255, 0, 0)))
             .Text("navy", Chars("Arial", 12, kBold, QColor(0, 0, 128)));
     }},
    {"Alignments",
     [](Builder& b) {
         b.Para(Block(Qt::AlignLeft)).Text("left");
         b.Para(Block(Qt::AlignRight)).Text("right");
         b.Para(Block(Qt::AlignHCenter)).Text("centre");
         b.Para(Block(Qt::AlignJustify)).Text("justified");
     }},
    {"IndentsAndSpacing",
     [](Builder& b) {
         b.Para(Block(Qt::AlignLeft, 1440, 720, 360, 240, 120)).Text("indented");
         b.Para(Block(Qt::AlignLeft, 720, 0, -360)).Text("hanging");
         b.Para(LineHeight(Block(), 480, QTextBlockFormat::MinimumHeight)).Text("at least 24pt");
         b.Para(LineHeight(Block(), 300, QTextBlockFormat::FixedHeight)).Text("exactly 15pt");
         b.Para(LineHeight(Block(), 150, QTextBlockFormat::ProportionalHeight)).Text("one and a half");
     }},
    {"TabStops",
     [](Builder& b) {
         QTextBlockFormat columns;
         SetTabStops(columns, {{2160, TTabKind::tkLeft}, {10080, TTabKind::tkRight}});
         b.Para(columns).Text("To:\tJane Doe\tPage 1");
         // Stops in an indented paragraph with a hanging first line, one left of the indent.
         QTextBlockFormat hanging = Block(Qt::AlignLeft, 1440, 0, -720);
         // The stops are passed out of order, with 1440 last and equal to the left indent. The
         // stop at 360 lies left even of the first line, which starts at 1440 - 720 = 720.
         SetTabStops(hanging, {{360, TTabKind::tkLeft},
                               {5040, TTabKind::tkCenter},
                               {7920, TTabKind::tkDecimal},
                               {1440, TTabKind::tkLeft}});
         b.Para(hanging).Text("1.\tItem\tCentre\t12.50");
         b.Para(hanging).Text("continued with the same stops");
     }},
    {"TabsAndLineBreaks",
     [](Builder& b) { b.Para().Text("a\tb\t\tc").Text(QString("line") + QChar(0x2028) + "next"); }},
    {"AccentedAndNonLatin",
     [](Builder& b) {
         b.Para().Text(QString::fromUtf8("café naïve Æsir ß € “quoted” — ’"));
         b.Para().Text(QString::fromUtf8("Привет мир Ελληνικά 日本語 \U0001F600"));
     }},
    {"SpecialCharacters",
     [](Builder& b) { b.Para().Text(QString::fromUtf8("back\\slash {braces} semi;colon non\u00A0break")); }},
    {"EmptyParagraphsKeepTheirFont",
     [](Builder& b) {
         b.Para().Text("first");
         // An empty paragraph has no run to carry a font; it is held by the block's character
         // format alone.
         b.Para(QTextBlockFormat(), Chars("Times New Roman", 20));
         b.Para(QTextBlockFormat(), Chars("Arial", 8));
     }},
    {"PageBreaks",
     [](Builder& b) {
         b.Para().Text("page one");
         // The break sits on an empty paragraph, which must stay a paragraph of its own and not
         // merge into the one after it.
         b.Para(PageBreak(), Chars("Arial", 12));
         b.Para().Text("page two");
         b.Para(PageBreak(Block(Qt::AlignHCenter))).Text("page three");
     }},
    {"LeadingPageBreak", [](Builder& b) { b.Para(PageBreak()).Text("starts a page"); }},
    {"InsertPointsShown",
     [](Builder& b) {
         b.Para().Text("To: ").Point(1, "[RECIPIENT]", false).Text(" at ").Point(2, "[FAX#]", false);
         b.Para().Point(3, "[SUBJECT]", false, Chars("Times New Roman", 14, kBold));
         b.Para().Point(4, "[DATE]", false).Text(" ").Point(5, "[TIME]", false);
     }},
    {"InsertPointsHidden",
     [](Builder& b) {
         // Two hidden markers stand side by side, followed by a shown one, so the hidden state has
         // to end with each point and not spill into the next.
         b.Para().Point(1, "[RECIPIENT]", true).Point(2, "[FAX#]", true).Point(3, "[SUBJECT]", false);
         b.Para().Point(4, "[DATE]", true).Text("x").Point(5, "[TIME]", true, Chars("Arial", 12, kItalic));
     }},
};

// Without this googletest would print the bytes of the std::function as well, which say nothing
// about the case.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class RtfRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RtfRoundTrip, ReadsBackTheSameDocument)
{
    TRichDocument original;
    Builder b{original};
    GetParam().build(b);
    // All six values differ from each other and from the defaults, so a swapped or dropped field
    // changes the result.
    original.SetPageLayout(11906, 16838, 1134, 567, 850, 1000);
    const QByteArray rtf = original.SaveRtf();

    TRichDocument copy;
    copy.LoadRtf(rtf);
    EXPECT_EQ(Dump(copy.Document()).toStdString(), Dump(original.Document()).toStdString()) << rtf.toStdString();
    EXPECT_EQ(copy.PageLayout(), original.PageLayout());
    // Writing the copy gives the same bytes: nothing drifts from one save to the next.
    EXPECT_EQ(copy.SaveRtf(), rtf);
}

INSTANTIATE_TEST_SUITE_P(Constructs, RtfRoundTrip, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfWriter, WritesTheStoredForm)
{
    TRichDocument doc;
    Builder b{doc};
    b.Para(Block(Qt::AlignHCenter, 720)).Text("caf\u00e9 ").Point(1, "[RECIPIENT]", true);
    const QByteArray rtf = doc.SaveRtf();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252")) << rtf.toStdString();
    // Each part is searched for separately, so their order is not checked. Sizes are half-points,
    // 10 points giving \fs20, and é is byte E9 in Windows-1252. For the hidden point, \v stands on
    // the marker piece with its tag, \inspnt1, while the text follows in a group of its own
    // without \v.
    for (const char* part :
         {"{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}", "\\paperw12240\\paperh15840",
          "\\margl720\\margr720\\margt720\\margb720", "\\pard\\qc\\li720", "{\\plain\\f0\\fs20\\cf0 caf\\'e9 }",
          "{\\plain\\f0\\fs20\\cf0\\v\\inspnt1 *}", "{\\plain\\f0\\fs20\\cf0\\inaut [RECIPIENT]}"})
        EXPECT_NE(rtf.indexOf(part), -1) << part << "\n" << rtf.toStdString();
}

} // namespace
