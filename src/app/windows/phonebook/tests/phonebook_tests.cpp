// The phone-book browser and its entry dialog: the windows' texts, the button
// states, New/Edit/Delete on the table, picking an entry, and the table as
// another xBase reader sees it afterwards.

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/services/faxtables.h"
#include "app/services/modalresult.h"
#include "app/windows/phonebook/phonebe.h"
#include "app/windows/phonebook/phonebk.h"
#include "platform/tables/tests/tabletestutil.h"
#include "testing/ui/fakeui.h"

namespace {

// Runs fn on the next modal window once its loop runs; fn must end it.
void WhenModal(std::function<void(TPhoneBookEditor&)> fn)
{
    // The zero timer fires once an event loop runs, which is the one inside the editor's exec().
    // WhenModal must therefore be called before the click that opens the editor. If fn left the
    // dialog open, exec() would not return and the test would hang.
    QTimer::singleShot(0, [fn] {
        auto* w = qobject_cast<TPhoneBookEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr) << "no entry dialog open";
        fn(*w);
    });
}

// Sets the texts whole. setText does not go through key handling, so the tests about what may be
// typed send key clicks instead.
void Type(TPhoneBookEditor& e, const QString& name, const QString& number)
{
    e.Name->setText(name);
    e.Number->setText(number);
}

// Gives each test a browser over a new, empty phone book in a scratch folder, with the user
// interface services faked. The window is not shown unless a test does so.
class PhoneBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tables.Folder = Dir.Dir;
        Book = std::make_unique<TPhoneBook>();
        ASSERT_TRUE(Tables.OpenPhoneDBF(Book->PhoneTable, Book->PhoneApollo));
        // Called by hand because an unshown window gets no activation event to set its buttons.
        Book->FormActivate();
    }

    // Goes through the real editor and its Accept button, so the field limits, the append and the
    // button update are all exercised.
    void Add(const QString& name, const QString& number)
    {
        WhenModal([=](TPhoneBookEditor& e) {
            Type(e, name, number);
            e.OKButton->click();
        });
        Book->AddbuttonClick();
    }

    // The grid's rows as "name|number".
    QStringList Rows()
    {
        QStringList out;
        TTableModel& m = Book->PhoneDataSource();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, 0).data().toString() + "|" + m.index(r, 1).data().toString();
        return out;
    }

    // Changing the grid's current row moves the table's current record too, through the browser's
    // signal connection. Edit, Delete and Accept then act on that record.
    void SelectRow(int row) { Book->PhoneGrid->setCurrentIndex(Book->PhoneDataSource().index(row, 0)); }

    // Edit, Delete, Accept.
    std::vector<bool> Enabled()
    {
        // The third value means something only after Picking(), since SetButtons leaves a hidden
        // Accept button alone.
        return {Book->Modifybutton->isEnabled(), Book->Deletebutton->isEnabled(), Book->OKButton->isEnabled()};
    }

    // Makes the same switch a caller makes for picking mode. It does not refresh the enabled
    // states; that waits for the next FormActivate, New or Delete.
    void Picking()
    {
        Book->Closebutton->hide();
        Book->OKButton->show();
        Book->Cancelbutton->show();
    }

    // Members are destroyed in reverse order, so Book goes first, while the services, the tables
    // and the folder it uses still exist.
    TScratchDir Dir;
    TFakeUi Ui;
    TFaxTables Tables;
    std::unique_ptr<TPhoneBook> Book;
};

