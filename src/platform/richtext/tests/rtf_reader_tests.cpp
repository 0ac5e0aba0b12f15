// RTF from other writers reads as its text with the formatting we know.
#include "platform/richtext/richdocument.h"
#include "platform/richtext/rtfreader.h"
#include "platform/richtext/tests/docdump.h"

#include <QFile>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace richtext;
using richtext::test::Dump;

namespace {

// Loads RTF through TRichDocument::LoadRtf, from fixture files and from literals, and checks the
// QTextDocument that results. Runs flattens fragments into strings, so one comparison covers text,
// run boundaries and bold, italic and underline; fonts, colours and paragraph formats are then
// checked on single fragments and blocks. The table of small cases compares text alone, as
// ParagraphTexts gives it. Each test fills a document of its own, so the tests can run in any
// order.
QString Fixture(const char* name)
{
    return QStringLiteral(MORVANE_SOURCE_DIR "/src/platform/richtext/tests/fixtures/") + name;
}

// The text of every run with its style letters, paragraph by paragraph.
QStringList Runs(const QTextDocument* doc)
{
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QString line;
        // Qt joins neighbouring characters of equal format into one fragment, so a new bracket
        // marks a change of any character property, fonts and sizes included, even where the style
        // letters stay the same.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString style;
            if (f.fontWeight() >= QFont::DemiBold)
                style += 'b';
            if (f.fontItalic())
                style += 'i';
            if (f.fontUnderline())
                style += 'u';
            line += "[" + it.fragment().text() + (style.isEmpty() ? "" : "|" + style) + "]";
        }
        // An empty paragraph has no fragments and adds an empty string, which keeps list indexes
        // equal to block numbers.
        out.append(line);
    }
    return out;
}

