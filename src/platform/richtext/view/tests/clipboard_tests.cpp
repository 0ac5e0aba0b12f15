// The clipboard: our own RTF keeps insert points and formatting through a copy and a paste;
// RTF from LibreOffice pastes with its formatting and tab stops; HTML and plain text are taken
// as a stored document could keep them; a drop inserts where it lands.
#include "platform/richtext/view/clipboard.h"
#include "platform/richtext/view/tests/editfixture.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>

using namespace richtext;
using richtext::test::EditFixture;

namespace {

// A file that fails to open is reported by name, but the test runs on with empty bytes.
QByteArray Fixture(const char* name)
{
    QFile f(QStringLiteral(MORVANE_SOURCE_DIR "/src/platform/richtext/tests/fixtures/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Bold and colour are set only when asked for; otherwise the format lacks the property altogether,
// which differs from carrying a normal weight or black.
QTextCharFormat Chars(double size, bool bold = false, QColor colour = QColor())
{
    QTextCharFormat f;
    f.setFontFamilies({"Arial"});
    f.setFontPointSize(size);
    if (bold)
        f.setFontWeight(QFont::Bold);
    if (colour.isValid())
        f.setForeground(colour);
    return f;
}

using Clipboard = EditFixture;

TEST_F(Clipboard, CopyAndPasteKeepInsertPointsAndFormatting)
{
    QTextCursor c(Doc());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    SetTabStops(centred, {{2160, TTabKind::tkLeft}});
    c.setBlockFormat(centred);
    c.insertText("To:", Chars(12, true));
    c.insertText("\t", Chars(12));
    c.setCharFormat(Chars(12, false, Qt::blue));
    TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
    c.insertBlock(QTextBlockFormat(), Chars(10));
    c.insertText("body", Chars(10));
    // Kept as the yardstick: the pasted paragraphs must dump exactly like these two.
    const QString original = DumpDoc();

    // Everything, paragraph marks included, copied with the keys and pasted at the end.
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(kRtfMime));
    EXPECT_TRUE(data->hasHtml());
    // The plain text leaves the marker out: Texts() would show "*[RECIPIENT]" here. The tag
    // travels in the RTF, as \inspnt1.
    EXPECT_EQ(data->text(), "To:\t[RECIPIENT]\nbody");
    EXPECT_NE(data->data(kRtfMime).indexOf("\\inspnt1"), -1);

    // Ctrl+End drops the selection, and Return opens an empty paragraph for the paste. The two
    // pasted paragraphs therefore land at indexes 2 and 3, making four lines in all.
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Return);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->RichDocument().InsertPointCount(), 2);
    const QStringList lines = DumpDoc().split('\n', Qt::SkipEmptyParts);
    const QStringList first = original.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << DumpDoc().toStdString();
    EXPECT_EQ(lines[2].toStdString(), first[0].toStdString());
    EXPECT_EQ(lines[3].toStdString(), first[1].toStdString());
    // The pasted insert point is one: a merge fills it like the first.
    std::vector<int> tags;
    // The callback runs once for each insert point, so two calls with tag 1 show that the copy
    // kept its tag. The marker stays and just the text behind it is replaced.
    edit->MergeInsertPoints([&](int tag, const QString&) -> std::optional<QString> {
        tags.push_back(tag);
        return QString("Jane");
    });
    EXPECT_EQ(tags, (std::vector<int>{1, 1}));
    EXPECT_EQ(Texts().value(2), "To:\t*Jane");

    // A word cut from one paragraph and pasted into another keeps its bold, not its paragraph.
    edit->SetSelection(PosOf("To:"), 3);
    Key(Qt::Key_X, Qt::ControlModifier);
    // Two characters into "body" lies between "bo" and "dy", where a paste must not split the
    // paragraph.
    edit->SetSelection(PosOf("body") + 2, 0);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Texts().value(1), "boTo:dy");
    EXPECT_NE(DumpDoc().indexOf("[To:|Arial/12 b]"), -1) << DumpDoc().toStdString();
    EXPECT_EQ(edit->RichDocument().ParagraphAt(PosOf("boTo")), TParagraphProps{});
}

TEST_F(Clipboard, LibreOfficeRtfPastesWithItsFormattingAndTabStops)
{
    // The clipboard takes ownership of the data, so it is allocated and not deleted here. It
    // offers both forms; the formatting checked below shows that the RTF wins over the plain text.
    auto* data = new QMimeData;
    data->setData("text/rtf", Fixture("libreoffice-cover.rtf"));
    data->setText("plain fallback");
    QGuiApplication::clipboard()->setMimeData(data);
    // No editor event has happened since the clipboard was filled; the toolbar learns of it from
    // the clipboard's own signal.
    EXPECT_TRUE(bar->PasteAction->isEnabled());
    bar->PasteAction->trigger();

    ASSERT_EQ(Texts().mid(0, 4), (QStringList{"To:\tJane Doe\tPage 1", "Fax:\t555-0100\t3 pages", "Item\tCentre\t12.50",
                                              "Other\tMid\t1234.5"}));
    EXPECT_NE(DumpDoc().indexOf("[To:|Arial/12 b]"), -1) << DumpDoc().toStdString();
    const std::vector<TTabStop> address = {{2160, TTabKind::tkLeft}, {10080, TTabKind::tkRight}};
    EXPECT_EQ(edit->RichDocument().TabStopsAt(0), address);
    EXPECT_EQ(edit->RichDocument().TabStopsAt(PosOf("Fax:")), address);
    EXPECT_EQ(edit->RichDocument().TabStopsAt(PosOf("Item")),
              (std::vector<TTabStop>{{5040, TTabKind::tkCenter}, {7920, TTabKind::tkDecimal}}));
    EXPECT_EQ(edit->RichDocument().ParagraphAt(PosOf("Item")).LeftIndent, 720);
    // The columns line up on the screen: both names start at one x, both counts end at one x.
    EXPECT_NEAR(CharRect(PosOf("Jane")).left(), CharRect(PosOf("555")).left(), 0.5);
    // The offsets pick the last characters, the "1" of "Page 1" and the "s" of "3 pages", because
    // a right tab lines up right edges.
    EXPECT_NEAR(CharRect(PosOf("Page 1") + 5).right(), CharRect(PosOf("3 pages") + 6).right(), 0.5);
    // Offsets 2 and 4 are the decimal points of "12.50" and "1234.5", the place a decimal tab
    // lines up.
    EXPECT_NEAR(CharRect(PosOf("12.50") + 2).left(), CharRect(PosOf("1234.5") + 4).left(), 0.5);
}

