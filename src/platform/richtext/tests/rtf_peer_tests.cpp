// RTF we write is read by an independent RTF reader (unrtf) with the same text and page breaks.
#include "platform/richtext/richdocument.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

namespace {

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
    for (const QString& part : html.split("<hr>"))
        pages.append(QTextDocumentFragment::fromHtml(part).toPlainText().simplified());
    ASSERT_EQ(pages.size(), 3) << html.toStdString();
    EXPECT_EQ(pages[0].toStdString(), QString(QString::fromUtf8("Page one: café, “quotes”, € and Привет. Still page one, bold.")).toStdString());
    EXPECT_EQ(pages[1].toStdString(), QString("Page two {braces} back\\slash").toStdString());
    EXPECT_EQ(pages[2].toStdString(), QString("Page three").toStdString());
}

} // namespace
