// The document model: insert points and their merge, paragraph properties, page breaks, the blank
// test's view of the text and the pages.
#include "platform/richtext/richdocument.h"
#include "platform/richtext/tests/docdump.h"

#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace richtext;

namespace {

// Checks the document model through its own calls: each test builds a document with a cursor or
// from RTF, changes it, and compares paragraph texts, dumps, saved RTF or layout values.
// MakeTemplate and Fill work as a pair for the insert point tests, the first laying out six tagged
// fields and the second answering for tags 1 to 5. S makes a dump a std::string, which gtest
// prints readably when a comparison fails.
std::string S(const QString& s)
{
    return s.toStdString();
}

// A cover template: text around the five placeholders and one with a tag of its own.
void MakeTemplate(TRichDocument& doc)
{
    QTextCursor c(doc.Document());
    c.insertText("To: ");
    TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
    c.insertText(" Fax: ");
    TRichDocument::InsertInsertPoint(c, 2, "*", "[FAX#]");
    c.insertBlock();
    c.insertText("Re: ");
    TRichDocument::InsertInsertPoint(c, 3, "*", "[SUBJECT]");
    c.insertBlock();
    // Tag 7 stands between 3 and 4 in the text, so a merge that went by tag instead of by position
    // would give another list of calls.
    TRichDocument::InsertInsertPoint(c, 7, "*", "[OTHER]");
    c.insertText(" on ");
    TRichDocument::InsertInsertPoint(c, 4, "*", "[DATE]");
    c.insertText(" at ");
    TRichDocument::InsertInsertPoint(c, 5, "*", "[TIME]");
}

// The merge's callback: a returned text, even an empty one, replaces the field's text, and nullopt
// leaves the field as it is, so tag 7 still reads "[OTHER]" afterwards.
std::optional<QString> Fill(int tag, const QString&)
{
    switch (tag) {
    case 1: return QString("Jane Doe");
    case 2: return QString("555-0100");
    case 3: return QString(""); // an empty field gives an empty text, not the bracketed one
    case 4: return QString("12/19/2026");
    case 5: return QString("03:04:05");
    default: return std::nullopt;
    }
}

TEST(InsertPoints, MergeCallsOncePerPointInDocumentOrder)
{
    TRichDocument doc;
    MakeTemplate(doc);
    std::vector<std::pair<int, QString>> calls;
    doc.MergeInsertPoints([&](int tag, const QString& present) {
        calls.emplace_back(tag, present);
        return Fill(tag, present);
    });
    const std::vector<std::pair<int, QString>> expected = {{1, "[RECIPIENT]"}, {2, "[FAX#]"}, {3, "[SUBJECT]"},
                                                           {7, "[OTHER]"},     {4, "[DATE]"}, {5, "[TIME]"}};
    EXPECT_EQ(calls, expected);
    // The markers are not hidden here, so each "*" stays in front of its new text. "Re: *" is the
    // subject field with its text emptied and its marker left.
    EXPECT_EQ(doc.ParagraphTexts(),
              (QStringList{"To: *Jane Doe Fax: *555-0100", "Re: *", "*[OTHER] on *12/19/2026 at *03:04:05"}));
    EXPECT_EQ(doc.InsertPointCount(), 6);
}

TEST(InsertPoints, MergedTextStaysAnInsertPoint)
{
    TRichDocument doc;
    MakeTemplate(doc);
    doc.MergeInsertPoints(Fill);
    // Must come before SaveRtf: the hidden state is stored with the markers, which is why the
    // texts compared at the end have no "*".
    doc.SetInsertPointMarkersHidden(true);

    // Through storage and back, and merged again: every field, the emptied one too, is replaced.
    TRichDocument stored;
    stored.LoadRtf(doc.SaveRtf());
    EXPECT_EQ(stored.InsertPointCount(), 6);
    std::vector<QString> present;
    stored.MergeInsertPoints([&](int tag, const QString& p) -> std::optional<QString> {
        present.push_back(p);
        if (tag == 7)
            return std::nullopt;
        return QString("#%1").arg(tag);
    });
    // The emptied subject comes back as an empty present text, so its point was stored and is
    // still offered to the callback.
    EXPECT_EQ(present, (std::vector<QString>{"Jane Doe", "555-0100", "", "[OTHER]", "12/19/2026", "03:04:05"}));
    EXPECT_EQ(stored.ParagraphTexts(), (QStringList{"To: #1 Fax: #2", "Re: #3", "[OTHER] on #4 at #5"}));
}

TEST(InsertPoints, ReplacementKeepsTheAutomaticTextsFormat)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    QTextCharFormat big;
    big.setFontFamilies({"Times New Roman"});
    big.setFontPointSize(16);
    big.setFontWeight(QFont::Bold);
    // The insert point takes the cursor's character format for both its marker and its text, so
    // this has to be set first.
    c.setCharFormat(big);
    TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
    c.insertText(" after");
    doc.MergeInsertPoints([](int, const QString&) { return QString("Jane"); });
    // Only "Jane" is marked auto. The new text keeps the 16-point bold of the one it replaces, and
    // " after" stays ordinary text that a later merge won't touch.
    EXPECT_EQ(S(richtext::test::Dump(doc.Document())),
              "L li0 ri0 fi0 sb0 sa0 : <1 * Times New Roman/16 b> [Jane|Times New Roman/16 b auto]"
              " [ after|Times New Roman/16 b]\n");
}

