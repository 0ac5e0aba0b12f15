// The cover templates: the template editor's Insert menu and commands, the
// browser's New, Edit, Clone and Delete on the real table, its two modes and
// the refusals on an empty list; what is stored is read back by python3-dbf
// and unrtf.

#include "app/windows/covers/tests/coverfixture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <fstream>

#include "app/windows/covers/coverbr.h"
#include "app/windows/covers/covered.h"
#include "app/widgets/fieldlimit.h"
#include "platform/richtext/view/richedit.h"
#include "platform/tables/qt/tablemodel.h"
#include "testing/util/toolrunner.h"

namespace {

// Searches by object name, which does not depend on the caption or its mnemonic. A name that is
// not found is recorded as a test failure.
QAction* MenuItem(QMenu* menu, const char* name)
{
    for (QAction* a : menu->actions())
        if (a->objectName() == name)
            return a;
    ADD_FAILURE() << "no menu item " << name;
    return nullptr;
}

// Types text as a keyboard would, one key a character (keys QTest has no name for included).
void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0 and the character travels as the event's text, which is what a line
        // edit inserts. That allows characters with no key of their own, such as a check mark.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // sendEvent() delivers at once, so the text is in the widget when the loop ends, without
        // running the event loop.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// ---- the template editor ----

struct InsertCase {
    // The object name that MenuItem looks up, not the caption.
    const char* Item;
    int Tag;
    const char* Text;
};

// Each case gets its own fixture, and so its own folder, table and list of shown dialogs.
class InsertMenuTest : public CoverTablesTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertMenuTest, PutsAPlaceholderAtTheCaretSplittingAWord)
{
    const InsertCase& c = GetParam();
    TCoverEditor editor;
    QTextCursor(editor.WPCover->Document()).insertText("Dearfriend");
    // Puts the caret between "Dear" and "friend" with nothing selected. The first case must then
    // read "Dear[RECIPIENT]friend" and hold exactly one placeholder.
    editor.WPCover->SetSelection(4, 0);
    MenuItem(editor.InsertMenu, c.Item)->trigger();
    EXPECT_EQ(VisibleText(editor.WPCover->Document()), QString("Dear") + c.Text + "friend");
    EXPECT_EQ(Placeholders(editor.WPCover->Document()), (std::vector<TSeenPlaceholder>{{c.Tag, "*", c.Text}}));
}

// Tags and texts are written out here and not taken from kPlaceholders, so a change to that table
// makes these cases fail.
INSTANTIATE_TEST_SUITE_P(AllFive, InsertMenuTest,
                         ::testing::Values(InsertCase{"mnuRecipient1", 1, "[RECIPIENT]"},
                                           InsertCase{"mnuFaxNumber1", 2, "[FAX#]"},
                                           InsertCase{"mnuSubject", 3, "[SUBJECT]"}, InsertCase{"mnuDate", 4, "[DATE]"},
                                           InsertCase{"mnuTime", 5, "[TIME]"}));

TEST_F(CoverTablesTest, ACaptionThatNamesNoPlaceholderInsertsNothing)
{
    TCoverEditor editor;
    QAction other("&Signature");
    // The handler is called directly, since no item of the real menu has a caption outside
    // kPlaceholders.
    editor.MenuItemClick(&other);
    EXPECT_TRUE(editor.WPCover->Document()->isEmpty());
    // The menu's captions as the user sees them, each with its own mnemonic.
    QStringList captions;
    for (QAction* a : editor.InsertMenu->actions())
        captions << a->text();
    EXPECT_EQ(captions, QStringList({"&Recipient", "&Fax Number", "&Subject", "&Date", "&Time"}));
}

