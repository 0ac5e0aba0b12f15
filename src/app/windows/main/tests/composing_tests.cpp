// Composing faxes from the main window: New, Clone and Edit through the fax
// editor, a cover sheet from a template, and the cover-template browser;
// what is stored is read back by python3-dbf and unrtf, and built into a fax.

#include "app/windows/main/tests/mainfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QToolButton>
#include <QValidator>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <fstream>

#include "app/services/modalresult.h"
#include "app/windows/covers/coverbr.h"
#include "app/windows/editor/faxedit.h"
#include "app/windows/editor/tools/modal.h"
#include "app/windows/editor/tools/richeditio.h"
#include "app/windows/main/recedit.h"
#include "platform/richtext/richdocument.h"
#include "platform/richtext/view/richedit.h"
#include "platform/tables/qt/tablemodel.h"
#include "platform/text/cp1252.h"
#include "testing/util/toolrunner.h"

namespace {

// The table holds cp1252 bytes; converting them lets the tests compare with Unicode text such as
// the euro sign.
QString Field(TTable& t, const char* name)
{
    return QString::fromStdString(Cp1252ToUtf8(t.FieldByName(name).AsString()));
}

// Plays two levels of modal dialogs without a user. Those opened by the main window go to the
// window's Answer; those opened from inside the fax editor go through editcmd's runner to
// InnerPlay, and Inner keeps their class names in order.
class ComposingTest : public MainScreenTest {
protected:
    void SetUp() override
    {
        MainScreenTest::SetUp();
        KnownPort();
        editcmd::SetModalRunner([this](QDialog& d) {
            Inner.push_back(d.metaObject()->className());
            // Without a script an inner dialog counts as cancelled, so a test that expects none
            // does not hang on one.
            return InnerPlay ? InnerPlay(d) : int(mrCancel);
        });
    }
    void TearDown() override
    {
        // The runner captures this fixture, so it has to be taken out before the fixture is gone.
        editcmd::SetModalRunner({});
        MainScreenTest::TearDown();
    }

    // A template whose sheet names the recipient and the subject.
    void AddTemplate(TMainScreen& w)
    {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(w.Tables.OpenCoverDBF());
        TTable& t = w.Tables.CoverTable;
        TRichDocument doc;
        QTextCursor c(doc.Document());
        c.insertText("Fax to ");
        // The insert points stand where the fax's own texts belong. The test that builds a fax
        // expects the recipient here in place of the bracketed name.
        TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
        c.insertBlock();
        c.insertText("Subject: ");
        TRichDocument::InsertInsertPoint(c, 3, "*", "[SUBJECT]");
        TRichDocumentIo io(doc);
        // The fields set between Append() and Post() make up the new record. The table is closed
        // again so that the command under test has to open it itself.
        t.Append();
        t.FieldByName("DESCRIPT").SetAsString("Standard");
        w.Tables.SaveRichText(io, t.FieldByName("COVER"), w.Tables.CoverApollo);
        t.Post();
        t.Close();
    }