TEST_F(PhoneBookTest, WindowsCarryTheirTextsAndStartInManagingMode)
{
    TPhoneBook& b = *Book;
    EXPECT_EQ(b.windowTitle(), "Phone Book Browser");
    EXPECT_EQ(b.size(), QSize(592, 403));
    struct Row {
        QPushButton* button;
        const char* caption;
        const char* hint;
        bool shown;
    } rows[] = {
        {b.Addbutton, "&New", "Create a new phone book entry", true},
        {b.Modifybutton, "&Edit", "Edit the currently selected phone book entry", true},
        {b.Deletebutton, "&Delete", "Delete the currently selected phone book entry", true},
        {b.Helpbutton, "&Help", "Get Windows help for Phonebook Browser", true},
        {b.OKButton, "&Accept", "Use this phone book entry", false},
        {b.Closebutton, "C&lose", "Close the Phone Book Browser", true},
        {b.Cancelbutton, "Cance&l", "Cancel - do not use any of these phone book entries", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.button->text(), r.caption);
        EXPECT_EQ(r.button->toolTip(), r.hint);
        // The window has not been shown, so isVisible would be false for every button; isHidden
        // tells which ones were hidden on purpose.
        EXPECT_EQ(!r.button->isHidden(), r.shown) << r.caption;
    }
    TTableModel& m = b.PhoneDataSource();
    ASSERT_EQ(m.columnCount(), 2);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(m.headerData(0, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt(), 50);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Fax #");
    // The column asks for width 0 and gets that of the PHONE field, 25.
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt(), 25);
    EXPECT_EQ(b.PhoneGrid->editTriggers(), QAbstractItemView::NoEditTriggers);

    TPhoneBookEditor e;
    EXPECT_EQ(e.windowTitle(), "Phone Book Editor");
    EXPECT_EQ(e.size(), QSize(331, 200));
    // LimitFields has not run on this editor, so these are its own built-in caps.
    EXPECT_EQ(e.Name->maxLength(), 35);
    EXPECT_EQ(e.Number->maxLength(), 25);
    EXPECT_EQ(e.Name->toolTip(), "Type the recipient's name here");
    EXPECT_EQ(e.Number->toolTip(), "Type the fax number here");
    EXPECT_EQ(e.Label1->text(), "Name");
    EXPECT_EQ(e.Label2->text(), "Fax Number");
    EXPECT_EQ(e.OKButton->text(), "&Accept");
    EXPECT_TRUE(e.OKButton->isDefault());
    EXPECT_EQ(e.OKButton->toolTip(), "Accept changes made and exit");
    EXPECT_EQ(e.Cancelbutton->text(), "Cance&l");
    EXPECT_EQ(e.Cancelbutton->toolTip(), "Cancel changes made and exit");
    EXPECT_EQ(e.Helpbutton->toolTip(), "Get Windows help for Phone Book Editor");
    e.HelpButtonClick();
    b.HelpButtonClick();
    // The contexts are recorded in call order: the editor's first, then the browser's.
    EXPECT_EQ(Ui.HelpContexts, (std::vector<int>{1020, 1019}));
}

TEST_F(PhoneBookTest, AnEmptyBookAllowsOnlyNewUntilTheFirstEntry)
{
    Picking();
    // SetUp's activation ran while Accept was hidden and so passed it over; this second one
    // disables it for the empty book.
    Book->FormActivate();
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(Book->Addbutton->isEnabled());
    // Edit, Delete and Accept on nothing: a beep each, no window, no question.
    Book->ModifyButtonClick();
    Book->DeleteButtonClick();
    Book->AcceptbuttonClick();
    EXPECT_EQ(Ui.Beeps, 3);
    EXPECT_TRUE(Ui.Messages.empty());
    // No handler reached done(), so the result is still the initial 0.
    EXPECT_EQ(Book->result(), 0);

    // Taken just before the entry is added, so that only pumping caused by the addition counts.
    int pumps = Ui.PumpCalls;
    Add("Bea", "555-0101");
    EXPECT_GT(Ui.PumpCalls, pumps); // the grid gets to show the new entry first
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Rows(), (QStringList{"Bea|555-0101"}));
}