TEST_F(CoverTablesTest, TheEditorsCommandsZoomWrapAndPageBreak)
{
    TCoverEditor editor;
    EXPECT_EQ(editor.windowTitle(), "Cover Sheet Template Editor");
    EXPECT_EQ(editor.Zoombutton->text(), "100%");
    MenuItem(editor.ZoomMenu, "Zoom70")->trigger();
    EXPECT_EQ(editor.WPCover->Zooming(), 70);
    EXPECT_EQ(editor.Zoombutton->text(), "70%");
    // The menu is never opened in this test, so the handler that sets the check marks is called by
    // hand.
    editor.ZoomMenuPopup();
    EXPECT_TRUE(MenuItem(editor.ZoomMenu, "Zoom70")->isChecked());
    EXPECT_FALSE(MenuItem(editor.ZoomMenu, "Zoom100")->isChecked());

    // Word wrap: the button is pressed exactly while the editor wraps.
    QToolButton* wrap = editor.CoverDocWordWrapButton;
    EXPECT_EQ(wrap->toolTip(), "Toggle word wrap on");
    // The hint names what the next click will do, so it changes with every click.
    wrap->click();
    EXPECT_TRUE(editor.WPCover->WordWrap());
    EXPECT_TRUE(wrap->isChecked());
    EXPECT_EQ(wrap->toolTip(), "Toggle word wrap off");
    wrap->click();
    EXPECT_FALSE(editor.WPCover->WordWrap());
    EXPECT_FALSE(wrap->isChecked());
    EXPECT_EQ(wrap->toolTip(), "Toggle word wrap on");

    // Page break: No (the default) inserts nothing; Yes starts a new page at the caret.
    QTextCursor(editor.WPCover->Document()).insertText("onetwo");
    // The caret stands between "one" and "two".
    editor.WPCover->SetSelection(3, 0);
    // No answer is queued, so the question takes its default, No, and the text stays one block.
    editor.CoverDocPageBreakButton->click();
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "Add a page break here?");
    EXPECT_EQ(Ui.Messages[0].Caption, "Page Break");
    EXPECT_EQ(Ui.Messages[0].DefaultButton, idNo);
    EXPECT_EQ(editor.WPCover->Document()->blockCount(), 1);
    Ui.Answers.push_back(idYes);
    editor.CoverDocPageBreakButton->click();
    EXPECT_EQ(editor.WPCover->PageCount(), 2);
    // The break takes a block of its own between the two halves, which shows as the empty part in
    // the middle.
    EXPECT_EQ(VisibleText(editor.WPCover->Document()).split('\n').join('|'), "one||two");

    // The paragraph dialog and spell check go through the modal runner.
    editor.CoverParagraphSetupbutton->click();
    // The signal is emitted directly to stand for the sheet's request. Play is empty, so the
    // runner cancels both this dialog and the paragraph dialog, and Shown keeps their order.
    emit editor.WPCover->StartSpellCheck();
    EXPECT_EQ(Shown, (std::vector<std::string>{"TParagraphPropDlg", "TSpellCheckDialog"}));
    editor.HelpButton->click();
    EXPECT_EQ(Ui.HelpContexts, std::vector<int>{1018});
}

TEST_F(CoverTablesTest, ActivationPutsTheCaretAtTheStartOnlyOnce)
{
    TCoverEditor editor;
    QTextCursor(editor.WPCover->Document()).insertText("Dear friend");
    // Starts the caret away from 0, so that the check after showing proves it was moved.
    editor.WPCover->SetSelection(5, 0);
    editor.show();
    // Runs the zero timer that showEvent started, in case the platform sends no activation.
    QApplication::processEvents();
    EXPECT_EQ(editor.WPCover->SelStart(), 0);
    // Letter with half-inch margins, as FormShow sets it, equals a default TPageLayout.
    EXPECT_EQ(editor.WPCover->RichDocument().PageLayout(), TPageLayout());
    // A child dialog closing activates the window again: the caret stays.
    editor.WPCover->SetSelection(7, 0);
    // Stands in for a child dialog closing. The editor has been activated already, so FormActivate
    // returns early and the caret stays at 7.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&editor, &activate);
    QApplication::processEvents();
    EXPECT_EQ(editor.WPCover->SelStart(), 7);
}

