// The main window offscreen: the enabling rule over all sixteen cases, the
// first start in an empty data folder, a fax table that cannot be opened,
// every command's main path and its refusal, deleting and viewing received
// files, closing while a fax comes in, and pictures of the window on request.

#include "app/windows/main/tests/mainfixture.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

#include "app/widgets/graphp.h"
#include "app/services/modalresult.h"
#include "app/windows/phonebook/phonebk.h"
#include "app/widgets/pzlabel.h"
#include "app/windows/viewer/viewfax.h"
#include "app/windows/about/splash.h"
#include "app/windows/main/hints.h"
#include "app/windows/main/recedit.h"
#include "app/windows/send/sendfax.h"
#include "faximage/fxiformat.h"
#include "platform/ini/inifile.h"
#include "platform/richtext/richdocument.h"
#include "platform/text/cp1252.h"
#include "platform/tables/qt/tablemodel.h"
#include "testing/image/fxitiff.h"

namespace fs = std::filesystem;

namespace {

// The tests fill this by position, so the order of the members matters. Only Subject lacks a
// default: {"Quarterly"} alone gives an unsent fax to Anna Berg without a date or a text.
struct TSentFax {
    const char* Subject;
    const char* Recipient = "Anna Berg";
    const char* Phone = "555 0100";
    bool Sent = false;
    TDbfDate Date = {};
    const char* Time = "";
    QString DocText = QString();
};

// The default date is 18 December 2026. Tests pass the 17th or the 19th to put a record below or
// above a default one in the list, which runs newest first.
struct TReceivedFax {
    const char* From;
    const char* FaxFile;
    const char* Notes = "";
    TDbfDate Date = {2026, 12, 18};
    const char* Time = "10:15";
    int Pages = 1;
};

// Clears the document first, so one that is used again keeps nothing of its old text. An empty
// text leaves it without any insertion.
void Fill(TRichDocument& doc, const QString& text)
{
    doc.Clear();
    if (!text.isEmpty())
        QTextCursor(doc.Document()).insertText(text);
}

QString DocumentText(TRichDocument& doc)
{
    return doc.Document()->toPlainText();
}

// Writes the record straight into the table, past the fax editor, and then lets the window catch
// up.
void AddSent(TMainScreen& w, const TSentFax& f)
{
    TTable& t = w.Tables.FaxTable;
    t.Append();
    t.FieldByName("SUBJECT").SetAsString(f.Subject);
    t.FieldByName("RECIPIENT").SetAsString(f.Recipient);
    t.FieldByName("PHONE").SetAsString(f.Phone);
    t.FieldByName("SENT").SetAsBoolean(f.Sent);
    // A null date is not written at all, so the field stays blank as Append made it.
    if (!f.Date.IsNull())
        t.FieldByName("DATESENT").SetAsDate(f.Date);
    t.FieldByName("TIMESENT").SetAsString(f.Time);
    if (f.Sent)
        t.FieldByName("LASTRESULT").SetAsString("Sent");
    TRichDocument doc;
    Fill(doc, f.DocText);
    TRichDocumentIo io(doc);
    TRichDocument cover;
    TRichDocumentIo coverIo(cover);
    // The cover is stored as an empty document, so DocText alone decides whether the fax has any
    // content. Both texts go into the record being appended and must be saved before Post.
    w.Tables.SaveRichText(coverIo, t.FieldByName("RTFCOVER"), w.Tables.FaxApollo);
    w.Tables.SaveRichText(io, t.FieldByName("RTFDOC"), w.Tables.FaxApollo);
    t.Post();
    // The window had no part in this change. Without the call its commands would keep the state
    // they had before the record existed.
    w.SetButtons();
}

// Makes the record but no fax file. A test that needs the file calls MakeFaxFile with the same
// name in the "receive" folder, and one that leaves it out gets a missing file.
void AddReceived(TMainScreen& w, const TReceivedFax& f)
{
    TTable& t = w.Tables.RecTable;
    t.Append();
    t.FieldByName("DATEREC").SetAsDate(f.Date);
    t.FieldByName("TIMEREC").SetAsString(f.Time);
    t.FieldByName("FROM").SetAsString(f.From);
    t.FieldByName("PAGES").SetAsInteger(f.Pages);
    t.FieldByName("FAXFILE").SetAsString(f.FaxFile);
    t.FieldByName("NOTES").SetAsString(f.Notes);
    t.Post();
    w.SetButtons();
}

// A one-page fax file with a black bar, for the viewer.
void MakeFaxFile(const std::string& path)
{
    // A row of 216 bytes holds 8 pixels in each byte, which gives the 1728 pixels passed to the
    // encoder. Bytes 20 to 59 of a row, set to 0xFF, make a bar from pixel 160 to pixel 479.
    std::vector<testing_fx::Row> rows(200, testing_fx::Row(216, 0));
    for (int y = 50; y < 150; ++y)
        for (int x = 20; x < 60; ++x)
            rows[size_t(y)][size_t(x)] = 0xFF;
    const std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(rows, 1728);
    FxiRawWriter w;
    // These ASSERTs leave just this helper. A test that calls it goes on after a failure, although
    // it is marked as failed.
    ASSERT_EQ(w.Create(path, "MAIN WINDOW"), 0);
    ASSERT_EQ(w.BeginPage(pfFine), 0);
    ASSERT_EQ(w.Append(data.data(), data.size()), 0);
    ASSERT_EQ(w.EndPage(), 0);
    ASSERT_EQ(w.Close(), 0);
}

// Goes through the tab bar as a click would, so the page and the commands follow by the window's
// own handling. Page 0 holds the sent faxes, page 1 the received ones.
void ShowPage(TMainScreen& w, int page)
{
    w.TabSet1->setCurrentIndex(page);
}

// Reads the headers the grid shows, in column order. Tests can look a column up by its title
// instead of relying on a fixed number.
QStringList Titles(const TTableModel& m)
{
    QStringList out;
    for (int c = 0; c < m.columnCount(); ++c)
        out << m.headerData(c, Qt::Horizontal).toString();
    return out;
}

// Returns the text as displayed, after the model's formatting, which can differ from the raw
// field: SENT comes out as "Yes" or "No ".
QString Cell(const TTableModel& m, int row, int column)
{
    return m.index(row, column).data().toString();
}

// What the enabling rule decides: grids, then the commands.
struct TEnabled {
    // The order must match the initialiser in Enabled() and the columns of the sixteen cases,
    // since both fill the struct by position. A swapped pair would still compile.
    bool FaxGrid, RecFaxGrid, New, Clone, Send, Rebuild, Preferences, Edit, Delete, View, Receive;
    friend bool operator==(const TEnabled&, const TEnabled&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TEnabled& e)
    {
        return os << "grids " << e.FaxGrid << e.RecFaxGrid << " new " << e.New << " clone " << e.Clone << " send "
                  << e.Send << " rebuild " << e.Rebuild << " prefs " << e.Preferences << " edit " << e.Edit
                  << " delete " << e.Delete << " view " << e.View << " receive " << e.Receive;
    }
};

// Takes the state of the commands from their menu actions. The test compares the buttons with
// these actions separately.
TEnabled Enabled(TMainScreen& w)
{
    return {w.FaxGrid->isEnabled(),        w.RecFaxGrid->isEnabled(), w.mnuNew->isEnabled(),
            w.mnuClone->isEnabled(),       w.mnuSend->isEnabled(),    w.mnuRebuildIndexes->isEnabled(),
            w.mnuPreferences->isEnabled(), w.mnuEdit->isEnabled(),    w.mnuDelete->isEnabled(),
            w.mnuViewPrint->isEnabled(),   w.mnuReceive->isEnabled()};
}

} // namespace