    std::vector<std::string> Inner;
    std::function<int(QDialog&)> InnerPlay;
};

TEST_F(ComposingTest, NewFaxWithACoverFromATemplateIsStoredAndBuilt)
{
    TTestMainScreen& w = Open();
    AddTemplate(w);
    // Runs inside the trigger() below, in place of showing the editor. The editor is checked and
    // filled only in here; what was stored is checked after trigger() returns.
    w.Answer = [&](QDialog& d) {
        auto& editor = dynamic_cast<TFaxEditor&>(d);
        EXPECT_TRUE(editor.Recipient->text().isEmpty());
        editor.Recipient->setText("Anna Berg");
        editor.FaxNumber->setText("555 0100");
        editor.Subject->setText("Quarterly figures");
        // Has to be set before the click on LoadCoverButton, because that click runs the browser
        // and returns only when it has been answered.
        InnerPlay = [](QDialog& b) {
            auto& browser = dynamic_cast<TCoverBrowse&>(b);
            // A real click lets the browser set its own result, which is then passed on as if the
            // dialog had been shown.
            browser.Acceptbutton->click();
            return browser.result();
        };
        editor.LoadCoverButton->click();
        QTextCursor c(editor.WPDoc->Document());
        c.insertText("Page one");
        // The break makes two document pages, which with the cover sheet give the three pages
        // expected of the built file.
        TRichDocument::InsertPageBreak(c, QTextCharFormat());
        c.insertText("Page two");
        return int(mrOk);
    };
    w.mnuNew->trigger();
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TFaxEditor"});
    EXPECT_EQ(Inner, std::vector<std::string>{"TCoverBrowse"});
    ASSERT_EQ(w.FaxDataSource->rowCount(), 1);
    TTable& t = w.Tables.FaxTable;
    EXPECT_EQ(Field(t, "RECIPIENT"), "Anna Berg");
    EXPECT_EQ(Field(t, "PHONE"), "555 0100");
    EXPECT_EQ(Field(t, "SUBJECT"), "Quarterly figures");
    EXPECT_TRUE(w.mnuSend->isEnabled());

    // The fax file: one cover page and two document pages.
    const std::string file = w.CreateFaxFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(w.BuiltFaxPages, 3);

    // What another program reads of the record's two memos.
    const QString unrtf = QStandardPaths::findExecutable("unrtf");
    // Skipping leaves the test here, but the checks on the record and the built file have already
    // run.
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf is not installed";
    // Closed first, because another process is about to open the same table file.
    t.Close();
    // The script takes the table's path and a stem for its output files. It strips the padding of
    // the fixed-width fields and encodes the memos back to cp1252, so that the two RTF files hold
    // the bytes stored in the table.
    const std::string script = HomePath("peer.py");
    std::ofstream(script) << "import sys, dbf\n"
                             "t = dbf.Table(sys.argv[1], codepage='cp1252')\n"
                             "t.open(dbf.READ_ONLY)\n"
                             "r = t[0]\n"
                             "print(r['recipient'].rstrip() + '|' + r['subject'].rstrip())\n"
                             "open(sys.argv[2] + '-cover.rtf', 'wb').write(r['rtfcover'].encode('cp1252'))\n"
                             "open(sys.argv[2] + '-doc.rtf', 'wb').write(r['rtfdoc'].encode('cp1252'))\n"
                             "t.close()\n";
    const std::string stem = HomePath("memo");
    // Error output is joined to the normal output so that a Python traceback shows up in the
    // failure message.
    const testing_fx::TToolRun run =
        testing_fx::RunTool("/usr/bin/python3 '" + script + "' '" + HomePath("MRV.DBF") + "' '" + stem + "' 2>&1");
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(QString::fromStdString(run.Output).trimmed(), "Anna Berg|Quarterly figures");
    // Turns an RTF file into one plain text per page: unrtf writes HTML, the part before the body
    // is cut off, and the rest is split at each rule, which stands for a page break. "Page
    // one<hr>Page two" gives two entries. White space is simplified so that layout does not
    // matter.
    auto pages = [&](const std::string& rtf) {
        const testing_fx::TToolRun html =
            testing_fx::RunTool("'" + unrtf.toStdString() + "' --html '" + rtf + "' 2>/dev/null");
        EXPECT_EQ(html.Status, 0);
        QString body = QString::fromStdString(html.Output);
        body = body.mid(body.indexOf("<body>"));
        QStringList out;
        for (const QString& part : body.split("<hr>"))
            out.append(QTextDocumentFragment::fromHtml(part).toPlainText().simplified());
        return out;
    };
    EXPECT_EQ(pages(stem + "-doc.rtf"), QStringList({"Page one", "Page two"}));
    // The markers are hidden text there.
    const QStringList cover = pages(stem + "-cover.rtf");
    // Has to be an ASSERT, since the checks below read cover[0].
    ASSERT_EQ(cover.size(), 1);
    EXPECT_TRUE(cover[0].contains("Fax to ")) << cover[0].toStdString();
    EXPECT_TRUE(cover[0].contains("Anna Berg"));
    EXPECT_TRUE(cover[0].contains("Quarterly figures"));
    EXPECT_FALSE(cover[0].contains("[RECIPIENT]"));
}

TEST_F(ComposingTest, EditStoresIntoTheCurrentRecordAndCancelStoresNothing)
{
    TTestMainScreen& w = Open();
    // A first fax, made through the editor.
    w.Answer = [&](QDialog& d) {
        auto& editor = dynamic_cast<TFaxEditor&>(d);
        editor.Recipient->setText("Anna Berg");
        editor.Subject->setText("Quarterly");
        QTextCursor(editor.WPDoc->Document()).insertText("Figures attached.");
        return int(mrOk);
    };
    w.mnuNew->trigger();
    ASSERT_EQ(w.FaxDataSource->rowCount(), 1);

    // The first checks show that the editor is filled from the record; the changed subject is then
    // dropped by the cancel.
    w.Answer = [&](QDialog& d) {
        auto& editor = dynamic_cast<TFaxEditor&>(d);
        EXPECT_EQ(editor.Recipient->text(), "Anna Berg");
        EXPECT_EQ(editor.Subject->text(), "Quarterly");
        EXPECT_EQ(editor.WPDoc->Document()->toPlainText(), "Figures attached.");
        editor.Subject->setText("Changed");
        return int(mrCancel);
    };
    w.mnuEdit->trigger();
    EXPECT_EQ(Field(w.Tables.FaxTable, "SUBJECT"), "Quarterly");

    w.Answer = [&](QDialog& d) {
        auto& editor = dynamic_cast<TFaxEditor&>(d);
        editor.Subject->setText("Quarterly, corrected");
        return int(mrOk);
    };
    w.mnuEdit->trigger();
    EXPECT_EQ(Field(w.Tables.FaxTable, "SUBJECT"), "Quarterly, corrected");
    // Still one row: accepting an edit rewrites the current record and does not append another.
    EXPECT_EQ(w.FaxDataSource->rowCount(), 1);

    // Clone proposes "[clone]" before the subject, cut to the field.
    w.Answer = [&](QDialog& d) {
        auto& editor = dynamic_cast<TFaxEditor&>(d);
        EXPECT_EQ(editor.Subject->text(), "[clone]Quarterly, corrected");
        EXPECT_EQ(editor.WPDoc->Document()->toPlainText(), "Figures attached.");
        return int(mrCancel);
    };
    w.mnuClone->trigger();
    EXPECT_EQ(w.FaxDataSource->rowCount(), 1) << "cancelled";
    // The mode has to be cleared after a cancel too, or the next New would copy the current fax.
    EXPECT_FALSE(w.CloneMode);
}

TEST_F(ComposingTest, TheCoverSheetsCommandOpensTheBrowserOnTheTemplateTable)
{
    TTestMainScreen& w = Open();
    AddTemplate(w);
    w.Answer = [&](QDialog& d) {
        auto& browser = dynamic_cast<TCoverBrowse&>(d);
        // isVisibleTo() tells whether the button would show along with the browser, so it gives an
        // answer even while the browser itself is not on screen.
        EXPECT_FALSE(browser.Acceptbutton->isVisibleTo(&browser)) << "managing mode";
        EXPECT_TRUE(browser.CloseButton->isVisibleTo(&browser));
        EXPECT_EQ(browser.CoverDataSource().rowCount(), 1);
        return int(mrCancel);
    };
    w.mnuCover->trigger();
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TCoverBrowse"});
    EXPECT_FALSE(w.Tables.CoverTable.Active()) << "closed afterwards";
}

TEST_F(ComposingTest, ReceivedNotesTakeTheFieldsWidthAndRefuseWhatItCannotHold)
{
    TTestMainScreen& w = Open();
    TTable& t = w.Tables.RecTable;
    t.Append();
    t.FieldByName("FROM").SetAsString("+49 30 1234");
    t.FieldByName("FAXFILE").SetAsString("FAX0001.FXI");
    t.Post();
    // The record was written straight to the table, so no command has updated the actions yet, and
    // triggering a disabled action does nothing.
    w.SetButtons();
    // Page 1 is the incoming list, which makes the shared Edit command open the notes of a
    // received fax.
    w.TabSet1->setCurrentIndex(1);
    w.Answer = [&](QDialog& d) {
        auto& notes = dynamic_cast<TEditReceiveNotes&>(d);
        // Ties the dialog's fixed limit to the real width of the table's field; changing one
        // without the other fails here.
        EXPECT_EQ(notes.Notes->maxLength(), t.FieldByName("NOTES").Size());
        notes.Notes->setText(QString::fromUtf8("Invoice \u2713"));
        EXPECT_NE(notes.Notes->validator(), nullptr);
        int pos = 0;
        // The check mark U+2713 has no place in cp1252, so the validator has to refuse it. It is
        // asked directly, and takes both arguments by reference, hence the local variables.
        QString typed = QString::fromUtf8("Invoice \u2713");
        EXPECT_EQ(notes.Notes->validator()->validate(typed, pos), QValidator::Invalid);
        // The euro sign lies outside Latin-1 but is one byte, 0x80, in cp1252, so it must survive
        // the way into the table and back.
        notes.Notes->setText(QString::fromUtf8("Invoice \u20ac 4711"));
        return int(mrOk);
    };
    w.mnuEdit->trigger();
    EXPECT_EQ(Field(t, "NOTES"), QString::fromUtf8("Invoice \u20ac 4711"));
}

} // namespace
