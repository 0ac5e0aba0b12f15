// RTF we write is read by independent RTF readers: unrtf gives the same text and page breaks;
// LibreOffice, writing it again, keeps the tab stops.
#include "platform/richtext/richdocument.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

namespace {

// Gives the RTF we write to two outside programs and checks what they read in it. Each test saves
// a small document to a temporary folder and runs the program on it as a child process. The unrtf
// test reduces the HTML it gets to plain text page by page, while the LibreOffice test loads the
// rewritten RTF back and compares it with the document it came from. If the program is not
// installed the test is skipped, so a run without failures may have compared nothing.
TEST(RtfPeer, UnrtfReadsOurTextAndPageBreaks)
{
    const QString unrtf = QStandardPaths::findExecutable("unrtf");
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf is not installed";

    TRichDocument doc;
    QTextCursor c(doc.Document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(QString::fromUtf8("Page one: café, “quotes”, € and Привет."));
    c.insertBlock();
    c.insertText("Still page one, ");
    c.insertText("bold", bold);
    c.insertText(QString(QChar::ObjectReplacementCharacter) + "."); // a stray object is not written
    TRichDocument::InsertPageBreak(c, QTextCharFormat());
    c.insertText("Page two {braces} back\\slash");
    TRichDocument::InsertPageBreak(c, QTextCharFormat());
    c.insertText("Page three");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("peer.rtf");
    ASSERT_TRUE(doc.SaveToFile(path.toStdString()));

    QProcess p;
    p.start(unrtf, {"--html", path});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QString html = QString::fromUtf8(p.readAllStandardOutput());
    html = html.mid(html.indexOf("<body>"));

    // unrtf shows a page break as a rule; the text between rules is one page.
    QStringList pages;
    // Going through a fragment drops the tags and decodes the entities, and simplified() turns
    // each run of white space into one space. A paragraph break thus reads as a space, and only
    // the words and page breaks are compared.
    for (const QString& part : html.split("<hr>"))
        pages.append(QTextDocumentFragment::fromHtml(part).toPlainText().simplified());
    ASSERT_EQ(pages.size(), 3) << html.toStdString();
    EXPECT_EQ(
        pages[0].toStdString(),
        QString(QString::fromUtf8("Page one: café, “quotes”, € and Привет. Still page one, bold.")).toStdString());
    EXPECT_EQ(pages[1].toStdString(), QString("Page two {braces} back\\slash").toStdString());
    EXPECT_EQ(pages[2].toStdString(), QString("Page three").toStdString());
}

TEST(RtfPeer, LibreOfficeKeepsTabStops)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";

    TRichDocument doc;
    QTextCursor c(doc.Document());
    c.insertText("To:\tJane Doe\tPage 1");
    TRichDocument::SetTabStops(c, {{2160, TTabKind::tkLeft}, {10080, TTabKind::tkRight}});
    c.insertBlock();
    c.insertText("Item\tCentre\t12.50");
    // With both indents at 720 the first line starts at 720, so Qt's form of the stop at 5040 is
    // 5040 - 720 = 4320. The file must say 5040 again; mixing the two forms would show as a shift
    // of 720.
    TRichDocument::SetIndents(c, 720, 720, 0);
    TRichDocument::SetTabStops(c, {{5040, TTabKind::tkCenter}, {7920, TTabKind::tkDecimal}});

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    ASSERT_TRUE(doc.SaveToFile(dir.filePath("cover.rtf").toStdString()));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path()); // a profile of its own, thrown away with the folder
    p.setProcessEnvironment(env);
    // The result takes the input's file name, so it goes to a folder of its own and doesn't
    // replace the file being read.
    p.start(soffice, {"--headless", "--convert-to", "rtf:Rich Text Format", "--outdir", dir.filePath("out"),
                      dir.filePath("cover.rtf")});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    TRichDocument back;
    ASSERT_TRUE(back.LoadFromFile(dir.filePath("out/cover.rtf").toStdString()));
    // Further paragraphs at the end are allowed, so the second one is found by number below and
    // not as the last block.
    ASSERT_GE(back.Document()->blockCount(), 2);
    EXPECT_EQ(back.ParagraphTexts().mid(0, 2), (QStringList{"To:\tJane Doe\tPage 1", "Item\tCentre\t12.50"}));
    EXPECT_EQ(back.TabStopsAt(0), doc.TabStopsAt(0));
    const int second = back.Document()->findBlockByNumber(1).position();
    EXPECT_EQ(back.TabStopsAt(second), doc.TabStopsAt(doc.Document()->lastBlock().position()));
    EXPECT_EQ(back.ParagraphAt(second).LeftIndent, 720);
}

} // namespace