// ---- the enabling rule ----

struct SetButtonsCase {
    // S is the Sent page, R receive mode, F a sent fax in its table and G a received fax in its
    // table. Two values each give the sixteen cases.
    bool S, R, F, G;
    TEnabled Expected;
};

// Gives a failing case a readable name. For example, {1, 1, 0, 1} prints as "Sent page, receive
// mode, received fax".
void PrintTo(const SetButtonsCase& c, std::ostream* os)
{
    *os << (c.S ? "Sent page" : "Received page") << (c.R ? ", receive mode" : "") << (c.F ? ", sent fax" : "")
        << (c.G ? ", received fax" : "");
}

// MainScreenTest already derives from the Test class, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class SetButtonsTest : public MainScreenTest, public ::testing::WithParamInterface<SetButtonsCase> {};

TEST_P(SetButtonsTest, FollowsPageReceiveModeAndRecords)
{
    const SetButtonsCase& c = GetParam();
    KnownPort();
    TTestMainScreen& w = Open();
    if (c.F)
        AddSent(w, {"Quarterly"});
    if (c.G)
        AddReceived(w, {"+49 30 1234", "FAX0001.FXI"});
    ShowPage(w, c.S ? 0 : 1);
    // Receive mode is set as a plain flag, with no modem or running receive behind it. Assigning
    // it changes nothing on screen, so SetButtons has to follow.
    w.ReceiveMode = c.R;
    w.SetButtons();
    // Receive mode treats the two pages differently. With a sent fax on the Sent page it switches
    // off Send, Rebuild and Preferences but leaves Edit and Delete. With a received fax on the
    // other page Edit and Delete go off as well, and View stays.
    EXPECT_EQ(Enabled(w), c.Expected);
    // Buttons and menu items are the same commands.
    EXPECT_EQ(w.Newbutton->isEnabled(), w.mnuNew->isEnabled());
    EXPECT_EQ(w.EditButton->isEnabled(), w.mnuEdit->isEnabled());
    EXPECT_EQ(w.CloneButton->isEnabled(), w.mnuClone->isEnabled());
    EXPECT_EQ(w.DeleteButton->isEnabled(), w.mnuDelete->isEnabled());
    EXPECT_EQ(w.SendButton->isEnabled(), w.mnuSend->isEnabled());
    EXPECT_EQ(w.ReceiveButton->isEnabled(), w.mnuReceive->isEnabled());
    EXPECT_EQ(w.ViewFaxButton->isEnabled(), w.mnuViewPrint->isEnabled());

    // Closed tables count as having no record, and the rule does not fail.
    w.Tables.FaxTable.Close();
    w.Tables.RecTable.Close();
    w.SetButtons();
    const TEnabled closed = Enabled(w);
    EXPECT_FALSE(closed.FaxGrid);
    EXPECT_FALSE(closed.RecFaxGrid);
    EXPECT_FALSE(closed.Edit);
    EXPECT_FALSE(closed.View);
    // New needs no record, so even with closed tables it depends on the page alone, in receive
    // mode too.
    EXPECT_EQ(closed.New, c.S);
}