TEST_F(PhoneBookTest, EntriesAreListedByNameAndEditedInPlace)
{
    Add("Mallory", "3");
    Add("Alice", "1");
    Add("", ""); // nothing checks the fields
    // The order of entry was Mallory, Alice, blank; the empty name sorts first.
    EXPECT_EQ(Rows(), (QStringList{"|", "Alice|1", "Mallory|3"}));

    // The editor opens on the entry chosen in the grid.
    SelectRow(2);
    // Row 2 is Mallory, so the editor is filled from the selected record and not from the blank
    // one added last.
    WhenModal([](TPhoneBookEditor& e) {
        EXPECT_EQ(e.Name->text(), "Mallory");
        EXPECT_EQ(e.Number->text(), "3");
        Type(e, "Bob", "2");
        e.OKButton->click();
    });
    Book->ModifyButtonClick();
    // Bob still sorts after Alice, so the changed entry stays in row 2.
    EXPECT_EQ(Rows(), (QStringList{"|", "Alice|1", "Bob|2"}));
    EXPECT_EQ(Book->PhoneTable.RecordCount(), 3u); // changed, not added

    // Cancel (the button, or Escape) touches nothing.
    SelectRow(1);
    WhenModal([](TPhoneBookEditor& e) {
        Type(e, "Eve", "666");
        e.Cancelbutton->click();
    });
    Book->ModifyButtonClick();
    WhenModal([](TPhoneBookEditor& e) {
        Type(e, "Eve", "666");
        QTest::keyClick(e.Name, Qt::Key_Escape);
    });
    // Escape reaches the dialog's reject() from the line edit. The append waits for an Accept, so
    // the record count below is still 3.
    Book->AddbuttonClick();
    EXPECT_EQ(Rows(), (QStringList{"|", "Alice|1", "Bob|2"}));
    EXPECT_EQ(Book->PhoneTable.RecordCount(), 3u);
    EXPECT_TRUE(Ui.Messages.empty());
}

TEST_F(PhoneBookTest, TheEntryDialogTakesNoMoreThanTheFieldsHoldAndEnterAccepts)
{
    WhenModal([](TPhoneBookEditor& e) {
        // Real key clicks run into the caps: of 40 letters 35 are kept, and of 30 digits 25.
        QTest::keyClicks(e.Name, QString(40, 'n'));
        QTest::keyClicks(e.Number, QString(30, '9'));
        QTest::keyClick(e.Number, Qt::Key_Return); // the default button
    });
    Book->AddbuttonClick();
    EXPECT_EQ(Rows(), (QStringList{QString(35, 'n') + "|" + QString(25, '9')}));
}

// Picking mode is set first so that the Accept button's state follows the number of entries along
// with Edit and Delete.
TEST_F(PhoneBookTest, DeleteAsksWithNoAsTheDefaultAndTheLastDeletionDisablesAgain)
{
    Picking();
    Add("Carol", "7");
    Add("Dave", "8");
    SelectRow(0);

    // The default answer is No: the entry stays.
    Book->DeleteButtonClick();
    // No answer was queued, so the fake box gave its default.
    ASSERT_EQ(Ui.Messages.size(), 1u);
    const TMessageRequest& q = Ui.Messages[0];
    EXPECT_EQ(q.Text, "Delete the current phone book entry?:\rCarol");
    EXPECT_EQ(q.Caption, "Delete");
    EXPECT_EQ(q.Buttons, (std::vector<int>{idYes, idNo}));
    EXPECT_EQ(q.DefaultButton, idNo);
    EXPECT_EQ(Rows(), (QStringList{"Carol|7", "Dave|8"}));

    // An answer is queued before each deletion that is meant to happen.
    Ui.Answers = {idYes};
    Book->DeleteButtonClick();
    EXPECT_EQ(Rows(), (QStringList{"Dave|8"}));
    // Dave is still there, so the buttons stay enabled; only the next deletion empties the list.
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true}));
    Ui.Answers = {idYes};
    Book->DeleteButtonClick();
    EXPECT_EQ(Ui.Messages.back().Text, "Delete the current phone book entry?:\rDave");
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false}));
    // This count still includes the two deleted records, which is why the browser asks the table
    // another way whether entries are left.
    EXPECT_EQ(Book->PhoneTable.RecordCount(), 2u); // marked, kept until the next pack
}