TEST_F(Clipboard, LibreOfficeLetterPastesIntoTextAtTheCaret)
{
    Type("Start: ");
    auto* data = new QMimeData;
    data->setData("text/rtf", Fixture("libreoffice-letter.rtf"));
    QGuiApplication::clipboard()->setMimeData(data);
    Key(Qt::Key_V, Qt::ControlModifier);
    const QStringList texts = Texts();
    // This stops the test before the indexing below, which reads as far as the fourth paragraph.
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts[0], "Start: Indented bold\tafter a tab");
    EXPECT_EQ(texts[1], "Times italic and blue underlined");
    const QString dump = DumpDoc();
    EXPECT_NE(dump.indexOf("[bold|Arial/10 b]"), -1) << dump.toStdString();
    EXPECT_NE(dump.indexOf("[Times italic|Times New Roman/14 i]"), -1) << dump.toStdString();
    EXPECT_NE(dump.indexOf("[blue underlined|Arial/10 u #0000ff]"), -1) << dump.toStdString();
    EXPECT_TRUE(Doc()->findBlockByNumber(3).blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    // Pasted into the middle of a paragraph, the first pasted paragraph keeps the target's format.
    EXPECT_EQ(edit->RichDocument().ParagraphAt(0), TParagraphProps{});
    EXPECT_EQ(edit->PageCount(), 2);
    // One paste, one undo.
    Key(Qt::Key_Z, Qt::ControlModifier);
    // The text typed before the paste survives, so the paste is an undo step of its own and does
    // not merge with the typing.
    EXPECT_EQ(Texts(), QStringList{"Start: "});
}

TEST_F(Clipboard, HtmlAndPlainTextPastes)
{
    auto* html = new QMimeData;
    html->setHtml("<p><b>Bold</b> and <span style='color:#ff0000'>red</span></p><table><tr><td>cell</td></tr></table>"
                  "<img src='x.png'>");
    QGuiApplication::clipboard()->setMimeData(html);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Texts().value(0), "Bold and red");
    EXPECT_TRUE(Texts().contains("cell"));
    // In a QTextDocument a table is a child frame of the root frame, so a count of 0 means none
    // was inserted.
    EXPECT_EQ(Doc()->rootFrame()->childFrames().size(), 0); // the table became paragraphs
    EXPECT_NE(DumpDoc().indexOf(" b]"), -1);
    EXPECT_NE(DumpDoc().indexOf("#ff0000"), -1);

    edit->Clear();
    QTextCharFormat f;
    f.setFontPointSize(16);
    // With the document empty this sets what the caret writes next; plain text has no format of
    // its own and must take this one.
    edit->MergeCurrentCharFormat(f);
    auto* plain = new QMimeData;
    // The CR LF pair has to count as one break; two would leave an empty paragraph between the
    // lines.
    plain->setText("line one\r\nline two");
    QGuiApplication::clipboard()->setMimeData(plain);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Texts(), (QStringList{"line one", "line two"}));
    // One run for each line, so the size reaches past the paragraph break.
    EXPECT_EQ(DumpDoc().count("/16]"), 2) << DumpDoc().toStdString();
}

TEST_F(Clipboard, DropInsertsWhereItLands)
{
    Type("left right");
    QMimeData data;
    // No \fs is given, so the RTF default of 24 half-points applies, hence the 12 expected below.
    // The space after "middle" belongs to the text.
    data.setData("text/rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\b middle }}");
    // Position 5 is the "r" of "right". Half its width, scaled from layout units to pixels, moves
    // the point from its centre to its left edge, so the drop falls before it.
    const QPoint at = CharCentre(PosOf("right")) - QPoint(static_cast<int>(CharRect(5).width() * edit->Scale() / 2), 0);
    // The drag has to enter before it can drop, as in a real one. The events just point at the
    // data, so it can live on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(Vp(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(Vp(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Texts(), QStringList{"left middle right"});
    EXPECT_NE(DumpDoc().indexOf("[middle |Arial/12 b]"), -1) << DumpDoc().toStdString();
}

TEST(ClipboardMime, NothingSelectedGivesNothing)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    // The document has text, so the null result comes from the missing selection and not from an
    // empty document.
    c.insertText("x");
    EXPECT_EQ(MimeFromSelection(c), nullptr);
    EXPECT_FALSE(CanInsertMime(nullptr));
    QMimeData empty;
    EXPECT_FALSE(CanInsertMime(&empty));
    EXPECT_FALSE(InsertMime(c, &empty, QTextCharFormat()));
}

} // namespace