TEST(InsertPoints, HiddenMarkersTakeNoTextAndShowAgain)
{
    TRichDocument doc;
    MakeTemplate(doc);
    doc.SetInsertPointMarkersHidden(true);
    EXPECT_EQ(doc.ParagraphTexts().value(0), "To: [RECIPIENT] Fax: [FAX#]");
    EXPECT_NE(doc.SaveRtf().indexOf("\\v\\inspnt2 *}"), -1);
    doc.SetInsertPointMarkersHidden(false);
    EXPECT_EQ(doc.ParagraphTexts().value(0), "To: *[RECIPIENT] Fax: *[FAX#]");
    // Looks for the bare prefix, so it also fails on any other control word that begins with \v.
    EXPECT_EQ(doc.SaveRtf().indexOf("\\v"), -1);
}

TEST(InsertPoints, InsertingInsideAWordSplitsIt)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    c.insertText("wordword");
    // Position 4 is between the two halves of "wordword". The insertion leaves the cursor behind
    // the field, which is where the "!" below goes.
    c.setPosition(4);
    TRichDocument::InsertInsertPoint(c, 3, "*", "[SUBJECT]");
    EXPECT_EQ(doc.ParagraphTexts(), QStringList{"word*[SUBJECT]word"});
    c.insertText("!"); // typing after the field is plain text again
    doc.MergeInsertPoints([](int, const QString&) { return QString("S"); });
    EXPECT_EQ(doc.ParagraphTexts(), QStringList{"word*S!word"});
}

TEST(Paragraphs, IndentsAreAbsoluteOutsideAndRelativeInQt)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    c.insertText("one");
    c.insertBlock();
    c.insertText("two");
    c.insertBlock();
    c.insertText("three");
    c.setPosition(0);
    // "one" takes positions 0 to 2 and its break 3, so "two" starts at 4 and position 5 is after
    // its "t". "three" starts at 8 and lies outside the selection. A paragraph that is only partly
    // selected is still changed as a whole.
    c.setPosition(5, QTextCursor::KeepAnchor); // "one" and part of "two"
    TRichDocument::SetIndents(c, 720, 1440, 360);
    TRichDocument::SetSpacing(c, 240, 120, 480);

    const TParagraphProps expected{720, 1440, 360, 240, 120, 480};
    EXPECT_EQ(doc.ParagraphAt(0), expected);
    EXPECT_EQ(doc.ParagraphAt(5), expected);
    EXPECT_EQ(doc.ParagraphAt(9), TParagraphProps{});
    // The first line's indent of 720 and the left indent of 1440 are both measured from the text
    // area, while Qt wants the first line relative to the left indent: 720 - 1440 = -720, a
    // hanging indent. RTF has the same relative form, hence \fi-720 below.
    EXPECT_DOUBLE_EQ(doc.Document()->begin().blockFormat().textIndent(), TwipsToUnits(-720));
    EXPECT_NE(doc.SaveRtf().indexOf("\\pard\\ql\\li1440\\ri360\\fi-720\\sb240\\sa120\\sl480"), -1);

    // Moving without KeepAnchor drops the selection, so only the first paragraph goes back to
    // single spacing and the second keeps its 480.
    c.setPosition(0);
    TRichDocument::SetSpacing(c, 0, 0, 0); // 0: single spacing again
    EXPECT_EQ(doc.ParagraphAt(0).LineHeight, 0);
    EXPECT_EQ(doc.ParagraphAt(5).LineHeight, 480);
}