TEST_F(PhoneBookTest, PickingHandsBackTheChosenEntryAndCancelHandsBackNothing)
{
    Picking();
    Add("Alice", "1");
    Add("Bob", "2");
    // Row 1 is Bob. Accept reads the table's current record, so this also checks that the
    // selection reached the table.
    SelectRow(1);
    Book->AcceptbuttonClick();
    EXPECT_EQ(Book->result(), mrOk);
    EXPECT_EQ(Book->ChosenName, "Bob");
    EXPECT_EQ(Book->ChosenPhone, "2");

    // A fresh window: entries added before Cancel stay, nothing is chosen.
    Book.reset();
    Book = std::make_unique<TPhoneBook>();
    ASSERT_TRUE(Tables.OpenPhoneDBF(Book->PhoneTable, Book->PhoneApollo));
    Picking();
    Add("Carol", "3");
    Book->CancelbuttonClick();
    EXPECT_EQ(Book->result(), mrCancel);
    EXPECT_TRUE(Book->ChosenName.isEmpty());
    EXPECT_TRUE(Book->ChosenPhone.isEmpty());
    // Carol was posted when the editor was accepted, so cancelling the browser does not take her
    // back.
    EXPECT_EQ(Rows(), (QStringList{"Alice|1", "Bob|2", "Carol|3"}));
}

TEST_F(PhoneBookTest, ShownModallyEachModeHasItsWayOut)
{
    // Becoming active sets the buttons.
    TPhoneBook fresh;
    TFaxTables other;
    // The fixture's Book still holds the phone book in the main scratch folder, so this window
    // needs a folder of its own.
    other.Folder = Dir.Path("other");
    std::filesystem::create_directory(other.Folder);
    ASSERT_TRUE(other.OpenPhoneDBF(fresh.PhoneTable, fresh.PhoneApollo));
    // Buttons start enabled in Qt, and nothing has activated this window yet. The check inside
    // exec() can therefore show that activation is what disables them.
    EXPECT_TRUE(fresh.Modifybutton->isEnabled());
    QTimer::singleShot(0, [&] {
        // Lets a pending activation event arrive before the button is checked.
        QApplication::processEvents();
        EXPECT_FALSE(fresh.Modifybutton->isEnabled());
        fresh.Closebutton->click();
    });
    EXPECT_EQ(fresh.exec(), mrCancel);

    Add("Alice", "1");
    // Managing: Enter presses Close.
    QTimer::singleShot(0, [&] { QTest::keyClick(Book->PhoneGrid, Qt::Key_Return); });
    // The key goes to the grid, which does not start editing, and so reaches the dialog's default
    // button.
    EXPECT_EQ(Book->exec(), mrCancel);

    // Picking: Enter presses Accept, Escape cancels.
    Picking();
    QTimer::singleShot(0, [&] { QTest::keyClick(Book->PhoneGrid, Qt::Key_Return); });
    EXPECT_EQ(Book->exec(), mrOk);
    EXPECT_EQ(Book->ChosenName, "Alice");
    QTimer::singleShot(0, [&] { QTest::keyClick(Book->PhoneGrid, Qt::Key_Escape); });
    // Only the result tells that nothing was picked: ChosenName still holds the text of the
    // earlier Accept.
    EXPECT_EQ(Book->exec(), mrCancel);
}

TEST_F(PhoneBookTest, TheTableClosesWithTheWindowAndAnotherReaderSeesOurRecords)
{
    Add(QString::fromUtf8("Zo\u00eb M\u00fcller"), "+49 30 1234");
    Add("Al", "");
    // Al was added second but sorts first, so row 0 is the entry to delete.
    SelectRow(0);
    Ui.Answers = {idYes};
    Book->DeleteButtonClick();
    EXPECT_EQ(Rows(), (QStringList{QString::fromUtf8("Zo\u00eb M\u00fcller|+49 30 1234")}));

    // Destroying the window closes its table, which the open below depends on.
    Book.reset();
    TTable other; // would fail while the window held the table
    other.DatabaseName = Dir.Dir;
    other.TableName = "MRVPB.DBF";
    EXPECT_NO_THROW(other.Open());
    other.Close();

    // The dump follows the order of entry, not the name order. Each accented letter is stored as
    // one Windows-1252 byte, and the deleted record keeps its contents behind its mark.
    EXPECT_EQ(RunPeer("dump", Dir.Path("MRVPB.DBF")), "version 03\n"
                                                      "field NAME C 35 0\n"
                                                      "field PHONE C 25 0\n"
                                                      "record 1\n"
                                                      " NAME=" +
                                                          Hex("Zo\xeb M\xfcller") +
                                                          "\n"
                                                          " PHONE=" +
                                                          Hex("+49 30 1234") +
                                                          "\n"
                                                          "record 2 deleted\n"
                                                          " NAME=" +
                                                          Hex("Al") +
                                                          "\n"
                                                          " PHONE=\n");
}

} // namespace

