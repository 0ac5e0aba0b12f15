// Tab stops: read from RTF as other writers make it, shown where the file puts them, kept when
// indents change, and written back.
#include "platform/richtext/richdocument.h"
#include "platform/richtext/tests/docdump.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace richtext;

namespace {

QByteArray Fixture(const char* name)
{
    QFile f(QStringLiteral(MORVANE_SOURCE_DIR "/src/platform/richtext/tests/fixtures/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Where the character at offset i of paragraph n starts, in twips from the text area's left edge.
double XOf(TRichDocument& doc, int n, int i)
{
    QTextDocument* d = doc.Document();
    d->documentLayout()->documentSize();
    const QTextBlock b = d->findBlockByNumber(n);
    const QTextLayout* l = b.layout();
    const QTextLine line = l->lineForTextPosition(i);
    return (l->position().x() + line.cursorToX(i)) * kTwipsPerUnit;
}

double XOf(TRichDocument& doc, int n, const QString& text, int extra = 0)
{
    const int i = static_cast<int>(doc.Document()->findBlockByNumber(n).text().indexOf(text));
    EXPECT_GE(i, 0) << text.toStdString();
    return XOf(doc, n, i + extra);
}

// One layout unit is 15 twips: a position is right when it is within one unit.
constexpr double kSlack = kTwipsPerUnit;

TEST(TabStops, LibreOfficeCoverColumnsLineUp)
{
    TRichDocument doc;
    doc.LoadRtf(Fixture("libreoffice-cover.rtf"));
    ASSERT_EQ(doc.Document()->blockCount(), 4) << test::Dump(doc.Document()).toStdString();
    const std::vector<TTabStop> address = {{2160, TTabKind::tkLeft}, {10080, TTabKind::tkRight}};
    const std::vector<TTabStop> figures = {{5040, TTabKind::tkCenter}, {7920, TTabKind::tkDecimal}};
    const int starts[] = {0, 1, 2, 3};
    EXPECT_EQ(doc.TabStopsAt(doc.Document()->findBlockByNumber(starts[0]).position()), address);
    EXPECT_EQ(doc.TabStopsAt(doc.Document()->findBlockByNumber(starts[1]).position()), address);
    EXPECT_EQ(doc.TabStopsAt(doc.Document()->findBlockByNumber(starts[2]).position()), figures);
    EXPECT_EQ(doc.ParagraphAt(doc.Document()->findBlockByNumber(2).position()).LeftIndent, 720);

    // "To:" / "Fax:": the names start at the left stop, the page counts end at the right stop.
    EXPECT_NEAR(XOf(doc, 0, "Jane"), 2160, kSlack);
    EXPECT_NEAR(XOf(doc, 1, "555"), 2160, kSlack);
    EXPECT_NEAR(XOf(doc, 0, "Page 1", 6), 10080, kSlack);
    EXPECT_NEAR(XOf(doc, 1, "3 pages", 7), 10080, kSlack);
    // The figures: centred on the centre stop, decimal points on the decimal stop.
    EXPECT_NEAR((XOf(doc, 2, "Centre") + XOf(doc, 2, "Centre", 6)) / 2, 5040, kSlack);
    EXPECT_NEAR((XOf(doc, 3, "Mid") + XOf(doc, 3, "Mid", 3)) / 2, 5040, kSlack);
    EXPECT_NEAR(XOf(doc, 2, "."), 7920, kSlack);
    EXPECT_NEAR(XOf(doc, 3, "."), 7920, kSlack);

    // Stored and read again, the stops are the file's.
    TRichDocument copy;
    copy.LoadRtf(doc.SaveRtf());
    EXPECT_EQ(test::Dump(copy.Document()).toStdString(), test::Dump(doc.Document()).toStdString());
    const QByteArray rtf = doc.SaveRtf();
    EXPECT_NE(rtf.indexOf("\\tx2160\\tqr\\tx10080"), -1) << rtf.toStdString();
    EXPECT_NE(rtf.indexOf("\\tqc\\tx5040\\tqdec\\tx7920"), -1) << rtf.toStdString();
}

TEST(TabStops, IndentChangesKeepStopsOnThePage)
{
    TRichDocument doc;
    doc.LoadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\tx2880\\tqr\\tx7200 a\\tab b\\tab c\\par"
                "\\pard\\tx2880 d\\tab e\\par}");
    const double before = XOf(doc, 0, "b");
    QTextCursor c(doc.Document());
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    TRichDocument::SetIndents(c, 1440, 720, 0);
    const std::vector<TTabStop> expected = {{2880, TTabKind::tkLeft}, {7200, TTabKind::tkRight}};
    EXPECT_EQ(doc.TabStopsAt(0), expected);
    EXPECT_EQ(doc.TabStopsAt(doc.Document()->lastBlock().position()),
              (std::vector<TTabStop>{{2880, TTabKind::tkLeft}}));
    EXPECT_NEAR(XOf(doc, 0, "b"), before, kSlack);
    EXPECT_NEAR(XOf(doc, 0, "c", 1), 7200, kSlack);
    EXPECT_EQ(doc.ParagraphAt(0), (TParagraphProps{1440, 720, 0, 0, 0, 0}));

    // Setting stops on a selection sets them on each paragraph it touches, as one undo step.
    TRichDocument::SetTabStops(c, {{4320, TTabKind::tkCenter}});
    EXPECT_EQ(doc.TabStopsAt(0), (std::vector<TTabStop>{{4320, TTabKind::tkCenter}}));
    EXPECT_EQ(doc.TabStopsAt(doc.Document()->lastBlock().position()),
              (std::vector<TTabStop>{{4320, TTabKind::tkCenter}}));
    doc.Document()->undo();
    EXPECT_EQ(doc.TabStopsAt(0), expected);
}

TEST(TabStops, HostileStopListsAreBounded)
{
    QByteArray rtf = "{\\rtf1\\ansi\\pard";
    for (int i = 0; i < 1000; ++i)
        rtf += "\\tqdec\\tx" + QByteArray::number(i * 7);
    rtf += "\\tx-500\\tx99999999 x\\par}";
    TRichDocument doc;
    doc.LoadRtf(rtf);
    const std::vector<TTabStop> stops = doc.TabStopsAt(0);
    ASSERT_EQ(stops.size(), static_cast<size_t>(kMaxTabStops));
    EXPECT_EQ(stops.front(), (TTabStop{0, TTabKind::tkDecimal}));
    EXPECT_EQ(doc.ParagraphTexts(), QStringList{"x"});
}

} // namespace