//                                   grids         new    clone  send   rebuild prefs edit   delete view  receive
INSTANTIATE_TEST_SUITE_P(AllSixteen, SetButtonsTest,
                         ::testing::Values(
                             // Sent page
                             SetButtonsCase{1, 0, 0, 0, {0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1}},
                             SetButtonsCase{1, 0, 0, 1, {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1}},
                             SetButtonsCase{1, 0, 1, 0, {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                             SetButtonsCase{1, 0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                             SetButtonsCase{1, 1, 0, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
                             SetButtonsCase{1, 1, 0, 1, {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
                             SetButtonsCase{1, 1, 1, 0, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1}},
                             SetButtonsCase{1, 1, 1, 1, {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1}},
                             // Received page
                             SetButtonsCase{0, 0, 0, 0, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}},
                             SetButtonsCase{0, 0, 0, 1, {0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
                             SetButtonsCase{0, 0, 1, 0, {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}},
                             SetButtonsCase{0, 0, 1, 1, {1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
                             SetButtonsCase{0, 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
                             SetButtonsCase{0, 1, 0, 1, {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
                             SetButtonsCase{0, 1, 1, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
                             SetButtonsCase{0, 1, 1, 1, {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}}));

TEST_F(MainScreenTest, ListsWithRecordsAreInTagOrderNewestFirst)
{
    KnownPort();
    TTestMainScreen& w = Open();
    EXPECT_EQ(w.Tables.FaxApollo.sx_IndexOrd(), 0) << "an empty list keeps the natural order";
    // The three are added in the order oldest, newest, middle. Neither that order nor its reverse
    // is the expected one, so the list can pass only if it is sorted by date.
    AddSent(w, {"Older", "A", "1", true, {2026, 3, 1}, "09:00"});
    AddSent(w, {"Newest", "B", "2", true, {2026, 11, 30}, "17:45"});
    AddSent(w, {"Middle", "C", "3", true, {2026, 6, 15}, "12:00"});
    EXPECT_NE(w.Tables.FaxApollo.sx_IndexOrd(), 0);
    ASSERT_EQ(w.FaxDataSource->rowCount(), 3);
    // The column is looked up by title, so a change in the order of columns does not break the
    // checks of the row order.
    const int subject = int(Titles(*w.FaxDataSource).indexOf("Subject"));
    EXPECT_EQ(Cell(*w.FaxDataSource, 0, subject), "Newest");
    EXPECT_EQ(Cell(*w.FaxDataSource, 1, subject), "Middle");
    EXPECT_EQ(Cell(*w.FaxDataSource, 2, subject), "Older");

    // The grid's current row is the table's current record, both ways.
    w.FaxGrid->setCurrentIndex(w.FaxDataSource->index(2, 0));
    // Selecting row 2 must have moved the table to the oldest fax. The next two lines go the other
    // way: First() moves the table and the grid has to follow.
    EXPECT_EQ(w.Tables.FaxTable.FieldByName("SUBJECT").AsString(), "Older");
    w.Tables.FaxTable.First();
    EXPECT_EQ(w.FaxGrid->currentIndex().row(), 0);
}

TEST_F(MainScreenTest, GridsShowThePersistentFieldsWithTheirTitles)
{
    KnownPort();
    TTestMainScreen& w = Open();
    EXPECT_EQ(Titles(*w.FaxDataSource), QStringList({"Sent", "Date Sent", "Time Sent", "Recipient", "Phone", "Pages",
                                                     "Subject", "Last Attempt"}));
    EXPECT_EQ(Titles(*w.RecDataSource), QStringList({"Date Rec'd", "Time Rec'd", "From", "Pages", "Notes"}));
    AddSent(w, {"Unsent one"});
    AddSent(w, {"Sent one", "B", "2", true, {2026, 12, 1}, "08:30"});
    // The unsent fax has no date, and the test does not fix where it is sorted. It therefore
    // counts the two texts over both rows. The blank at the end of "No " belongs to the displayed
    // value.
    int yes = 0, no = 0;
    for (int r = 0; r < 2; ++r) {
        yes += Cell(*w.FaxDataSource, r, 0) == "Yes";
        no += Cell(*w.FaxDataSource, r, 0) == "No ";
    }
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 1);
    // No title is cut, and no date: every column is as wide as its title, a
    // date column as the longest date of the desktop's format.
    const QFontMetrics fm(w.FaxGrid->horizontalHeader()->font());
    for (int c = 0; c < w.FaxDataSource->columnCount(); ++c)
        EXPECT_GE(w.FaxGrid->columnWidth(c), fm.horizontalAdvance(Titles(*w.FaxDataSource)[c])) << c;
    // The cells have a font of their own, which may differ from the header's, so the dates are
    // measured with this one.
    const QFontMetrics cells(w.FaxGrid->font());
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Column 1 is "Date Sent". Names of months differ in width, so a date of each month is
    // measured. Day 28 exists in all of them and has two digits.
    for (int month = 1; month <= 12; ++month)
        EXPECT_GE(w.FaxGrid->columnWidth(1), cells.horizontalAdvance(QDate(2026, month, 28).toString(format)));
}

// ---- start-up ----

TEST_F(MainScreenTest, FirstStartInAnEmptyFolderMakesTheTablesAndOpensTheWizardOnceShown)
{
    // There is no settings file yet, which makes this a first run. The tables are opened while the
    // window is constructed, so their files can be checked before it is shown.
    TTestMainScreen& w = Open();
    // The flows are then just counted. Otherwise the wizard would really be opened and go through
    // ShowModal.
    w.TakeOverFlows = true;
    for (const char* f : {"MRV.DBF", "MRVREC.DBF"})
        EXPECT_TRUE(fs::exists(HomePath(f))) << f;
    EXPECT_TRUE(fs::is_directory(HomePath("receive")));
    EXPECT_TRUE(w.FirstRun);
    EXPECT_EQ(AppSettings.Modem.ComPort, 0) << "the first run's port is 0 in memory";
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_FALSE(w.TablesFailed());

    EXPECT_EQ(w.PreferencesCalls, 0) << "the wizard waits for the window";
    w.show();
    EXPECT_EQ(w.PreferencesCalls, 0);
    // Showing the window merely posts the start of the wizard. The fake UI holds posted calls
    // until this line, which makes the steps before and after it visible to the test.
    Ui.RunPosted();
    EXPECT_EQ(w.PreferencesCalls, 1);
    EXPECT_EQ(w.ReceiveCalls, 0);
    EXPECT_FALSE(w.FirstActivation);
    // Later activations do nothing more.
    w.FormActivate();
    EXPECT_EQ(w.PreferencesCalls, 1);
    // The window's place is stored from the first showing on.
    const TIniFile ini(IniFileName());
    // The default of 0 stands for a missing entry, so any other value shows that the place was
    // written.
    EXPECT_NE(ini.ReadInteger("TMainScreen_Placement", "Bottom", 0), 0) << ini.Text();
}

TEST_F(MainScreenTest, ReceiveModeStartsWhenTheSettingsAskForIt)
{
    // The text is added behind the [Modem] section that KnownPort writes. With a port chosen there
    // is no first run, and receive mode is what starts instead of the wizard.
    KnownPort("[Receive]\nAtStartup=1\n");
    TTestMainScreen& w = Open();
    w.TakeOverFlows = true;
    EXPECT_FALSE(w.FirstRun);
    w.show();
    Ui.RunPosted();
    EXPECT_EQ(w.PreferencesCalls, 0);
    EXPECT_EQ(w.ReceiveCalls, 1);
}

TEST_F(MainScreenTest, EveryFlowOpensItsOwnWindow)
{
    // TakeOverFlows stays off here, so the real flows run down to ShowModal. No Answer is set, so
    // each dialog is recorded and rejected at once.
    TTestMainScreen& w = Open();
    w.show();
    Ui.RunPosted();
    // The first run's wizard is there (and cancelled by the test).
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TPreferences"});
    EXPECT_TRUE(Ui.Messages.empty());

    AddSent(w, {"Quarterly"});
    // The fax editor and the template browser are there.
    w.mnuNew->trigger();
    // Edit works on the fax added above. New and Edit use the same dialog class, which is why
    // "TFaxEditor" appears twice in the list.
    w.mnuEdit->trigger();
    w.mnuCover->trigger();
    EXPECT_EQ(w.Shown, (std::vector<std::string>{"TPreferences", "TFaxEditor", "TFaxEditor", "TCoverBrowse"}));
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_EQ(Ui.Beeps, 0);
}

class FailingTableTest : public MainScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailingTableTest, TellsTheUserAndClosesWithoutWizardOrReceiveMode)
{
    // No port chosen and receive at start-up: both would start but for the table.
    WriteFile("MRV.INI", "[Receive]\nAtStartup=1\n");
    // The damaged file has to be in place before Open(), because the constructor opens the tables.
    // The message checked below is there before the window is shown.
    WriteFile(GetParam(), "this is no table");
    TTestMainScreen& w = Open();
    w.TakeOverFlows = true;
    // Exactly one message: a failure with one table must not lead to a second complaint about the
    // other.
    ASSERT_EQ(Ui.Messages.size(), 1u);
    const std::string which = std::string(GetParam()) == "MRV.DBF" ? "FAX" : "FAX RECEIVE";
    EXPECT_EQ(Ui.Messages[0].Text,
              QString::fromStdString("Unable to open/create the " + which + " datafile - closing program"));
    EXPECT_EQ(Ui.Messages[0].Caption, "Information");
    EXPECT_TRUE(w.TablesFailed());
    w.show();
    EXPECT_TRUE(w.isVisible());
    // The close is posted and not carried out at once, so the window is visible for a moment. The
    // wizard and receive mode must stay out of this same round of posted calls.
    Ui.RunPosted();
    EXPECT_FALSE(w.isVisible()) << "the posted close ran";
    EXPECT_EQ(w.PreferencesCalls, 0);
    EXPECT_EQ(w.ReceiveCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(EitherTable, FailingTableTest, ::testing::Values("MRV.DBF", "MRVREC.DBF"));

// ---- commands on sent faxes ----

TEST_F(MainScreenTest, SendOpensTheSendDialogAndStoresItsOutcome)
{
    KnownPort();
    TTestMainScreen& w = Open();
    TSentFax fax{"Quarterly"};
    fax.DocText = "Dear Anna";
    AddSent(w, fax);
    std::string built;
    bool fileThere = false;
    // Runs in place of the dialog's modal loop, the one time when the fax file exists. What the
    // later checks need is copied into the locals captured by reference.
    w.Answer = [&](QDialog& d) {
        auto* form = qobject_cast<TSendFaxForm*>(&d);
        EXPECT_NE(form, nullptr);
        // A lambda that returns a value cannot use ASSERT, so after the failed check it returns by
        // itself instead of using the null pointer.
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->windowTitle(), "Send Fax: [Anna Berg - Quarterly]");
        EXPECT_EQ(form->InitialPhone, "555 0100");
        built = form->FaxFileName;
        fileThere = std::filesystem::exists(built);
        return int(QDialog::Rejected);
    };
    w.mnuSend->trigger();
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TSendFaxForm"});
    EXPECT_TRUE(fileThere) << built;
    // The name was noted while the dialog was open. The window removes the file once the dialog
    // has ended, also when nothing was sent.
    EXPECT_FALSE(std::filesystem::exists(built)) << "the fax file is deleted afterwards";
    // A rejected dialog is stored as an outcome too: the record says "Cancelled" and keeps the
    // page count of the built file, but it is not marked as sent.
    EXPECT_EQ(w.Tables.FaxTable.FieldByName("LASTRESULT").AsString(), "Cancelled");
    EXPECT_EQ(w.Tables.FaxTable.FieldByName("PAGES").AsInteger(), 1);
    EXPECT_FALSE(w.Tables.FaxTable.FieldByName("SENT").AsBoolean());
    EXPECT_TRUE(w.mnuSend->isEnabled());
    EXPECT_TRUE(w.status->Caption().isEmpty());
    EXPECT_FALSE(Ui.Busy());
    EXPECT_TRUE(Ui.Messages.empty());
}

TEST_F(MainScreenTest, CommandsWithoutARecordBeep)
{
    KnownPort();
    TTestMainScreen& w = Open();
    // The handlers are called directly because the actions are disabled without a record and would
    // not reach them. This tests the second check, inside the handlers. Five calls on the Sent
    // page and three on the Received page make the 8 beeps.
    w.CloneButtonClick();
    w.EditSentFax();
    w.DeleteButtonClick();
    w.SendButtonClick();
    w.mnuViewPrintClick();
    ShowPage(w, 1);
    w.EditButtonClick();
    w.DeleteButtonClick();
    w.mnuViewPrintClick();
    EXPECT_EQ(Ui.Beeps, 8);
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_TRUE(w.Shown.empty());
    EXPECT_FALSE(w.CloneMode);
}

TEST_F(MainScreenTest, DisabledCommandsCannotBeReachedByMenuOrShortcut)
{
    KnownPort();
    TTestMainScreen& w = Open();
    ASSERT_FALSE(w.mnuViewPrint->isEnabled());
    // Button and menu item share one action, so disabling the action stops both ways and its
    // shortcut. That is why neither the trigger nor the click below causes a beep.
    EXPECT_EQ(w.ViewFaxButton->defaultAction(), w.mnuViewPrint);
    EXPECT_TRUE(w.FileMenu->actions().contains(w.mnuViewPrint));
    w.mnuViewPrint->trigger();
    w.ViewFaxButton->click();
    EXPECT_EQ(Ui.Beeps, 0) << "the command did not even run";
    EXPECT_TRUE(w.Shown.empty());
    // The shortcuts and button captions as the user sees them.
    EXPECT_EQ(w.mnuSend->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(w.mnuReceive->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(w.mnuViewPrint->shortcut(), QKeySequence("Ctrl+V"));
    EXPECT_EQ(w.Exit1->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(w.Newbutton->text(), "&New");
    EXPECT_EQ(w.mnuNew->text(), "&New Fax");
    EXPECT_EQ(w.ReceiveButton->text(), "&Receive");
    EXPECT_EQ(w.ReceiveButton->toolTip(), "Start receiving faxes");
    EXPECT_EQ(w.Exitbutton->text(), "E&xit");
}

TEST_F(MainScreenTest, TheKeyboardReachesTheCommands)
{
    KnownPort();
    TTestMainScreen& w = Open();
    TSentFax fax{"Quarterly"};
    fax.DocText = "Dear Anna";
    AddSent(w, fax);
    w.show();
    Ui.RunPosted();
    w.activateWindow();
    // Qt delivers shortcuts in the active window, so the keys would be lost if they were sent
    // before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // A shortcut, and a button's mnemonic.
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TSendFaxForm"});
    // Alt+D presses the Delete button through its mnemonic. No answer is queued, so the default No
    // applies and the fax stays.
    QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
    // A mnemonic presses its button, which lets go a moment later.
    QTest::qWait(400);
    QStringList texts;
    for (const TMessageRequest& m : Ui.Messages)
        texts << m.Text;
    // The delete question is the one message of both keys. The rejected send dialog before it must
    // not add one.
    EXPECT_EQ(texts, QStringList({"Delete the current fax?\r\n(subject: \"Quarterly\")"}));
    // Disabled, the same keys do nothing.
    Ui.Messages.clear();
    w.ReceiveMode = true;
    w.SetButtons();
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    // Lets anything the key may have queued run, so that a late message would still be caught.
    QApplication::processEvents();
    EXPECT_TRUE(Ui.Messages.empty());
}

TEST_F(MainScreenTest, CloneGoesThroughNewWithTheCurrentFax)
{
    KnownPort();
    TTestMainScreen& w = Open();
    AddSent(w, {"Quarterly", "Anna Berg", "555 0100", false, {}, "", "Figures attached."});
    // New sees the clone mode, then drops it.
    w.mnuClone->trigger();
    w.mnuNew->trigger();
    // The value is noted on entry to NewbuttonClick, before the window's own code resets the flag.
    // The clone command gives true, and the plain New after it must not inherit that.
    EXPECT_EQ(w.NewCalls, std::vector<bool>({true, false}));
    EXPECT_FALSE(w.CloneMode) << "New ends the clone mode";

    // The draft the fax editor gets for a clone, and what it stores on OK.
    TRichDocument cover, doc;
    TRichDocumentIo coverIo(cover), docIo(doc);
    // The draft holds the addresses of the two adapters, so they and their documents have to
    // outlive it. The test reads the loaded text from doc itself.
    TFaxDraft draft{{}, {}, {}, &coverIo, &docIo};
    // The second argument asks for a clone: the subject gets "[clone]" in front, while recipient,
    // number and text are taken over unchanged.
    w.LoadFaxDraft(draft, true);
    EXPECT_EQ(draft.Subject, "[clone]Quarterly");
    EXPECT_EQ(draft.Recipient, "Anna Berg");
    EXPECT_EQ(draft.FaxNumber, "555 0100");
    EXPECT_EQ(DocumentText(doc), "Figures attached.");
    EXPECT_FALSE(fs::exists(HomePath("Eraseme.rtf")));
    w.AppendFaxRecord(draft);
    EXPECT_EQ(w.FaxDataSource->rowCount(), 2);
    TTable& t = w.Tables.FaxTable;
    // Order 0 is the order in which records were appended, so Last() finds the new one. In the tag
    // order a fax without a date could stand elsewhere.
    t.SetOrder(0);
    t.Last();
    EXPECT_EQ(t.FieldByName("SUBJECT").AsString(), "[clone]Quarterly");
    EXPECT_EQ(t.FieldByName("PHONE").AsString(), "555 0100");
    EXPECT_FALSE(t.FieldByName("SENT").AsBoolean());
    // The text is loaded into a fresh document, so it can come only from the table and not from
    // the draft that was just stored.
    TRichDocument back;
    TRichDocumentIo backIo(back);
    w.Tables.LoadRichText(backIo, t.FieldByName("RTFDOC"), w.Tables.FaxApollo);
    EXPECT_EQ(DocumentText(back), "Figures attached.");

    // Edit stores into the current record.
    draft.Subject = "Quarterly, corrected";
    Fill(doc, "New figures.");
    // Unlike AppendFaxRecord, this overwrites the current record. That is still the clone, because
    // Last() left the table there.
    w.StoreFaxRecord(draft);
    EXPECT_EQ(t.FieldByName("SUBJECT").AsString(), "Quarterly, corrected");
    w.Tables.LoadRichText(backIo, t.FieldByName("RTFDOC"), w.Tables.FaxApollo);
    EXPECT_EQ(DocumentText(back), "New figures.");
}

TEST_F(MainScreenTest, DeletingASentFaxAsksWithItsSubjectAndNoIsTheDefault)
{
    KnownPort();
    TTestMainScreen& w = Open();
    AddSent(w, {"Quarterly"});
    // No answer is queued, so the box is answered with its default button. The fax surviving shows
    // that a hasty Enter deletes nothing.
    w.mnuDelete->trigger();
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "Delete the current fax?\r\n(subject: \"Quarterly\")");
    EXPECT_EQ(Ui.Messages[0].Caption, "Delete");
    EXPECT_EQ(Ui.Messages[0].DefaultButton, idNo);
    EXPECT_EQ(w.FaxDataSource->rowCount(), 1) << "Enter answers No";

    // An answer waits in the queue for the next box, so it must be pushed before the command that
    // opens the box.
    Ui.Answers.push_back(idYes);
    w.mnuDelete->trigger();
    EXPECT_EQ(w.FaxDataSource->rowCount(), 0);
    // With its last record gone the command and the grid switch off without the test calling
    // SetButtons, so the delete itself has to do it.
    EXPECT_FALSE(w.mnuDelete->isEnabled()) << "the buttons follow";
    EXPECT_FALSE(w.FaxGrid->isEnabled());
}

TEST_F(MainScreenTest, ViewingASentFaxBuildsItForTheViewerAndRemovesItAfterwards)
{
    InitFaxEngineUnit();
    KnownPort();
    TTestMainScreen& w = Open();
    AddSent(w, {"Quarterly", "Anna Berg", "555 0100", false, {}, "", "Figures attached."});
    std::string viewed;
    bool existedWhileViewed = false;
    std::string header;
    // Stands in for the user while the viewer is open. The file's existence must be checked here,
    // since it is gone when trigger() returns.
    w.Answer = [&](QDialog& d) {
        auto& v = dynamic_cast<TFaxViewer&>(d);
        viewed = v.ViewFileName;
        existedWhileViewed = fs::exists(viewed);
        header = v.FaxPrinter.FaxHeader().Caption();
        return int(QDialog::Rejected);
    };
    // While the file is built, no command may start another build.
    std::vector<bool> duringBuild;
    // Called whenever the window lets messages be handled during its work, which is when a user
    // could click. The status text limits the samples to the time of the build, and a single
    // enabled command makes a sample true.
    Ui.OnProcessMessages = [&] {
        if (w.status->Caption().startsWith("Creating fax file"))
            duringBuild.push_back(w.mnuViewPrint->isEnabled() || w.mnuSend->isEnabled() || w.mnuNew->isEnabled() ||
                                  w.Exit1->isEnabled() || w.ButtonBar->isEnabled());
    };
    w.mnuViewPrint->trigger();
    // The hook refers to locals of this test, so it is taken off as soon as the command is done.
    Ui.OnProcessMessages = nullptr;
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TFaxViewer"});
    EXPECT_TRUE(existedWhileViewed);
    EXPECT_EQ(header, "Anna Berg - Quarterly");
    EXPECT_FALSE(fs::exists(viewed)) << "a file built for viewing is removed";
    EXPECT_EQ(w.BuiltFaxPages, 1);
    // Without this check the loop below would pass even if no sample had been taken.
    ASSERT_FALSE(duringBuild.empty());
    for (bool anyEnabled : duringBuild)
        EXPECT_FALSE(anyEnabled);
    EXPECT_TRUE(w.mnuViewPrint->isEnabled()) << "the commands come back";
    EXPECT_TRUE(w.ButtonBar->isEnabled());
    EXPECT_FALSE(Ui.Busy());
    EXPECT_TRUE(w.status->Caption().isEmpty());
}

TEST_F(MainScreenTest, ViewingAnEmptySentFaxSaysSoAndShowsNoViewer)
{
    KnownPort();
    TTestMainScreen& w = Open();
    // AddSent stores an empty cover and, without a DocText, an empty document. The build therefore
    // has nothing to put on a page.
    AddSent(w, {"Nothing in it"});
    w.mnuViewPrint->trigger();
    QStringList texts;
    for (const TMessageRequest& m : Ui.Messages)
        texts << m.Text;
    // The first message gives the reason, the second the result. Both are expected in this order,
    // and afterwards the window must be idle again with its commands back.
    EXPECT_EQ(texts, QStringList({"Fax has no contents or cover sheet", "Error creating fax file"}));
    EXPECT_TRUE(w.Shown.empty());
    EXPECT_FALSE(Ui.Busy());
    EXPECT_TRUE(w.status->Caption().isEmpty());
    EXPECT_TRUE(w.mnuViewPrint->isEnabled());
}

// ---- commands on received faxes ----

TEST_F(MainScreenTest, EditingNotesOfAReceivedFax)
{
    KnownPort();
    TTestMainScreen& w = Open();
    AddReceived(w, {"+49 30 1234", "FAX0001.FXI", "old note"});
    ShowPage(w, 1);
    // Checks what the dialog was filled with, then changes the note but returns mrCancel. The
    // changed text must not reach the table.
    w.Answer = [](QDialog& d) {
        auto& e = dynamic_cast<TEditReceiveNotes&>(d);
        EXPECT_EQ(e.windowTitle(), "Received Fax Notes");
        EXPECT_EQ(e.Descript->text(), "From: +49 30 1234");
        EXPECT_EQ(e.Notes->text(), "old note");
        EXPECT_EQ(e.Notes->maxLength(), 60);
        EXPECT_TRUE(e.OKButton->isDefault());
        e.Notes->setText("Invoice 4711, paid");
        return int(mrCancel);
    };
    w.mnuEdit->trigger();
    EXPECT_EQ(w.Tables.RecTable.FieldByName("NOTES").AsString(), "old note") << "Cancel keeps the note";
    w.Answer = [](QDialog& d) {
        dynamic_cast<TEditReceiveNotes&>(d).Notes->setText("Invoice 4711, paid");
        return int(mrOk);
    };
    // The second round goes through the button instead of the menu. The same text is now confirmed
    // with mrOk and has to be stored.
    w.EditButton->click();
    EXPECT_EQ(w.Tables.RecTable.FieldByName("NOTES").AsString(), "Invoice 4711, paid");
    // Column 4 is "Notes". The grid must show the new text without a reload by the test.
    EXPECT_EQ(Cell(*w.RecDataSource, 0, 4), "Invoice 4711, paid");
    EXPECT_EQ(w.Shown.size(), 2u);
}

TEST_F(MainScreenTest, DeletingAReceivedFaxRemovesItsFileToo)
{
    KnownPort();
    TTestMainScreen& w = Open();
    MakeFaxFile(HomePath("receive/FAX0001.FXI"));
    MakeFaxFile(HomePath("receive/FAX0002.FXI"));
    AddReceived(w, {"+49 30 1234", "FAX0001.FXI"});
    // Dated a day before the default, so this fax is in row 1 and FAX0001 in row 0. The second
    // file shows whether the deletion takes more than it should.
    AddReceived(w, {"OTHER", "FAX0002.FXI", "", {2026, 12, 17}});
    ShowPage(w, 1);
    w.RecFaxGrid->setCurrentIndex(w.RecDataSource->index(0, 0));
    ASSERT_EQ(w.Tables.RecTable.FieldByName("FAXFILE").AsString(), "FAX0001.FXI") << "newest first";
    // One Yes for the question. The file goes together with the record, with no second question
    // about it.
    Ui.Answers.push_back(idYes);
    w.mnuDelete->trigger();
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "Delete the current fax?\r\n(from: \"+49 30 1234\")");
    EXPECT_EQ(w.RecDataSource->rowCount(), 1);
    EXPECT_FALSE(fs::exists(HomePath("receive/FAX0001.FXI")));
    EXPECT_TRUE(fs::exists(HomePath("receive/FAX0002.FXI"))) << "only that fax's file";

    // While receive mode is on, received faxes stay.
    w.ReceiveMode = true;
    w.SetButtons();
    EXPECT_FALSE(w.mnuDelete->isEnabled());
    // The menu item is already off, so the handler is called directly to test its own refusal. It
    // beeps and changes nothing, although a record is current.
    w.DeleteButtonClick();
    EXPECT_EQ(Ui.Beeps, 1);
    EXPECT_EQ(w.RecDataSource->rowCount(), 1);
}

// The parameter is the name stored in FAXFILE, which the program would normally look up inside the
// "receive" folder.
class ForeignFaxFileTest : public MainScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForeignFaxFileTest, DeleteAndViewNeverReachOutsideTheReceiveFolder)
{
    KnownPort();
    // A file beside the folder, which a damaged or foreign table could name.
    WriteFile("v.txt", "keep me");
    TTestMainScreen& w = Open();
    AddReceived(w, {"SOMEONE", GetParam()});
    ShowPage(w, 1);

    w.mnuViewPrint->trigger();
    // The refusal has to come before a viewer is made. A name such as "../v.txt" would otherwise
    // lead from "receive" to the file written above.
    EXPECT_TRUE(w.Shown.empty()) << "no viewer on a file outside the folder";
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, QStringLiteral("The fax file name \"%1\" of this record does not name a file in "
                                                  "the folder \"receive\".")
                                       .arg(GetParam()));

    // Queued after the refused view has shown its message, so that the Yes is there for the delete
    // question.
    Ui.Answers.push_back(idYes);
    w.mnuDelete->trigger();
    // The record can still be deleted, so a user is not stuck with an entry that cannot be viewed.
    // Just the removal of the file is left out.
    EXPECT_EQ(w.RecDataSource->rowCount(), 0) << "the record goes";
    EXPECT_TRUE(fs::exists(HomePath("v.txt"))) << "the file stays";
    // Matters for the name "../MRV.DBF", which points at the program's own table of sent faxes.
    // That table must still exist and be open.
    EXPECT_TRUE(fs::exists(HomePath("MRV.DBF")));
    EXPECT_TRUE(w.Tables.FaxTable.Active());
    // The three are the refused view, the delete question and the closing notice that no file was
    // removed.
    ASSERT_EQ(Ui.Messages.size(), 3u);
    EXPECT_TRUE(Ui.Messages[2].Text.endsWith("The record was deleted; no file was removed."))
        << Ui.Messages[2].Text.toStdString();
}

// Each fits the 12 characters of FAXFILE.
INSTANTIATE_TEST_SUITE_P(Names, ForeignFaxFileTest,
                         ::testing::Values("../v.txt", "../MRV.DBF", "/x/v.txt", "..", ".", "sub/FAX1.FXI"));

TEST_F(MainScreenTest, ViewingAReceivedFax)
{
    KnownPort();
    TTestMainScreen& w = Open();
    AddReceived(w, {"+49 30 1234", "FAX0001.FXI", "invoice"});
    // One day later than the default, which puts this fax in row 0 above FAX0001.
    AddReceived(w, {"NO NOTES", "FAX0002.FXI", "", {2026, 12, 19}});
    ShowPage(w, 1);
    // FAX0002 (newest) is current, and its file is missing.
    w.mnuViewPrint->trigger();
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "Fax file is missing");
    EXPECT_TRUE(w.Shown.empty());
    EXPECT_FALSE(Ui.Busy());
    EXPECT_TRUE(w.status->Caption().isEmpty());

    MakeFaxFile(HomePath("receive/FAX0001.FXI"));
    MakeFaxFile(HomePath("receive/FAX0002.FXI"));
    std::vector<std::pair<std::string, std::string>> views;
    // Notes the file and the header of each viewer in the order they open: the first comes from
    // the menu, the second from the double click.
    w.Answer = [&](QDialog& d) {
        auto& v = dynamic_cast<TFaxViewer&>(d);
        views.emplace_back(v.ViewFileName, v.FaxPrinter.FaxHeader().Caption());
        return int(QDialog::Rejected);
    };
    w.mnuViewPrint->trigger();
    // The view works on the current record, so the row is selected first. The double click is then
    // sent as a signal, without a mouse.
    w.RecFaxGrid->setCurrentIndex(w.RecDataSource->index(1, 0));
    emit w.RecFaxGrid->doubleClicked(w.RecDataSource->index(1, 0));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].first, HomePath("receive/FAX0002.FXI"));
    // Without notes the header is the sender alone, with no dash left over. With notes it is
    // "sender - notes", as in the second view.
    EXPECT_EQ(views[0].second, "NO NOTES");
    EXPECT_EQ(views[1].first, HomePath("receive/FAX0001.FXI"));
    EXPECT_EQ(views[1].second, "+49 30 1234 - invoice");
    // Here the viewer gets the received file itself and not a copy built for viewing, so nothing
    // may be removed afterwards.
    EXPECT_TRUE(fs::exists(HomePath("receive/FAX0001.FXI"))) << "a received file is kept";
}

// ---- the other commands ----

TEST_F(MainScreenTest, PhoneBookOpensOnItsOwnTable)
{
    KnownPort();
    TTestMainScreen& w = Open();
    bool open = false;
    w.Answer = [&](QDialog& d) {
        // Read while the dialog exists, because its table belongs to the dialog and cannot be
        // asked after the command returns.
        open = dynamic_cast<TPhoneBook&>(d).PhoneTable.Active();
        return int(QDialog::Rejected);
    };
    w.mnuPhoneBook->trigger();
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TPhoneBook"});
    EXPECT_TRUE(open);
    EXPECT_TRUE(fs::exists(HomePath("MRVPB.DBF")));
}

TEST_F(MainScreenTest, RebuildPacksDeletedFaxesAndIsOffInReceiveMode)
{
    KnownPort();
    TTestMainScreen& w = Open();
    AddSent(w, {"Keep", "A", "1", true, {2026, 1, 2}, "10:00"});
    AddSent(w, {"Drop", "B", "2", true, {2026, 1, 3}, "10:00"});
    // The fax of 3 January is newer than that of 2 January, so row 0 is "Drop". The next line
    // makes sure of it before the delete.
    w.FaxGrid->setCurrentIndex(w.FaxDataSource->index(0, 0));
    ASSERT_EQ(w.Tables.FaxTable.FieldByName("SUBJECT").AsString(), "Drop");
    Ui.Answers.push_back(idYes);
    w.mnuDelete->trigger();
    // Deleting only marks the record. The table still counts 2, and the rebuild below has to bring
    // this down to 1.
    ASSERT_EQ(w.Tables.FaxTable.RecordCount(), 2u);
    // The rebuild window runs its work from posted calls inside its modal loop.
    QTimer::singleShot(0, [this] { Ui.RunPosted(); });
    // This call returns when the rebuild window has ended, so the timer that feeds it its posted
    // work had to be set up beforehand.
    w.mnuRebuildIndexes->trigger();
    EXPECT_EQ(w.Tables.FaxTable.RecordCount(), 1u);
    EXPECT_EQ(w.FaxDataSource->rowCount(), 1);
    EXPECT_TRUE(w.mnuEdit->isEnabled());

    w.ReceiveMode = true;
    w.SetButtons();
    EXPECT_FALSE(w.mnuRebuildIndexes->isEnabled());
    EXPECT_FALSE(w.mnuPreferences->isEnabled());
}

TEST_F(MainScreenTest, HelpAboutAndTheWebPage)
{
    KnownPort();
    TTestMainScreen& w = Open();
    w.Contents1->trigger();
    w.TroubleshootingTips1->trigger();
    EXPECT_EQ(Ui.HelpContexts, std::vector<int>({1009, 1026}));
    w.VisitOurInternetWebsite1->trigger();
    EXPECT_EQ(Ui.OpenedUrls.size(), 1);
    EXPECT_TRUE(w.mnuOnLine->menuAction()->isVisible());
    bool okShown = false;
    w.Answer = [&](QDialog& d) {
        // isHidden() tells whether the button was hidden on purpose. isVisible() would be false in
        // any case, since the dialog is never shown here.
        okShown = !dynamic_cast<TSplashform&>(d).OKButton->isHidden();
        return int(QDialog::Accepted);
    };
    w.About1->trigger();
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TSplashform"});
    EXPECT_TRUE(okShown);
}

TEST_F(MainScreenTest, ShowHintsTurnsEveryHintOffAndIsKept)
{
    KnownPort();
    TTestMainScreen& w = Open();
    EXPECT_TRUE(w.mnuShowHint->isChecked());
    // The style is asked as Qt itself asks it, so the delay has to be installed for the whole
    // application and not in the window alone.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1200);

    // A hint event that reaches a button, or does not.
    struct TCounter : QObject {
        int Hints = 0;
        // Sits on the button, behind any filter of the application, so it counts the hint events
        // that get through. Returning false passes them on.
        bool eventFilter(QObject*, QEvent* e) override
        {
            Hints += e->type() == QEvent::ToolTip;
            return false;
        }
    } counter;
    w.Newbutton->installEventFilter(&counter);
    auto hover = [&] {
        QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w.Newbutton->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w.Newbutton, &e);
    };
    hover();
    EXPECT_EQ(counter.Hints, 1);

    // Some text has to be in the status line first, or the check that switching hints off clears
    // it would prove nothing.
    w.SetStatus("something");
    w.mnuShowHint->trigger();
    EXPECT_FALSE(w.mnuShowHint->isChecked());
    EXPECT_FALSE(AppSettings.Hints.On);
    EXPECT_TRUE(w.status->Caption().isEmpty());
    hover();
    EXPECT_EQ(counter.Hints, 1) << "no hint while they are off";
    // The file is read straight after the switch, while the window is still open. The default "?"
    // tells a missing entry from a stored "0".
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Hints", "On", "?"), "0");

    w.mnuShowHint->trigger();
    EXPECT_TRUE(w.mnuShowHint->isChecked());
    hover();
    EXPECT_EQ(counter.Hints, 2);
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Hints", "On", "?"), "1");
    w.Newbutton->removeEventFilter(&counter);
}

TEST_F(MainScreenTest, TabsSwitchThePageAndTheCommands)
{
    KnownPort();
    TTestMainScreen& w = Open();
    EXPECT_EQ(w.TabSet1->tabText(0), "Outgoing");
    EXPECT_EQ(w.TabSet1->tabText(1), "Incoming");
    EXPECT_EQ(w.GraphicPanel2->Caption(), "Outgoing Faxes");
    EXPECT_EQ(w.GraphicPanel1->Caption(), "Incoming Faxes");
    EXPECT_TRUE(w.mnuNew->isEnabled());
    w.TabSet1->setCurrentIndex(1);
    EXPECT_EQ(w.NoteBook->currentIndex(), 1);
    EXPECT_FALSE(w.mnuNew->isEnabled());
    w.TabSet1->setCurrentIndex(0);
    // The other direction: the program turns to the received faxes by itself, and the tab bar has
    // to follow as well as the page.
    w.ShowIncomingPage();
    EXPECT_EQ(w.TabSet1->currentIndex(), 1);
    EXPECT_EQ(w.NoteBook->currentIndex(), 1);
}

// ---- closing ----

TEST_F(MainScreenTest, ClosingWhileAFaxComesInAsksFirst)
{
    KnownPort();
    TTestMainScreen& w = Open();
    // ReceiveButtonClick is then counted and not carried out, so ReceiveMode stays as the test
    // sets it.
    w.TakeOverFlows = true;
    w.show();
    Ui.RunPosted();
    w.ReceiveMode = true;
    // Stands for a call in progress. Both flags are set by hand, with no modem involved.
    w.ReceivingNow = true;
    Ui.Answers.push_back(idNo);
    w.Exitbutton->click();
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "You are receiving a fax. Exit the program?");
    EXPECT_EQ(Ui.Messages[0].Caption, "Exit");
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Tables.FaxTable.Active());
    // After a No nothing of the shutdown may have begun: the window, the tables and receive mode
    // are as before.
    EXPECT_EQ(w.ReceiveCalls, 0);

    Ui.Answers.push_back(idYes);
    // Moves the window so that the stored position must come from this close and not from the
    // first showing.
    w.move(33, 44);
    w.Exit1->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Tables.FaxTable.Active());
    EXPECT_FALSE(w.Tables.RecTable.Active());
    EXPECT_EQ(w.ReceiveCalls, 1) << "receive mode is stopped on the way out";
    const TIniFile ini(IniFileName());
    // Compared with the real geometry and not with 33, since a window manager may place the frame
    // differently from what was asked.
    EXPECT_EQ(ini.ReadInteger("TMainScreen_Placement", "Left", -1), w.geometry().left());
}

TEST_F(MainScreenTest, NoCloseWhileAFaxFileIsBuilt)
{
    KnownPort();
    TTestMainScreen& w = Open();
    w.show();
    // Puts the window in the state it has during a build, without building anything. The close is
    // then refused with a beep and no question.
    w.EnableButtonBar(false);
    EXPECT_FALSE(w.ButtonBarEnabled());
    EXPECT_FALSE(w.close());
    EXPECT_EQ(Ui.Beeps, 1);
    EXPECT_TRUE(w.isVisible());
    w.EnableButtonBar(true);
    EXPECT_TRUE(w.close());
}

// ---- pictures for the eye ----

TEST_F(MainScreenTest, PicturesOfTheWindowOnRequest)
{
    // Without the variable the test is skipped, so a normal run writes no pictures.
    const char* dir = std::getenv("MORVANE_MAIN_SHOT");
    if (!dir)
        GTEST_SKIP() << "set MORVANE_MAIN_SHOT to a folder to get the pictures";
    KnownPort();
    TTestMainScreen& w = Open();
    AddSent(w, {"Quarterly figures", "Anna Berg", "+49 30 5550100", true, {2026, 12, 18}, "09:41"});
    AddSent(w, {"Offer for the new office furniture", "Brightwater Trading Ltd.", "0044 20 7946 0958", false});
    AddSent(w, {"Meeting on Monday", "Dr. Jean-Luc Moreau", "+33 1 7010 2030", true, {2026, 12, 17}, "16:05"});
    // Gives the current record another last result, so the picture shows more than one text in
    // that column.
    w.Tables.FaxTable.Edit();
    w.Tables.FaxTable.FieldByName("LASTRESULT").SetAsString("Busy");
    w.Tables.FaxTable.Post();
    AddReceived(w, {"+49 30 1234567", "FAX0001.FXI", "Invoice 4711", {2026, 12, 18}, "10:15", 2});
    AddReceived(w, {"OFFICE PARIS", "FAX0002.FXI", "", {2026, 12, 19}, "08:02", 1});
    w.show();
    Ui.RunPosted();
    QApplication::processEvents();
    // Set for the picture alone; no fax file is being built at this point.
    w.SetStatus("Creating fax file....");
    const QString d = QString::fromLocal8Bit(dir);
    EXPECT_TRUE(w.grab().save(d + "/main-sent.png"));
    w.TabSet1->setCurrentIndex(1);
    w.SetStatus(QString());
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(d + "/main-received.png"));
    // popup() returns at once and leaves the menu open to be grabbed, where exec() would block
    // until somebody closed it.
    w.FileMenu->popup(w.mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    EXPECT_TRUE(w.FileMenu->grab().save(d + "/main-file-menu.png"));
    w.FileMenu->hide();
    TEditReceiveNotes notes(&w);
    notes.Descript->setText("From: +49 30 1234567");
    notes.Notes->setText("Invoice 4711");
    notes.show();
    QApplication::processEvents();
    EXPECT_TRUE(notes.grab().save(d + "/notes.png"));
    TSplashform about(&w);
    about.OKButton->show();
    about.show();
    QApplication::processEvents();
    EXPECT_TRUE(about.grab().save(d + "/about.png"));
    about.hide();

    // The viewer of a received fax on a machine without a printer.
    Ui.Printers.clear();
    MakeFaxFile(HomePath("receive/FAX0002.FXI"));
    // Shows the viewer without a modal loop, takes the picture and rejects it, so the command
    // comes back without a user.
    w.Answer = [&](QDialog& dialog) {
        dialog.show();
        // Xvfb has no window manager to activate it.
        dynamic_cast<TFaxViewer&>(dialog).FormActivate();
        QApplication::processEvents();
        EXPECT_TRUE(dialog.grab().save(d + "/viewer-pdf.png"));
        return int(QDialog::Rejected);
    };
    // Row 0 is the fax of 19 December, FAX0002, the one whose file was made above. Another row
    // would end in the message about a missing file.
    w.RecFaxGrid->setCurrentIndex(w.RecDataSource->index(0, 0));
    w.mnuViewPrint->trigger();
    EXPECT_EQ(w.Shown.back(), "TFaxViewer");
}