TEST_F(CoverTablesTest, TheDescriptionRefusesWhatTheTableCannotHold)
{
    TCoverEditor editor;
    EXPECT_EQ(editor.CoverDescription->maxLength(), 35);
    editor.show();
    editor.CoverDescription->setFocus();
    // CP1252 has the accented letter and the euro sign but not the check mark. The mark is refused
    // by itself, which leaves the spaces from both its sides next to each other.
    TypeText(editor.CoverDescription, QString::fromUtf8("Caf\u00e9 \u2713 \u20ac"));
    EXPECT_EQ(editor.CoverDescription->text(), QString::fromUtf8("Caf\u00e9  \u20ac"));
    auto* v = qobject_cast<const TCp1252Validator*>(editor.CoverDescription->validator());
    ASSERT_NE(v, nullptr);
    // The validator remembers the hint for the character it refused last.
    EXPECT_EQ(v->LastHint(), TCp1252Validator::HintFor(QString::fromUtf8("\u2713")));
    editor.CoverDescription->clear();
    // Of 40 typed characters the first 35 remain.
    QTest::keyClicks(editor.CoverDescription, QString(40, 'x'));
    EXPECT_EQ(editor.CoverDescription->text(), QString(35, 'x'));
}

// ---- the browser ----

TEST_F(CoverTablesTest, NewTemplateKeepsTagMarkerAndTextOfAllFivePlaceholders)
{
    // The scratch folder starts empty, so opening the table also has to create it.
    ASSERT_TRUE(Tables.OpenCoverDBF());
    // Set before the editor is opened, because New applies the default font while it prepares the
    // blank sheet.
    AppSettings.DefaultFont.Name = "Liberation Serif";
    AppSettings.DefaultFont.Size = 14;
    TCoverBrowse browser(Tables);
    // Runs inside the click below, while NewButtonClick waits for the modal result. The checks
    // therefore see the editor just as the browser filled it.
    Play = [&](QDialog& d) {
        auto& editor = dynamic_cast<TCoverEditor&>(d);
        EXPECT_EQ(editor.CoverDescription->text(), "{description}");
        EXPECT_TRUE(editor.WPCover->Document()->isEmpty());
        EXPECT_EQ(editor.WPCover->CurrentCharFormat().fontPointSize(), 14) << "the default font";
        QTextCursor(editor.WPCover->Document()).insertText("Fax for ");
        // Moves the caret behind the 8 characters of "Fax for ". Each insertion must leave the
        // caret after its own text for the five to come out in menu order.
        editor.WPCover->SetSelection(8, 0);
        for (const char* item : {"mnuRecipient1", "mnuFaxNumber1", "mnuSubject", "mnuDate", "mnuTime"})
            MenuItem(editor.InsertMenu, item)->trigger();
        editor.CoverDescription->setText("Standard");
        return int(mrOk);
    };
    // Returns when the editor has been closed and the record stored, so the table can be checked
    // right after it.
    browser.NewButton->click();
    EXPECT_EQ(Shown, std::vector<std::string>{"TCoverEditor"});
    ASSERT_EQ(browser.CoverDataSource().rowCount(), 1);
    EXPECT_EQ(browser.CoverDataSource().index(0, 0).data().toString(), "Standard");
    EXPECT_EQ(Descript(), "Standard");

    // The stored sheet is read into a fresh document, so the comparison covers saving and loading
    // and not just what the editor held.
    TRichDocument back;
    LoadCover(back);
    EXPECT_EQ(Placeholders(back.Document()), (std::vector<TSeenPlaceholder>{{1, "*", "[RECIPIENT]"},
                                                                            {2, "*", "[FAX#]"},
                                                                            {3, "*", "[SUBJECT]"},
                                                                            {4, "*", "[DATE]"},
                                                                            {5, "*", "[TIME]"}}));
    EXPECT_EQ(VisibleText(back.Document()), "Fax for [RECIPIENT][FAX#][SUBJECT][DATE][TIME]");

    // Edit opens it again with its sheet and description; Cancel stores nothing.
    Play = [&](QDialog& d) {
        auto& editor = dynamic_cast<TCoverEditor&>(d);
        EXPECT_EQ(editor.CoverDescription->text(), "Standard");
        EXPECT_EQ(Placeholders(editor.WPCover->Document()).size(), 5u);
        editor.CoverDescription->setText("Changed");
        return int(mrCancel);
    };
    browser.ModifyButton->click();
    // The new text was in the editor's field, but after Cancel the browser never puts the record
    // into edit state.
    EXPECT_EQ(Descript(), "Standard");
    Play = [&](QDialog& d) {
        auto& editor = dynamic_cast<TCoverEditor&>(d);
        editor.CoverDescription->setText("Standard, signed");
        editor.WPCover->SetSelection(0, 0);
        // The selection is empty and at 0, so this inserts before the old text without replacing
        // any of it.
        editor.WPCover->ReplaceSelection("Dear ");
        return int(mrOk);
    };
    browser.ModifyButton->click();
    EXPECT_EQ(Descript(), "Standard, signed");
    LoadCover(back);
    EXPECT_EQ(VisibleText(back.Document()), "Dear Fax for [RECIPIENT][FAX#][SUBJECT][DATE][TIME]");
    // Still one record: Edit changed it in place and did not append.
    EXPECT_EQ(Tables.CoverTable.RecordCount(), 1u);
}