TEST(RtfReader, ReadsLibreOfficeOutput)
{
    QFile f(Fixture("libreoffice-sample.rtf"));
    // ASSERT ends the test here; reading an unopened file would give no bytes and a string of
    // misleading failures below.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TRichDocument doc;
    doc.LoadRtf(f.readAll());
    const QTextDocument* d = doc.Document();

    // The checks below look blocks up by number and take fragments from them, so a wrong count has
    // to stop the test first.
    ASSERT_EQ(d->blockCount(), 6) << Dump(d).toStdString();
    EXPECT_EQ(Runs(d).value(0).toStdString(), "[Plain ][bold|b][ ][italic|i][ ][under|u][ ][both|bi][ end.]");
    const QStringList texts = doc.ParagraphTexts();
    EXPECT_EQ(texts.value(1), "Centred line");
    EXPECT_EQ(texts.value(3), QString::fromUtf8("Justified café naïve – “quoted” € Привет"));
    EXPECT_EQ(texts.value(5), "Second page");

    // Indexed by block number: paragraphs 0 to 3 each show one alignment. The mask drops the
    // vertical bits that Qt keeps in the same flags.
    const Qt::Alignment expected[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d->findBlockByNumber(i).blockFormat().alignment() & Qt::AlignHorizontal_Mask, expected[i]) << i;

    // Runs without a font of their own take the default font (\deff) and RTF's default size.
    const QTextBlock fonts = d->findBlockByNumber(4);
    const QTextCharFormat large = fonts.begin().fragment().charFormat();
    EXPECT_EQ(large.fontFamilies().toStringList().value(0), "Times New Roman");
    EXPECT_EQ(large.fontPointSize(), 18);
    // end() is one past the last fragment, so stepping back gives the last run. This needs a
    // paragraph with at least one run.
    const QTextCharFormat red = (--fonts.end()).fragment().charFormat();
    EXPECT_EQ(red.fontFamilies().toStringList().value(0), "Courier New");
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    const QTextCharFormat plain = d->begin().begin().fragment().charFormat();
    EXPECT_EQ(plain.fontFamilies().toStringList().value(0), "Liberation Serif");
    // RTF counts font sizes in half-points, and its default of 24 makes 12 points.
    EXPECT_EQ(plain.fontPointSize(), 12);

    // A page break is stored on the paragraph that opens the new page, so block 5 has it and block
    // 4, the last on the first page, does not.
    EXPECT_TRUE(d->findBlockByNumber(5).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_FALSE(d->findBlockByNumber(4).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    // Twips, 1440 to the inch: 11906 by 16838 is an A4 sheet, 567 is one centimetre and 1134 is
    // two.
    EXPECT_EQ(doc.PageLayout(), (TPageLayout{11906, 16838, 1134, 567, 567, 567}));
    EXPECT_EQ(doc.PageCount(), 2);
}

TEST(RtfReader, ReadsLibreOfficeLetterPage)
{
    QFile f(Fixture("libreoffice-letter.rtf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TRichDocument doc;
    doc.LoadRtf(f.readAll());
    const QTextDocument* d = doc.Document();

    EXPECT_EQ(doc.PageLayout(), TPageLayout{});
    EXPECT_EQ(doc.ParagraphTexts(), (QStringList{"Indented bold\tafter a tab", "Times italic and blue underlined",
                                                 QString::fromUtf8("Right: Ελληνικά 日本語"), "Centred on page two"}));
    // The tab stays inside the plain run as a character; it does not split the run.
    EXPECT_EQ(Runs(d).value(0), "[Indented ][bold|b][\tafter a tab]");
    EXPECT_EQ(Runs(d).value(1), "[Times italic|i][ and ][blue underlined|u]");
    EXPECT_EQ(doc.ParagraphAt(0), (TParagraphProps{1080, 1440, 720, 240, 120, 0}));

    const QTextBlock second = d->findBlockByNumber(1);
    const QTextCharFormat times = second.begin().fragment().charFormat();
    EXPECT_EQ(times.fontFamilies().toStringList().value(0), "Times New Roman");
    EXPECT_EQ(times.fontPointSize(), 14);
    const QTextCharFormat blue = (--second.end()).fragment().charFormat();
    EXPECT_EQ(blue.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(d->begin().begin().fragment().charFormat().fontFamilies().toStringList().value(0), "Arial");
    EXPECT_EQ(d->begin().begin().fragment().charFormat().fontPointSize(), 10);

    EXPECT_EQ(d->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QTextBlockFormat last = d->findBlockByNumber(3).blockFormat();
    EXPECT_EQ(last.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(last.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(doc.PageCount(), 2);
}

// Hand-written in the shape that small word processors and rich-edit controls produce.
TEST(RtfReader, ReadsRichEditStyleOutput)
{
    // One space after a control word ends the word and is not text. So "\b0  and" gives " and"
    // from its second space, while "\tab one" gives a tab directly followed by "one". The raw line
    // ends after \par add nothing, and the last \par leaves no empty fourth paragraph.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
        "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Hello \\b bold\\b0  and \\i italic\\i0 .\\par\r\n"
        "\\pard\\qc\\f1\\fs28 Centre \\ul under\\ulnone\\par\r\n"
        "\\pard\\li720\\fi-360 Item\\tab one\\par\r\n"
        "}\r\n";
    TRichDocument doc;
    doc.LoadRtf(rtf);
    const QTextDocument* d = doc.Document();
    EXPECT_EQ(Runs(d), (QStringList{"[Hello ][bold|b][ and ][italic|i][.]", "[Centre ][under|u]", "[Item\tone]"}));
    EXPECT_EQ(d->begin().begin().fragment().charFormat().fontFamilies().toStringList().value(0), "Calibri");
    // \fs22 is 22 half-points, so 11 points.
    EXPECT_EQ(d->begin().begin().fragment().charFormat().fontPointSize(), 11);
    EXPECT_EQ(d->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // ParagraphAt takes a character position in the document, not a block number.
    const TParagraphProps item = doc.ParagraphAt(d->findBlockByNumber(2).position());
    EXPECT_EQ(item.LeftIndent, 720);
    // FirstIndent is measured from the same edge as LeftIndent, while \fi is relative to \li: 720
    // - 360 = 360.
    EXPECT_EQ(item.FirstIndent, 360);
    // 200 twips is 13.33 layout units of 15 twips, yet it has to come back as exactly 200.
    EXPECT_EQ(doc.ParagraphAt(0).SpaceAfter, 200);
}

struct TextCase {
    // Becomes part of the test's name, so it must be unique in the table and hold no spaces or
    // punctuation.
    const char* name;
    const char* rtf;
    const char* text; // paragraphs joined by '|'
};

const TextCase kTextCases[] = {
    {"UnknownWordsSkipped", "{\\rtf1 \\foo\\bar12 a\\baz-3 b}", "ab"},
    {"StarredGroupsSkipped", "{\\rtf1 a{\\*\\unknown hidden {nested} text}b}", "ab"},
    {"SkippedDestinations", "{\\rtf1 {\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\header H}x}", "x"},
    {"FieldResultKept", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}} end}", "link end"},
    {"PictureSkipped", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", "ab"},
    {"BinarySkipped", "{\\rtf1 a{\\pict\\bin4 }{\\}}b}", "ab"},
    {"BinaryCountPastTheEnd", "{\\rtf1 x\\bin2147483647 yz}", "x"},
    {"HexEscapes", "{\\rtf1\\ansi caf\\'e9 \\'80\\'93x\\'94}", "caf\u00e9 \u20ac\u201cx\u201d"},
    {"UnicodeWithFallback", "{\\rtf1 \\u1055\\'3f\\u-3913?\\uc2\\u1088 xyz}", "\u041f\uf0b7\u0440z"},
    {"UnicodeNoFallback", "{\\rtf1 \\uc0\\u1055 \\u1088 a}", "\u041f\u0440a"},
    {"FallbackCountEndsWithGroup", "{\\rtf1 {\\uc3\\u1055}abc}", "\u041fabc"},
    {"ControlSymbols", "{\\rtf1 a\\~b\\-c\\_d\\{\\}\\\\}", "a\u00a0bc\u2011d{}\\"},
    {"NamedCharacters", "{\\rtf1 \\lquote x\\rquote  \\ldblquote y\\rdblquote \\emdash\\endash\\bullet}",
     "\u2018x\u2019 \u201cy\u201d\u2014\u2013\u2022"},
    {"LineAndTab", "{\\rtf1 a\\line b\\tab c}", "a\u2028b\tc"},
    {"Paragraphs", "{\\rtf1 one\\par two\\par\\par four}", "one|two||four"},
    {"TrailingParDropped", "{\\rtf1 one\\par two\\par }", "one|two"},
    {"NewlineSymbolIsPar", "{\\rtf1 one\\\ntwo}", "one|two"},
    {"RawNewlinesIgnored", "{\\rtf1 on\r\ne}", "one"},
    {"HiddenTextDropped", "{\\rtf1 a{\\v secret}b\\v c\\v0 d}", "abd"},
    {"TableCellsAsTabs", "{\\rtf1 \\trowd a\\cell b\\cell\\row c}", "a\tb\t|c"},
    {"UnbalancedGroups", "{\\rtf1 a{b{c", "abc"},
    {"ExtraClosingBraces", "{\\rtf1 a}}}b", "ab"},
    {"LongWordAndNumber", "{\\rtf1 \\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa99999999999999999999 x}", "x"},
    {"HugeSizesClamped", "{\\rtf1 \\fs99999999\\li-99999999 x}", "x"},
    {"TruncatedEscape", "{\\rtf1 a\\'e", "a"},
    {"TrailingBackslash", "{\\rtf1 a\\", "a"},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// A suite name apart from RtfReader is required: googletest does not let plain tests and tests
// with a fixture class share one suite.
class RtfReaderText : public testing::TestWithParam<TextCase> {};

TEST_P(RtfReaderText, GivesTheText)
{
    TRichDocument doc;
    doc.LoadRtf(GetParam().rtf);
    // No expected text contains '|' as a character, so each one stands for a paragraph boundary.
    // Both sides become UTF-8 std::string, which googletest prints readably.
    EXPECT_EQ(doc.ParagraphTexts().join('|').toStdString(), QString::fromUtf8(GetParam().text).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Constructs, RtfReaderText, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, TablesReadAfterTextFormatWhatFollowsThem)
{
    // Text formatted before the font and colour tables keeps the default font
    // and colour; the same words after the tables take the tables' entries.
    TRichDocument doc;
    // The colour table opens with an empty entry 0, so \cf1 means the red one. \f1 is defined
    // twice: "b" must keep Courier New after the second table changes the entry, which means that
    // a font is settled when the text is read, not at the end of the file.
    doc.LoadRtf("{\\rtf1\\f1\\cf1 a{\\fonttbl{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}\\f1\\cf1 b"
                "{\\fonttbl{\\f1 Times New Roman;}}\\f1 c}");
    const QTextBlock b = doc.Document()->begin();
    std::vector<QTextCharFormat> formats;
    for (auto it = b.begin(); !it.atEnd(); ++it)
        formats.push_back(it.fragment().charFormat());
    // The vector is indexed without bounds checks below, so the count has to be right before going
    // on.
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].fontFamilies().toStringList().value(0), "Arial");
    // Checks the property itself, because foreground() on a format without one returns a default
    // brush whose colour looks like a real value.
    EXPECT_FALSE(formats[0].hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(formats[1].fontFamilies().toStringList().value(0), "Courier New");
    EXPECT_EQ(formats[1].foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formats[2].fontFamilies().toStringList().value(0), "Times New Roman");
}

TEST(RtfReader, GroupsRestoreFormatting)
{
    TRichDocument doc;
    doc.LoadRtf(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\f0\\fs20 a{\\b\\f1\\fs30 b{\\i c}d}e\\plain f}");
    // An opening brace saves the formatting and its closing brace brings it back: "d" loses the
    // italic of the inner group but keeps bold, and "e" returns to the 10 points set before the
    // outer group. "e" and "f" carry no style letters but stay separate runs, since \plain changes
    // the size from 10 to 12.
    EXPECT_EQ(Runs(doc.Document()), QStringList{"[a][b|b][c|bi][d|b][e][f]"});
    const QTextBlock b = doc.Document()->begin();
    auto it = b.begin();
    EXPECT_EQ(it.fragment().charFormat().fontPointSize(), 10);
    ++it;
    EXPECT_EQ(it.fragment().charFormat().fontFamilies().toStringList().value(0), "Times New Roman");
    EXPECT_EQ(it.fragment().charFormat().fontPointSize(), 15);
    EXPECT_EQ((--b.end()).fragment().charFormat().fontPointSize(), 12); // \plain: back to 12 points
}

TEST(RtfReader, PageBreakForms)
{
    TRichDocument doc;
    // \page in the middle of a paragraph ends it; \pagebb is the paragraph's own property.
    doc.LoadRtf("{\\rtf1 one\\page two\\par\\pard\\pagebb three\\par\\page\\pard four\\par}");
    const QTextDocument* d = doc.Document();
    ASSERT_EQ(doc.ParagraphTexts(), (QStringList{"one", "two", "three", "four"}));
    // The break after "one" lands on "two", and "three" has its own through \pagebb. The last
    // \page comes where a paragraph is still empty, so it marks "four" without leaving an empty
    // paragraph behind, and the \pard after it does not clear the break.
    const bool expected[] = {false, true, true, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bool(d->findBlockByNumber(i).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore),
                  expected[i])
            << i;
    EXPECT_EQ(doc.PageCount(), 4);
}

TEST(RtfReader, DeepNestingIsBounded)
{
    QByteArray rtf = "{\\rtf1 a";
    // "b" sits 100001 groups deep. Closing braces must be counted for dropped groups too, or "c"
    // would not be back at the outermost level and would be lost with "b".
    rtf += QByteArray(100000, '{') + "b" + QByteArray(100000, '}') + "c}";
    TRichDocument doc;
    doc.LoadRtf(rtf);
    // Text nested beyond the limit is dropped, the rest still reads.
    EXPECT_EQ(doc.ParagraphTexts(), QStringList{"ac"});
}

TEST(RtfReader, NonRtfIsPlainText)
{
    TRichDocument doc;
    doc.LoadRtf("first line\r\nsecond \x80 line\n");
    // Without an RTF header the bytes are read as Windows-1252, where 0x80 is the euro sign. \r\n
    // counts as one break, and the final newline leaves an empty last paragraph, unlike a final
    // \par in RTF.
    EXPECT_EQ(doc.ParagraphTexts(), (QStringList{"first line", QString::fromUtf8("second € line"), ""}));
    EXPECT_FALSE(LooksLikeRtf("{\\rt"));
    // Line breaks and spaces ahead of the opening brace are accepted.
    EXPECT_TRUE(LooksLikeRtf("\r\n {\\rtf1}"));
}

TEST(RtfReader, InsaneLayoutFallsBackToDefaults)
{
    TRichDocument doc;
    doc.LoadRtf("{\\rtf1\\paperw10\\paperh15840\\margl9000\\margr9000\\margt100 x}");
    const TPageLayout l = doc.PageLayout();
    // Values are judged separately: a 10 twip wide page falls back to 12240, the usable top margin
    // of 100 stays, and the bottom margin, which the text does not give, is 720. Side margins of
    // 9000 each add up to 18000, more than the page is wide, so they cannot stand if 720 twips of
    // text width are to remain.
    EXPECT_EQ(l.PageWidth, 12240);
    EXPECT_GE(l.TextWidth(), 720);
    EXPECT_EQ(l.MarginTop, 100);
    EXPECT_EQ(l.MarginBottom, 720);
}

} // namespace
