// The fax editor offscreen: its pages and zoom, the phone-book pick, loading a
// cover template with its placeholders filled, the edits' limits, and a
// composed fax through the fax-file builder, decoded and compared with the
// same page typed without placeholders.

#include "app/windows/covers/tests/coverfixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <fstream>

#include "app/services/faxbuild.h"
#include "app/widgets/fieldlimit.h"
#include "app/windows/covers/coverbr.h"
#include "app/windows/editor/faxedit.h"
#include "app/windows/editor/tools/richeditio.h"
#include "app/windows/covers/covered.h"
#include "app/windows/phonebook/phonebk.h"
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/richtoolbar.h"
#include "testing/image/decoderows.h"
#include "testing/util/toolrunner.h"

namespace {

QAction* MenuItem(QMenu* menu, const char* name)
{
    for (QAction* a : menu->actions())
        if (a->objectName() == name)
            return a;
    // ADD_FAILURE is used because the function returns a value, which gtest's fatal macros do not
    // allow. The test goes on with a null item.
    ADD_FAILURE() << "no menu item " << name;
    return nullptr;
}

// Sends real key events, so each character passes through the edit's own input handling as it
// would from a keyboard; setText would bypass that. The loop steps through UTF-16 units, so a
// character beyond the basic plane arrives as two halves.
void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Gives each test its own editor on top of the cover-table fixture. Tests assign Play to act as
// the user in a modal dialog; it receives the dialog and returns the dialog's result. Shown lists
// the dialogs that were opened.
class FaxEditorTest : public CoverTablesTest {
protected:
    void SetUp() override
    {
        CoverTablesTest::SetUp();
        // The expected dates and times are written in US style, such as "12/19/26" and "9:30:00
        // AM". The editor asks for the default locale when it fills a placeholder, so setting it
        // after the editor is built is early enough.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process, so it is put back for the tests that
        // run afterwards.
        QLocale::setDefault(QLocale::system());
        CoverTablesTest::TearDown();
    }

    // The template table with one template, closed again as the editor expects it.
    void OneTemplate(const std::function<void(TRichDocument&)>& fill)
    {
        ASSERT_TRUE(Tables.OpenCoverDBF());
        AddTemplate("Standard", fill);
        // LoadCoverButtonClick opens the table itself and closes it when finished, so it must not
        // be left open here.
        Tables.CoverTable.Close();
    }

    // The browser picks its current template.
    void PickTheTemplate()
    {
        // The browser is not on screen while Play runs, so isVisible would be false for each
        // button. isVisibleTo asks whether the button would show if the browser did, which is what
        // picking mode changes.
        Play = [](QDialog& d) {
            auto& browser = dynamic_cast<TCoverBrowse&>(d);
            EXPECT_TRUE(browser.Acceptbutton->isVisibleTo(&browser)) << "picking mode";
            EXPECT_FALSE(browser.CloseButton->isVisibleTo(&browser));
            browser.Acceptbutton->click();
            return browser.result();
        };
    }