TEST_F(CoverTablesTest, CancelInTheEditorAppendsNothing)
{
    ASSERT_TRUE(Tables.OpenCoverDBF());
    TCoverBrowse browser(Tables);
    // Play is empty, so the runner closes the editor with mrCancel.
    browser.NewButton->click();
    EXPECT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Tables.CoverTable.RecordCount(), 0u);
}

TEST_F(CoverTablesTest, CloneProposesClonePlusTheDescriptionCutToTheField)
{
    ASSERT_TRUE(Tables.OpenCoverDBF());
    const QString longName = "Quarterly report cover, blue logo!"; // 34 characters
    AddTemplate(longName, FillFiveTags);
    TCoverBrowse browser(Tables);
    std::vector<TSeenPlaceholder> original;
    {
        // The expected list comes from a document filled the same way but never stored. It
        // includes tag 7, so a tag outside the Insert menu must survive the copy too.
        TRichDocument doc;
        FillFiveTags(doc);
        original = Placeholders(doc.Document());
    }
    Play = [&](QDialog& d) {
        auto& editor = dynamic_cast<TCoverEditor&>(d);
        // The 7 characters of the prefix and the 34 of the name make 41; cut to 35 they read
        // "[clone]Quarterly report cover, blue".
        EXPECT_EQ(editor.CoverDescription->text(), ("[clone]" + longName).left(35));
        EXPECT_EQ(Placeholders(editor.WPCover->Document()), original) << "the sheet, placeholders included";
        return int(mrOk);
    };
    browser.CloneButton->click();
    EXPECT_EQ(Tables.CoverTable.RecordCount(), 2u);

    // The next New is a new one again, not a copy.
    Play = [&](QDialog& d) {
        auto& editor = dynamic_cast<TCoverEditor&>(d);
        // Shows that the clone flag was used up by the first click.
        EXPECT_EQ(editor.CoverDescription->text(), "{description}");
        EXPECT_TRUE(editor.WPCover->Document()->isEmpty());
        return int(mrCancel);
    };
    browser.NewButton->click();
    EXPECT_EQ(Shown.size(), 2u);
    // Description order ("[" after the capitals).
    EXPECT_EQ(browser.CoverDataSource().index(1, 0).data().toString(), ("[clone]" + longName).left(35));
}