TEST(Paragraphs, PageBreakIsAnEmptyParagraphAtTheCaret)
{
    TRichDocument doc;
    QTextCursor c(doc.Document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    c.insertText("ABCD");
    c.setPosition(2);
    QTextCharFormat at;
    at.setFontFamilies({"Arial"});
    at.setFontPointSize(14);
    TRichDocument::InsertPageBreak(c, at);
    EXPECT_EQ(doc.ParagraphTexts(), (QStringList{"AB", "", "CD"}));
    const QTextBlock empty = doc.Document()->findBlockByNumber(1);
    // The break paragraph starts from a plain format and does not take over the centring of the
    // paragraph it splits; "CD" behind it does keep it.
    EXPECT_EQ(S(richtext::test::DumpBlock(empty.blockFormat())), "L li0 ri0 fi0 sb0 sa0 pagebreak");
    EXPECT_EQ(empty.charFormat().fontPointSize(), 14);
    EXPECT_EQ(doc.Document()->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // The cursor ends up behind the break, so what is typed next goes on the new page.
    EXPECT_EQ(c.block().text(), "CD");
    EXPECT_EQ(doc.PageCount(), 2);
}

TEST(BlankTest, EmptyLengthAndParagraphTexts)
{
    TRichDocument doc;
    EXPECT_TRUE(doc.IsEmpty());
    EXPECT_EQ(doc.TextLength(), 0);
    // A document has at least one paragraph, so even an empty one gives a list with one empty
    // string.
    EXPECT_EQ(doc.ParagraphTexts(), QStringList{""});

    QTextCursor c(doc.Document());
    c.insertText("  ");
    c.insertBlock();
    c.insertBlock();
    c.insertText("\tx");
    EXPECT_FALSE(doc.IsEmpty());
    EXPECT_EQ(doc.TextLength(), 2 + 1 + 1 + 2); // each paragraph break counts one
    EXPECT_EQ(doc.ParagraphTexts(), (QStringList{"  ", "", "\tx"}));

    doc.Clear();
    EXPECT_TRUE(doc.IsEmpty());
    c = QTextCursor(doc.Document());
    c.insertBlock();
    EXPECT_FALSE(doc.IsEmpty()); // two empty paragraphs are not "no characters"
    EXPECT_EQ(doc.TextLength(), 1);
}

TEST(PageLayout, SetLeavesUnchangedValuesAndLaysOutAgain)
{
    TRichDocument doc;
    EXPECT_EQ(doc.PageLayout(), TPageLayout{});
    // -1000 stands for "leave this value", so only the first and last margins change here.
    doc.SetPageLayout(-1000, -1000, 1440, -1000, -1000, 2880);
    EXPECT_EQ(doc.PageLayout(), (TPageLayout{12240, 15840, 1440, 720, 720, 2880}));
    // Qt's page is the text area, not the paper: 12240 - 1440 - 720 = 10080 twips wide and 15840 -
    // 720 - 2880 = 12240 high.
    EXPECT_DOUBLE_EQ(doc.Document()->pageSize().width(), TwipsToUnits(12240 - 1440 - 720));
    EXPECT_DOUBLE_EQ(doc.Document()->pageSize().height(), TwipsToUnits(15840 - 720 - 2880));
    doc.LoadRtf("{\\rtf1 x}"); // a document without a layout gets the default page
    EXPECT_EQ(doc.PageLayout(), TPageLayout{});
}

TEST(PageLayout, EachLoadStartsFromTheDefaultTabDistance)
{
    TRichDocument doc;
    const double standard = doc.Document()->defaultTextOption().tabStopDistance();
    EXPECT_DOUBLE_EQ(standard, TwipsToUnits(720));
    doc.LoadRtf("{\\rtf1\\deftab1440 x}");
    EXPECT_DOUBLE_EQ(doc.Document()->defaultTextOption().tabStopDistance(), TwipsToUnits(1440));
    // One text with an RTF header and one without, since both kinds of load have to put the
    // distance back.
    for (const char* next : {"{\\rtf1 y}", "plain text"}) {
        // Loaded anew on each turn: the first turn's second load has already reset the distance,
        // so without this the plain text would be tested against a document that had nothing to
        // reset.
        doc.LoadRtf("{\\rtf1\\deftab1440 x}");
        doc.LoadRtf(next);
        EXPECT_DOUBLE_EQ(doc.Document()->defaultTextOption().tabStopDistance(), standard) << next;
    }
}

TEST(PageLayout, LoadingLeavesNothingToUndo)
{
    TRichDocument doc;
    doc.LoadRtf("{\\rtf1 loaded\\par}");
    EXPECT_FALSE(doc.Document()->isUndoAvailable());
    EXPECT_FALSE(doc.Document()->isModified());
    QTextCursor c(doc.Document());
    c.insertText("typed ");
    EXPECT_TRUE(doc.Document()->isUndoAvailable());
    doc.Document()->undo();
    // One undo takes back the typing and not the load. The closing \par ends "loaded" without
    // adding an empty paragraph after it.
    EXPECT_EQ(doc.ParagraphTexts(), QStringList{"loaded"});
}

TEST(PageLayout, FilesInAndOut)
{
    TRichDocument doc;
    QTextCursor(doc.Document()).insertText("kept");
    const std::string path = testing::TempDir() + "richtext-file-test.rtf";
    ASSERT_TRUE(doc.SaveToFile(path));
    TRichDocument back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.ParagraphTexts(), QStringList{"kept"});
    EXPECT_FALSE(back.LoadFromFile(path + ".missing"));
    // A load that fails leaves the present contents in place.
    EXPECT_EQ(back.ParagraphTexts(), QStringList{"kept"});
    EXPECT_FALSE(doc.SaveToFile("/nonexistent-folder/x.rtf"));
    std::remove(path.c_str());
}

} // namespace