    // Built from the fixture's Tables, which the base class owns and which therefore outlives the
    // editor.
    TFaxEditor Editor{Tables};
};

TEST_F(FaxEditorTest, StartsOnTheRecipientPageAndEachEditorHasItsOwnZoom)
{
    EXPECT_EQ(Editor.windowTitle(), "Fax Editor");
    Editor.show();
    // Lets the zero-delay timer started by showEvent fire, so FormActivate has run before the
    // checks.
    QApplication::processEvents();
    EXPECT_EQ(Editor.CurrentPage(), "Recipient");
    EXPECT_TRUE(Editor.RecipientButton->isChecked());
    EXPECT_FALSE(Editor.Zoombutton->isVisible());
    EXPECT_TRUE(Editor.OKButton->isDefault());

    Editor.DocumentButton->click();
    EXPECT_EQ(Editor.CurrentPage(), "Fax Document");
    EXPECT_FALSE(Editor.RecipientButton->isChecked()) << "one page button at a time";
    EXPECT_TRUE(Editor.Zoombutton->isVisible());
    EXPECT_EQ(Editor.Zoombutton->text(), "100%");
    // Triggering the action runs the same callback as a choice from the open menu. CurrentEditor
    // is the document here, so the cover has to stay at 100.
    MenuItem(Editor.ZoomMenu, "Zoom80")->trigger();
    EXPECT_EQ(Editor.WPDoc->Zooming(), 80);
    EXPECT_EQ(Editor.Zoombutton->text(), "80%");

    Editor.CoverButton->click();
    EXPECT_EQ(Editor.CurrentPage(), "Cover Sheet");
    EXPECT_EQ(Editor.Zoombutton->text(), "100%");
    // Called directly, because a real popup would wait for input. It moves the tick from the
    // document's 80 to the cover's 100.
    Editor.ZoomMenuPopup();
    EXPECT_TRUE(MenuItem(Editor.ZoomMenu, "Zoom100")->isChecked());
    MenuItem(Editor.ZoomMenu, "Zoom70")->trigger();
    EXPECT_EQ(Editor.WPCover->Zooming(), 70);
    EXPECT_EQ(Editor.WPDoc->Zooming(), 80);
    Editor.DocumentButton->click();
    // Returning to the document must bring back its own 80, not the 70 just given to the cover.
    EXPECT_EQ(Editor.Zoombutton->text(), "80%");
    Editor.RecipientButton->click();
    EXPECT_FALSE(Editor.Zoombutton->isVisible());

    // Both page layouts: US Letter with half-inch margins.
    EXPECT_EQ(Editor.WPDoc->RichDocument().PageLayout(), TPageLayout());
    // A default-constructed TPageLayout equals the Letter layout with half-inch margins that
    // FormShow sets on both editors.
    EXPECT_EQ(Editor.WPCover->RichDocument().PageLayout(), TPageLayout());
    Editor.Helpbutton->click();
    EXPECT_EQ(Ui.HelpContexts, std::vector<int>{1015});
}

TEST_F(FaxEditorTest, ActivationWorksOnceSoAChildDialogDoesNotResetPageAndCarets)
{
    QTextCursor(Editor.WPDoc->Document()).insertText("Body text");
    // Puts the caret in the middle of the text before the first showing, so that the 0 expected
    // below proves the activation moved it.
    Editor.WPDoc->SetSelection(4, 0);
    Editor.show();
    QApplication::processEvents();
    EXPECT_EQ(Editor.WPDoc->SelStart(), 0);
    Editor.DocumentButton->click();
    Editor.WPDoc->SetSelection(6, 0);
    QEvent activate(QEvent::WindowActivate);
    // Stands for the activation that follows when a child dialog closes. Were FormActivate to run
    // its steps again, the page would return to Recipient and the caret to 0.
    QApplication::sendEvent(&Editor, &activate);
    QApplication::processEvents();
    EXPECT_EQ(Editor.CurrentPage(), "Fax Document");
    EXPECT_EQ(Editor.WPDoc->SelStart(), 6);
}

TEST_F(FaxEditorTest, TheToolbarsCarryTheEditorButtonsInOrder)
{
    auto names = [](TRichToolBar* bar) {
        QStringList out;
        // findChildren lists direct children in the order they were added, so the result also
        // checks the order of the buttons. Without a SpellCheckButton, indexOf gives -1 and mid(0)
        // returns the whole list, which fails the comparison.
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            if (!b->objectName().isEmpty())
                out << b->objectName();
        // The window's own come after the toolbar's.
        return out.mid(out.indexOf("SpellCheckButton") + 1);
    };
    EXPECT_EQ(names(Editor.WPToolDoc),
              QStringList({"DocPageBreakButton", "ParagraphSetupButton", "DocWordWrapButton", "DocDefFontbutton"}));
    EXPECT_EQ(names(Editor.WPToolCover),
              QStringList({"CoverDocPageBreakButton", "CoverParagraphSetupbutton", "CoverDocWordWrapButton",
                           "CoverDefFontbutton", "LoadCoverButton"}));
    EXPECT_EQ(Editor.LoadCoverButton->text(), "Load Template");
    EXPECT_EQ(Editor.LoadCoverButton->toolTip(), "Load Cover Sheet from Template");
    EXPECT_EQ(Editor.DocWordWrapButton->toolTip(), "Toggle word wrap on");

    // Each word-wrap button works on its own editor; the default font leaves the text as it is.
    Editor.DocWordWrapButton->click();
    EXPECT_TRUE(Editor.WPDoc->WordWrap());
    EXPECT_FALSE(Editor.WPCover->WordWrap());
    QTextCursor(Editor.WPDoc->Document()).insertText("Kept");
    // The RTF holds text and formatting together, so comparing it before and after shows that
    // choosing a default font changes the setting and not the existing text.
    const QString before = Editor.WPDoc->RichDocument().SaveRtf();
    Ui.FontAnswer = TFontChoice{"Liberation Mono", 16, true, false, false};
    Editor.DocDefFontbutton->click();
    EXPECT_EQ(AppSettings.DefaultFont.Name, "Liberation Mono");
    EXPECT_EQ(Editor.WPDoc->RichDocument().SaveRtf(), before);
}

TEST_F(FaxEditorTest, LoadingATemplateFillsItsPlaceholdersAndHidesTheMarkers)
{
    OneTemplate(FillFiveTags);
    Editor.Recipient->setText("Anna Berg");
    Editor.FaxNumber->setText("+49 30 5550100");
    // This text must be gone after the load, since the template replaces the sheet and is not
    // added to it.
    QTextCursor(Editor.WPCover->Document()).insertText("What was there before");
    PickTheTemplate();
    Editor.LoadCoverButton->click();
    EXPECT_EQ(Shown, std::vector<std::string>{"TCoverBrowse"});
    EXPECT_FALSE(Tables.CoverTable.Active()) << "the table is closed afterwards";
    // An empty subject gives an empty text, not "[SUBJECT]"; a tag of no meaning keeps its text.
    EXPECT_EQ(Placeholders(Editor.WPCover->Document()), (std::vector<TSeenPlaceholder>{{1, "*", "Anna Berg", true},
                                                                                       {2, "*", "+49 30 5550100", true},
                                                                                       {3, "*", "", true},
                                                                                       {4, "*", "12/19/26", true},
                                                                                       {5, "*", "9:30:00 AM", true},
                                                                                       {7, "*", "[OTHER]", true}}));
    // The empty subject leaves "Re: " with nothing after it, and tag 7, which the editor does not
    // know, keeps "[OTHER]".
    EXPECT_EQ(VisibleText(Editor.WPCover->Document()),
              "To: Anna Berg at +49 30 5550100\nRe: \n12/19/26, 9:30:00 AM\nRef [OTHER]");

    // Later edits of the recipient do not reach the sheet.
    Editor.Recipient->setText("Someone Else");
    EXPECT_TRUE(VisibleText(Editor.WPCover->Document()).contains("Anna Berg"));

    // Loading again replaces the whole sheet: only date and time differ, and the new name.
    QTextCursor(Editor.WPCover->Document()).insertText("typed meanwhile ");
    // Moves the test clock, so the second load must show 1/4/27 and turn 14:05:09 into 2:05:09 PM.
    // The Play set earlier is still in place and picks the template again.
    Ui.Time = QDateTime(QDate(2027, 1, 4), QTime(14, 5, 9));
    Editor.LoadCoverButton->click();
    EXPECT_EQ(VisibleText(Editor.WPCover->Document()),
              "To: Someone Else at +49 30 5550100\nRe: \n1/4/27, 2:05:09 PM\nRef [OTHER]");
}

TEST_F(FaxEditorTest, APlaceholdersTextIsCutToAHundredCharacters)
{
    // The edit normally stops at 50 characters, which would hide the placeholder's own limit.
    // Raised to 300, it accepts all 150, and the cut to 100 can come only from
    // WPCoverGetTextToInsert.
    LimitToField(Editor.Subject, 300);
    Editor.Subject->setText(QString(150, 'S'));
    EXPECT_EQ(Editor.WPCoverGetTextToInsert(3, "[SUBJECT]"), QString(100, 'S'));
    // Tags 0 and 6 lie just outside the known range of 1 to 5, so both must give nullopt and leave
    // the placeholder's text alone.
    EXPECT_EQ(Editor.WPCoverGetTextToInsert(0, "[X]"), std::nullopt);
    EXPECT_EQ(Editor.WPCoverGetTextToInsert(6, "[X]"), std::nullopt);
}

TEST_F(FaxEditorTest, PickingFromAnEmptyTemplateListBeepsAndKeepsTheSheet)
{
    QTextCursor(Editor.WPCover->Document()).insertText("My own cover");
    // No template has been added yet, so the click on Acceptbutton has nothing to pick: it beeps,
    // and the result is not mrOk.
    PickTheTemplate();
    Editor.LoadCoverButton->click();
    EXPECT_EQ(Ui.Beeps, 1);
    EXPECT_EQ(VisibleText(Editor.WPCover->Document()), "My own cover");
    // Cancel in the browser leaves the sheet too.
    OneTemplate(FillFiveTags);
    // Now a template exists, so it is the cancelled result alone that keeps the sheet unchanged.
    Play = [](QDialog&) { return int(mrCancel); };
    Editor.LoadCoverButton->click();
    EXPECT_EQ(VisibleText(Editor.WPCover->Document()), "My own cover");
}

TEST_F(FaxEditorTest, ThePhoneBookPickFillsNameAndNumberButNotTheSubject)
{
    Editor.Subject->setText("Offer");
    Play = [](QDialog& d) {
        auto& book = dynamic_cast<TPhoneBook&>(d);
        EXPECT_TRUE(book.OKButton->isVisibleTo(&book));
        EXPECT_FALSE(book.Closebutton->isVisibleTo(&book));
        book.PhoneTable.Append();
        book.PhoneTable.FieldByName("NAME").SetAsString("Brightwater Trading");
        book.PhoneTable.FieldByName("PHONE").SetAsString("0044 20 7946 0958");
        // After Post the new record is the current one, so the click on OK picks it.
        book.PhoneTable.Post();
        book.OKButton->click();
        return book.result();
    };
    Editor.AddressButton->click();
    EXPECT_EQ(Shown, std::vector<std::string>{"TPhoneBook"});
    EXPECT_EQ(Editor.Recipient->text(), "Brightwater Trading");
    EXPECT_EQ(Editor.FaxNumber->text(), "0044 20 7946 0958");
    EXPECT_EQ(Editor.Subject->text(), "Offer");
    // Both texts fit, 19 characters in 35 and 17 in 25, so there must be no message about a cut.
    EXPECT_TRUE(Ui.Messages.empty());

    Play = [](QDialog&) { return int(mrCancel); };
    Editor.Recipient->setText("Kept");
    Editor.AddressButton->click();
    EXPECT_EQ(Editor.Recipient->text(), "Kept");
}

TEST_F(FaxEditorTest, ANameLongerThanTheFaxTableHoldsIsCutWithAWord)
{
    // A phone book made by another program, with wider fields than the fax table's.
    const std::string script = Home.File("make.py");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before the tool runs it.
    std::ofstream(script)
        << "import sys, dbf\n"
           "t = dbf.Table(sys.argv[1], 'NAME C(60); PHONE C(40)', dbf_type='db3', codepage='cp1252')\n"
           "t.open(dbf.READ_WRITE)\n"
           "t.append(('Brightwater Trading and Shipping Company Ltd.', '+44 20 7946 0958 ext. 1234 5678'))\n"
           "t.close()\n";
    // The shell redirection adds Python's error output to run.Output, which the assertion below
    // prints if the script fails.
    const testing_fx::TToolRun run =
        testing_fx::RunTool("/usr/bin/python3 '" + script + "' '" + Home.File("MRVPB.DBF") + "' 2>&1");
    ASSERT_EQ(run.Status, 0) << run.Output;
    Play = [](QDialog& d) {
        auto& book = dynamic_cast<TPhoneBook&>(d);
        // The table already holds one record, so the book opens on it and OK picks it without any
        // typing.
        book.OKButton->click();
        return book.result();
    };
    Editor.AddressButton->click();
    // The name has 45 characters and is cut after 35, in the middle of "Company". The number is
    // cut after 25, in the middle of "1234".
    EXPECT_EQ(Editor.Recipient->text(), "Brightwater Trading and Shipping Co");
    EXPECT_EQ(Editor.FaxNumber->text(), "+44 20 7946 0958 ext. 123");
    // Fatal on purpose: the lines below index the messages and need both of them, one for each
    // field that was cut.
    ASSERT_EQ(Ui.Messages.size(), 2u);
    EXPECT_EQ(Ui.Messages[0].Text,
              "The name \"Brightwater Trading and Shipping Company Ltd.\" is longer than the 35 "
              "characters this fax can hold; it was cut to \"Brightwater Trading and Shipping Co\".");
    EXPECT_TRUE(Ui.Messages[1].Text.startsWith("The fax number \"+44 20 7946 0958 ext. 1234 5678\""));
}

TEST_F(FaxEditorTest, TheEditsTakeTheOpenTablesWidthsAndRefuseWhatItCannotHold)
{
    ASSERT_TRUE(Tables.OpenFaxDBF());
    Editor.LimitToTable(Tables.FaxTable);
    EXPECT_EQ(Editor.Recipient->maxLength(), 35);
    EXPECT_EQ(Editor.FaxNumber->maxLength(), 25);
    EXPECT_EQ(Editor.Subject->maxLength(), 50);
    // The window is shown before the edit is given the focus, because a hidden widget cannot hold
    // it.
    Editor.show();
    Editor.Subject->setFocus();
    // The arrow and the emoji are refused while the u-umlaut and the euro sign pass. The spaces
    // around a refused character remain, hence two spaces before the euro sign and one at the end.
    TypeText(Editor.Subject, QString::fromUtf8("Pr\u00fcfung \u2192 \u20ac5 \U0001F600"));
    EXPECT_EQ(Editor.Subject->text(), QString::fromUtf8("Pr\u00fcfung  \u20ac5 "));
    Tables.FaxTable.Close();
}

// ---- a composed fax, built and decoded ----

TEST_F(FaxEditorTest, AComposedFaxShowsTheFilledPlaceholdersAndNeverAMarker)
{
    // Builds three lines in one 20-point format, each ending in a placeholder. The plain cover
    // further down must repeat the same font, size and line breaks, or the pictures would differ
    // for another reason.
    auto fillTemplate = [](TRichDocument& doc) {
        QTextCursor c(doc.Document());
        QTextCharFormat big;
        big.setFontFamilies({"Liberation Sans"});
        big.setFontPointSize(20);
        c.setCharFormat(big);
        c.insertText("FAX to ");
        TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
        c.insertBlock();
        c.insertText("Number: ");
        TRichDocument::InsertInsertPoint(c, 2, "*", "[FAX#]");
        c.insertBlock();
        c.insertText("Subject: ");
        TRichDocument::InsertInsertPoint(c, 3, "*", "[SUBJECT]");
    };
    OneTemplate(fillTemplate);
    // No kerning pair across a placeholder's edge (as " A" has): text shaped in two runs
    // would lie a few pixels apart from the same text shaped in one.
    Editor.Recipient->setText("Bea Berg");
    Editor.FaxNumber->setText("555 0100");
    Editor.Subject->setText("Quarterly figures");
    PickTheTemplate();
    Editor.LoadCoverButton->click();
    {
        QTextCursor c(Editor.WPDoc->Document());
        c.insertText("Page one of the document");
        // The page break makes the document two pages long. Together with the cover that gives the
        // three pages expected of each built fax.
        TRichDocument::InsertPageBreak(c, QTextCharFormat());
        c.insertText("Page two of the document");
    }

    // The same pages typed without placeholders.
    TRichDocument plainCover;
    {
        QTextCursor c(plainCover.Document());
        QTextCharFormat big;
        big.setFontFamilies({"Liberation Sans"});
        big.setFontPointSize(20);
        c.setCharFormat(big);
        c.insertText("FAX to Bea Berg");
        c.insertBlock();
        c.insertText("Number: 555 0100");
        c.insertBlock();
        c.insertText("Subject: Quarterly figures");
    }

    // Each document as the sent-fax record stores it: RTF.
    auto build = [&](const QByteArray& cover, const QByteArray& doc) {
        // The builder asks for its documents through LoadDocuments, so here they come from memory
        // instead of a fax record. The status and button callbacks are given empty bodies because
        // no window is involved.
        TFaxFileBuilder builder;
        builder.LoadDocuments = [&](TRichDocument& c, TRichDocument& d) {
            c.LoadRtf(cover);
            d.LoadRtf(doc);
        };
        builder.SetStatus = [](const QString&) {};
        builder.EnableButtonBar = [](bool) {};
        const std::string file = builder.CreateFaxFile();
        // One cover page and two document pages. EXPECT is used because the lambda returns a
        // string, which rules out the ASSERT macros.
        EXPECT_EQ(builder.BuiltFaxPages, 3);
        return file;
    };
    const QByteArray doc = Editor.WPDoc->RichDocument().SaveRtf();
    const std::string composed = build(Editor.WPCover->RichDocument().SaveRtf(), doc);
    const std::string direct = build(plainCover.SaveRtf(), doc);
    ASSERT_FALSE(composed.empty());
    ASSERT_FALSE(direct.empty());
    // The two builds must write different files; otherwise the loop would compare a file with
    // itself and pass whatever it held.
    ASSERT_NE(composed, direct);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const testing_fx::TDecodedPage a = testing_fx::DecodeFxiRows(composed, page);
        const testing_fx::TDecodedPage b = testing_fx::DecodeFxiRows(direct, page);
        ASSERT_EQ(a.Result, 0);
        ASSERT_EQ(b.Result, 0);
        EXPECT_EQ(a.BadCodes, 0);
        // Counts the set bits in all rows. Two blank pages would also be equal, so the page must
        // have more than 500 before the comparison means anything.
        size_t ink = 0;
        for (const auto& row : a.Rows)
            for (uint8_t byte : row)
                ink += size_t(__builtin_popcount(byte));
        EXPECT_GT(ink, 500u) << "the page has text";
        // Compares every row bit for bit, so a visible marker or a shifted letter fails the test.
        // EXPECT_TRUE keeps a mismatch from printing all the rows.
        EXPECT_TRUE(a.Rows == b.Rows) << "the page as typed directly";
    }
}

} // namespace