// Pictures of the browser in both modes and of the entry dialog for a person
// to look at: written only when MORVANE_SCREENSHOTS names a folder (run under
// xvfb-run with the xcb platform).
TEST_F(PhoneBookTest, PicturesOfTheWindowsOnRequest)
{
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    Add("Brightwater Trading Ltd.", "0044 20 7946 0958");
    Add("Dr. Jean-Luc Moreau", "+33 1 7010 2030");
    // Shown without exec(), so the test carries on and can switch modes while the window is on
    // screen.
    Book->show();
    QApplication::processEvents();
    EXPECT_TRUE(Book->grab().save(dir + "/phonebook-managing.png"));
    Picking();
    // Lets the layout settle after the buttons change, before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(Book->grab().save(dir + "/phonebook-picking.png"));
    TPhoneBookEditor e;
    Type(e, "Brightwater Trading Ltd.", "0044 20 7946 0958");
    e.show();
    QApplication::processEvents();
    EXPECT_TRUE(e.grab().save(dir + "/phonebook-entry.png"));
}

namespace {

// A phone book made by another program with narrower fields: the entry dialog
// takes what the fields hold, and nothing is cut without the user seeing it.
TEST(PhoneBookFields, TheEntryDialogTakesTheOpenTablesWidthsAndRefusesOtherCharacters)
{
    TScratchDir dir;
    {
        // The block ends the maker and its table before the browser opens the same file.
        TTable t;
        TApollo maker(&t);
        ASSERT_TRUE(maker.sx_CreateNew(dir.Path("MRVPB.DBF"), TApollo::kDriverFoxPro, 2));
        // Narrower than the 35 and 25 of our own tables, so the editor's built-in caps would let
        // too much through.
        maker.sx_CreateField("NAME", "C", 12, 0);
        maker.sx_CreateField("PHONE", "C", 8, 0);
        ASSERT_TRUE(maker.sx_CreateExec());
    }
    TFakeUi ui;
    TFaxTables tables;
    tables.Folder = dir.Dir;
    TPhoneBook book;
    ASSERT_TRUE(tables.OpenPhoneDBF(book.PhoneTable, book.PhoneApollo));
    WhenModal([](TPhoneBookEditor& e) {
        EXPECT_EQ(e.Name->maxLength(), 12);
        EXPECT_EQ(e.Number->maxLength(), 8);
        e.Name->setFocus();
        QTest::keyClicks(e.Name, "Brightwater Trading");
        e.Number->setFocus();
        QTest::keyClicks(e.Number, "0044 20 7946");
        // The first 12 characters are the 11 letters of the word and a space; the first 8 of the
        // number likewise end in a space.
        EXPECT_EQ(e.Name->text(), "Brightwater ");
        EXPECT_EQ(e.Number->text(), "0044 20 ");
        // A character Windows-1252 has no byte for is refused as it is typed.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u2713"));
        // Three letters leave room in the 12-character field, so a refusal below is due to the
        // character and not to the length.
        e.Name->setText("Ann");
        QApplication::sendEvent(e.Name, &press);
        EXPECT_EQ(e.Name->text(), "Ann");
        e.OKButton->click();
    });
    book.AddbuttonClick();
    // After the post the new record is the current one, so its field can be read directly.
    EXPECT_EQ(book.PhoneTable.FieldByName("NAME").AsString(), "Ann");
}

} // namespace