TEST_F(CoverTablesTest, DeleteAsksAndTheLastOneLeavesAListThatOnlyBeeps)
{
    ASSERT_TRUE(Tables.OpenCoverDBF());
    AddTemplate("Standard", FillFiveTags);
    TCoverBrowse browser(Tables);
    // No answer is queued, so this counts as No and the record must remain.
    browser.DeleteButton->click();
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "Delete the current cover template?:\rStandard");
    EXPECT_EQ(Ui.Messages[0].Caption, "Delete");
    EXPECT_EQ(Ui.Messages[0].DefaultButton, idNo);
    EXPECT_EQ(browser.CoverDataSource().rowCount(), 1) << "No keeps it";
    Ui.Answers.push_back(idYes);
    browser.DeleteButton->click();
    // The model leaves deleted records out, so the list is empty at once.
    EXPECT_EQ(browser.CoverDataSource().rowCount(), 0);

    // Forgets the two delete questions, so the check below sees messages from the clicks on the
    // empty list alone.
    Ui.Messages.clear();
    browser.SetPickingMode();
    // The four actions that need a current record; each must beep once and open nothing. New is
    // not among them, since it works on an empty list.
    for (QPushButton* b : {browser.ModifyButton, browser.CloneButton, browser.DeleteButton, browser.Acceptbutton})
        b->click();
    EXPECT_EQ(Ui.Beeps, 4);
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_TRUE(Shown.empty());
    // Accept returned before done(), so the dialog still has its initial result of 0.
    EXPECT_EQ(browser.result(), 0) << "an empty pick returns nothing";
}

TEST_F(CoverTablesTest, ManagingModeHasCloseAndPickingModeAcceptAndCancel)
{
    ASSERT_TRUE(Tables.OpenCoverDBF());
    AddTemplate("Standard", FillFiveTags);
    {
        TCoverBrowse browser(Tables);
        EXPECT_EQ(browser.windowTitle(), "Cover Sheet Template Browser");
        // isVisible() is true for a button only once its window is shown, and the default button
        // is chosen in showEvent, so the checks have to come after this.
        browser.show();
        EXPECT_TRUE(browser.CloseButton->isVisible());
        EXPECT_FALSE(browser.Acceptbutton->isVisible());
        EXPECT_FALSE(browser.CancelButton->isVisible());
        EXPECT_TRUE(browser.CloseButton->isDefault());
        browser.HelpButton->click();
        EXPECT_EQ(Ui.HelpContexts, std::vector<int>{1017});
        browser.CloseButton->click();
        EXPECT_EQ(browser.result(), mrCancel);
    }
    {
        // A second browser over the same table: the first one is gone, and the table has stayed
        // open, since opening and closing it is the caller's task.
        TCoverBrowse browser(Tables);
        browser.SetPickingMode();
        browser.show();
        EXPECT_FALSE(browser.CloseButton->isVisible());
        EXPECT_TRUE(browser.Acceptbutton->isVisible());
        EXPECT_TRUE(browser.Acceptbutton->isDefault());
        // Escape reaches the overridden reject(), which must give the same result as the Cancel
        // button.
        QTest::keyClick(&browser, Qt::Key_Escape);
        EXPECT_EQ(browser.result(), mrCancel);
        // Closing merely hid the dialog, so the same browser can be shown again, still in picking
        // mode.
        browser.show();
        browser.Acceptbutton->click();
        EXPECT_EQ(browser.result(), mrOk);
        EXPECT_EQ(Descript(), "Standard") << "the pick is the table's current record";
    }
}

// ---- what another program sees of the table ----