// ---- pictures for the eye ----

namespace {

// Saves pictures of the windows for a person to look at. It checks little by itself and is skipped
// unless the environment variable names a folder.
TEST_F(FaxEditorTest, PicturesOfTheWindowsOnRequest)
{
    const char* dir = std::getenv("MORVANE_EDITOR_SHOT");
    if (!dir)
        GTEST_SKIP() << "set MORVANE_EDITOR_SHOT to a folder to get the pictures";
    const QString d = QString::fromLocal8Bit(dir);
    auto shot = [&](QWidget& w, const char* name) {
        // Handles pending events and then waits 150 ms, so that layout and painting have settled
        // before the window is grabbed. A picture that cannot be saved, for instance because the
        // folder does not exist, fails the check.
        QApplication::processEvents();
        QTest::qWait(150);
        EXPECT_TRUE(w.grab().save(d + "/" + name + ".png"));
    };
    OneTemplate([](TRichDocument& doc) {
        QTextCursor c(doc.Document());
        QTextCharFormat big;
        big.setFontFamilies({"Liberation Sans"});
        big.setFontPointSize(24);
        big.setFontWeight(QFont::Bold);
        c.setCharFormat(big);
        c.insertText("FAX");
        QTextCharFormat normal;
        normal.setFontFamilies({"Liberation Sans"});
        normal.setFontPointSize(12);
        c.insertBlock();
        c.setCharFormat(normal);
        c.insertText("To:\t");
        TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
        c.insertBlock();
        c.insertText("Fax:\t");
        TRichDocument::InsertInsertPoint(c, 2, "*", "[FAX#]");
        c.insertBlock();
        c.insertText("Subject:\t");
        TRichDocument::InsertInsertPoint(c, 3, "*", "[SUBJECT]");
        c.insertBlock();
        c.insertText("Date:\t");
        TRichDocument::InsertInsertPoint(c, 4, "*", "[DATE]");
        c.insertText(" ");
        TRichDocument::InsertInsertPoint(c, 5, "*", "[TIME]");
    });
    // OneTemplate closed the table again, so it is reopened to add two more templates and give the
    // browser a list of three.
    ASSERT_TRUE(Tables.OpenCoverDBF());
    AddTemplate("Letterhead, blue", FillFiveTags);
    AddTemplate("Short note", FillFiveTags);
    Tables.CoverTable.Close();

    Editor.show();
    Editor.Recipient->setText("Brightwater Trading Ltd.");
    Editor.FaxNumber->setText("0044 20 7946 0958");
    Editor.Subject->setText("Offer for the new office furniture");
    shot(Editor, "editor-recipient");

    Play = [&](QDialog& dlg) {
        auto& browser = dynamic_cast<TCoverBrowse&>(dlg);
        // Shown just for the picture and hidden again before the pick, which goes through the same
        // Acceptbutton click as in the other tests.
        browser.show();
        shot(browser, "browser-picking");
        browser.hide();
        browser.CoverDataSource().SetCurrentRow(2);
        browser.Acceptbutton->click();
        return browser.result();
    };
    // Loading works whichever page is shown; the cover page is opened first so that the next
    // picture shows the filled sheet.
    Editor.CoverButton->click();
    Editor.LoadCoverButton->click();
    shot(Editor, "editor-cover");

    Editor.DocumentButton->click();
    QTextCursor(Editor.WPDoc->Document())
        .insertText("Dear Sir or Madam,\n\nplease find our offer for the furniture of your new office below.");
    shot(Editor, "editor-document");
    Editor.resize(900, 560);
    shot(Editor, "editor-document-wide");
    Editor.hide();

    ASSERT_TRUE(Tables.OpenCoverDBF());
    // Without SetPickingMode the browser appears with its managing buttons, the counterpart to the
    // picking picture above.
    TCoverBrowse browser(Tables);
    browser.show();
    shot(browser, "browser-managing");
    TCoverEditor editor;
    editor.show();
    TRichEditIo io(*editor.WPCover);
    // Loads the current template straight into the template editor. No merge follows, so the
    // picture shows the placeholders with their own texts and not with values.
    Tables.LoadRichText(io, Tables.CoverTable.FieldByName("COVER"), Tables.CoverApollo);
    editor.CoverDescription->setText("Letterhead, blue");
    shot(editor, "template-editor");
    Tables.CoverTable.Close();
}

} // namespace