TEST_F(CoverTablesTest, PeersReadTheStoredTemplate)
{
    const QString unrtf = QStandardPaths::findExecutable("unrtf");
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf is not installed";
    ASSERT_TRUE(Tables.OpenCoverDBF());
    AddTemplate(QString::fromUtf8("Caf\u00e9 \u20ac"), [](TRichDocument& doc) {
        FillFiveTags(doc);
        QTextCursor c(doc.Document());
        // A new cursor starts at the beginning of the document; the break and the second page
        // belong after the placeholders.
        c.movePosition(QTextCursor::End);
        TRichDocument::InsertPageBreak(c, QTextCharFormat());
        c.insertText("Second page");
    });
    // Closes the table before another process reads its file.
    Tables.CoverTable.Close();

    const std::string script = Home.File("peer.py");
    // Prints the description without the trailing spaces that pad a character field, and writes
    // the sheet's memo as bytes to the second path for unrtf to read.
    std::ofstream(script) << "import sys, dbf\n"
                             "t = dbf.Table(sys.argv[1], codepage='cp1252')\n"
                             "t.open(dbf.READ_ONLY)\n"
                             "r = t[0]\n"
                             "print(r['descript'].rstrip())\n"
                             "open(sys.argv[2], 'wb').write(r['cover'].encode('cp1252'))\n"
                             "t.close()\n";
    const std::string rtf = Home.File("memo.rtf");
    // Error output is merged in, so a Python traceback appears in the failure message of the next
    // check.
    const testing_fx::TToolRun run =
        testing_fx::RunTool("/usr/bin/python3 '" + script + "' '" + Home.File("MRVCOV.DBF") + "' '" + rtf + "' 2>&1");
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(QString::fromUtf8(run.Output.c_str()).trimmed(), QString::fromUtf8("Caf\u00e9 \u20ac"));

    // Here error output is thrown away, because it would mix with the HTML that is taken apart
    // below.
    const testing_fx::TToolRun html =
        testing_fx::RunTool("'" + unrtf.toStdString() + "' --html '" + rtf + "' 2>/dev/null");
    ASSERT_EQ(html.Status, 0);
    QString body = QString::fromUtf8(html.Output.c_str());
    // Drops the head of the HTML, whose text would otherwise be counted as part of the first page.
    body = body.mid(body.indexOf("<body>"));
    QStringList pages;
    // The page break comes out of unrtf as a rule, so splitting there gives one part a page.
    // simplified() turns the paragraph breaks into single spaces.
    for (const QString& part : body.split("<hr>"))
        pages.append(QTextDocumentFragment::fromHtml(part).toPlainText().simplified());
    ASSERT_EQ(pages.size(), 2) << body.toStdString();
    // Other programs show each marker as a visible asterisk before the bracketed text, which
    // VisibleText leaves out in the tests above.
    EXPECT_EQ(pages[0], "To: *[RECIPIENT] at *[FAX#] Re: *[SUBJECT] *[DATE], *[TIME] Ref *[OTHER]");
    EXPECT_EQ(pages[1], "Second page");
}

TEST_F(CoverTablesTest, ATableMadeElsewhereWithANarrowerDescriptionLimitsTheEdit)
{
    const std::string script = Home.File("make.py");
    // Makes a table whose DESCRIPT holds 12 characters where the program's own has 35.
    std::ofstream(script) << "import sys, dbf\n"
                             "t = dbf.Table(sys.argv[1], 'DESCRIPT C(12); COVER M', dbf_type='fp', codepage='cp1252')\n"
                             "t.open(dbf.READ_WRITE)\n"
                             "t.append(('Short one', ''))\n"
                             "t.close()\n";
    const testing_fx::TToolRun run =
        testing_fx::RunTool("/usr/bin/python3 '" + script + "' '" + Home.File("MRVCOV.DBF") + "' 2>&1");
    ASSERT_EQ(run.Status, 0) << run.Output;
    ASSERT_TRUE(Tables.OpenCoverDBF());
    TCoverBrowse browser(Tables);
    Play = [&](QDialog& d) {
        auto& editor = dynamic_cast<TCoverEditor&>(d);
        EXPECT_EQ(editor.CoverDescription->maxLength(), 12);
        // "[clone]" and "Short one" make 16 characters; the field's 12 leave room for "Short"
        // alone.
        EXPECT_EQ(editor.CoverDescription->text(), "[clone]Short");
        return int(mrOk);
    };
    browser.CloneButton->click();
    ASSERT_EQ(Shown.size(), 1u);
    // The copy was posted, so the shortened description was accepted by the narrower table.
    EXPECT_EQ(Tables.CoverTable.RecordCount(), 2u);
}

} // namespace
