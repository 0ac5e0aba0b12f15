// Receive mode in the main window, with a scripted modem on COM1 and a
// scripted receive component: the Receive command's caption and hint, the
// incoming list as faxes arrive, View while receive mode is on, the close
// question while a fax comes in, start at start-up, and pictures.

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "app/widgets/pzlabel.h"
#include "app/windows/main/tests/mainfixture.h"
#include "app/windows/receive/receivemode.h"
#include "app/windows/viewer/viewfax.h"
#include "faximage/fxiformat.h"
#include "platform/tables/qt/tablemodel.h"
#include "testing/app/modemfixture.h"
#include "testing/image/fxitiff.h"
#include "testing/receive/scriptedreceivefax.h"

namespace {

namespace fs = std::filesystem;

// A one-page fax file with a bar whose place depends on seed.
void WriteFax(const std::string& path, int seed)
{
    // 216 bytes of eight pixels make the 1728-pixel row. Seed 0 fills bytes 10 to 39 of rows 20 to
    // 99, seed 1 bytes 40 to 69; seed 5 ends at byte 189, and a larger one would run past the row.
    std::vector<testing_fx::Row> rows(120, testing_fx::Row(216, 0));
    for (int y = 20; y < 100; ++y)
        for (int x = 10 + seed * 30; x < 40 + seed * 30; ++x)
            rows[size_t(y)][size_t(x)] = 0xFF;
    const std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(rows, 1728);
    FxiRawWriter w;
    // ASSERT macros leave only this helper: a failure marks the test as failed, but the caller
    // carries on.
    ASSERT_EQ(w.Create(path, "FAR END"), 0);
    ASSERT_EQ(w.BeginPage(pfFine), 0);
    ASSERT_EQ(w.Append(data.data(), data.size()), 0);
    ASSERT_EQ(w.EndPage(), 0);
    ASSERT_EQ(w.Close(), 0);
}

// Runs the main window against a scripted port and receive component. The ini file must be
// complete before Open makes the window, and receive mode must be on before Arrive, which works
// through Fax.
class MainReceiveTest : public ModemPortTest {
protected:
    void SetUp() override
    {
        ModemPortTest::SetUp(); // a data folder of the test's own
        // AppSettings is shared by all tests in the program, so it goes back to its defaults
        // before and after each one.
        AppSettings = TAppSettings();
        // ComPort counts from zero: 0 here is the COM1 that ModemOn(1) scripts below. Settings
        // follows as further sections, so a derived fixture has to fill it before this runs.
        std::ofstream(IniFileName()) << "[Modem]\nComPort=0\n" << Settings;
        ModemOn(1).AddReply("AT", "OK", 20);
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the port fixture it was using are still
        // there.
        Window.reset();
        AppSettings = TAppSettings();
        ModemPortTest::TearDown();
    }

    TTestMainScreen& Open()
    {
        Window = std::make_unique<TTestMainScreen>();
        // Set before show, because with AtStartup the posted work run below already starts receive
        // mode and needs the scripted component.
        Window->ReceiveComponentMaker = ScriptedComponent(Fax);
        Window->show();
        Ui.RunPosted();
        return *Window;
    }

    // A whole call: accepted, its file written, pages reported, logged.
    void Arrive(const std::string& from, const std::string& name, int seed)
    {
        ASSERT_TRUE(Fax->Accept());
        // The file goes into the folder that receive mode gave the component, where the viewer
        // later looks for it.
        Fax->File = Fax->Folder + "/" + name;
        WriteFax(Fax->File, seed);
        Fax->Log(lcReceiveStart);
        Fax->Remote = from;
        Fax->Page = 1;
        Fax->StatusTextValue = "Getting page data";
        Fax->FireStatus(false, false);
        // Taken in mid-call, since the second FireStatus replaces the caption. Text, sender and
        // page are joined here, as in "Getting page data from: OFFICE PARIS, page 1".
        Calls.push_back(Window->status->Caption());
        Fax->Log(lcReceiveOk);
        Fax->StatusTextValue = "Waiting for incoming call";
        // With no sender and no page the caption falls back to the bare status text.
        Fax->Remote.clear();
        Fax->Page = 0;
        Fax->FireStatus(false, false);
        // Runs what the arrival has posted, so that callers see the list up to date.
        Ui.RunPosted();
    }

    // Reads the senders through the grid's model, in row order. The column is found by its
    // heading, so moving columns does not break the tests.
    QStringList ListedSenders() const
    {
        QStringList out;
        TTableModel* m = Window->RecDataSource;
        int from = -1;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "From")
                from = c;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, from), Qt::DisplayRole).toString();
        return out;
    }

    // Extra ini text, read once in SetUp; later changes have no effect.
    std::string Settings;
    // Declared before Window, so it is destroyed after it.
    TFakeUi Ui;
    std::unique_ptr<TTestMainScreen> Window;
    // Not deleted by the fixture; valid to use only once receive mode has been started.
    TScriptedReceiveComponent* Fax = nullptr;
    QStringList Calls; // the status line during each call
};

TEST_F(MainReceiveTest, TheButtonsAfterReceiveStayInPlaceWhenItsCaptionChanges)
{
    TTestMainScreen& w = Open();
    w.show();
    QApplication::processEvents();
    // The position is read after pending events are handled, when the layout has settled.
    const int view = w.ViewFaxButton->x();
    w.mnuReceive->trigger();
    ASSERT_TRUE(w.ReceiveMode);
    // Qt lays out again through posted events; without this the old position would be compared
    // with itself.
    QApplication::processEvents();
    EXPECT_EQ(w.ViewFaxButton->x(), view);
    w.mnuReceive->trigger();
    ASSERT_FALSE(w.ReceiveMode);
    QApplication::processEvents();
    EXPECT_EQ(w.ViewFaxButton->x(), view);
}

TEST_F(MainReceiveTest, ReceiveModeShowsItsFaxesAsTheyArriveAndViewStaysAvailable)
{
    TTestMainScreen& w = Open();
    EXPECT_EQ(w.ReceiveButton->text(), "&Receive");
    w.mnuReceive->trigger();
    ASSERT_TRUE(w.ReceiveMode);
    EXPECT_EQ(w.ReceiveButton->text(), "STOP");
    EXPECT_EQ(w.ReceiveButton->toolTip(), "Stop receiving faxes");
    EXPECT_EQ(w.mnuReceive->text(), "Receive Faxes") << "the menu item keeps its text";
    EXPECT_EQ(w.TabSet1->currentIndex(), 1);
    EXPECT_EQ(w.NoteBook->currentIndex(), 1);
    EXPECT_TRUE(w.ReceiveModeUnit().StartingFaxForm()->isVisible());
    // Arrive builds its paths from this folder, so a wrong one would also break the viewer check
    // below.
    EXPECT_EQ(Fax->Folder, w.ReceiveFolder());
    EXPECT_FALSE(w.mnuSend->isEnabled());
    EXPECT_FALSE(w.mnuRebuildIndexes->isEnabled());
    EXPECT_FALSE(w.mnuPreferences->isEnabled());
    EXPECT_TRUE(w.mnuReceive->isEnabled());

    Arrive("+49 30 1234567", "FAX0001.FXI", 0);
    Arrive("OFFICE PARIS", "FAX0002.FXI", 1);
    EXPECT_EQ(Calls, QStringList({"Getting page data from: +49 30 1234567, page 1",
                                  "Getting page data from: OFFICE PARIS, page 1"}));
    EXPECT_EQ(w.status->Caption(), "Waiting for incoming call");
    EXPECT_TRUE(Ui.Messages.empty());
    // The list shows both at once, the newest first.
    EXPECT_EQ(ListedSenders(), QStringList({"OFFICE PARIS", "+49 30 1234567"}));
    EXPECT_TRUE(w.RecFaxGrid->isEnabled());
    EXPECT_FALSE(w.mnuEdit->isEnabled()) << "received faxes are not edited in receive mode";
    EXPECT_FALSE(w.mnuDelete->isEnabled());
    ASSERT_TRUE(w.mnuViewPrint->isEnabled()) << "viewing stays available";

    std::string viewed;
    // Stands in for the viewer's modal run: it notes the file name and returns at once.
    w.Answer = [&](QDialog& d) {
        viewed = dynamic_cast<TFaxViewer&>(d).ViewFileName;
        return int(QDialog::Rejected);
    };
    w.mnuViewPrint->trigger();
    EXPECT_EQ(w.Shown, std::vector<std::string>{"TFaxViewer"});
    // The newest fax heads the list and is the one View opens, here the second arrival.
    EXPECT_EQ(viewed, w.ReceiveFolder() + "/FAX0002.FXI");
    EXPECT_TRUE(w.ReceiveMode) << "viewing does not end receive mode";

    w.mnuReceive->trigger();
    EXPECT_FALSE(w.ReceiveMode);
    EXPECT_EQ(Fax->Calls.back(), "abort");
    EXPECT_EQ(w.ReceiveButton->text(), "Receive");
    EXPECT_EQ(w.ReceiveButton->toolTip(), "Start receiving faxes");
    EXPECT_TRUE(w.mnuRebuildIndexes->isEnabled());
    EXPECT_TRUE(w.mnuEdit->isEnabled());
}

TEST_F(MainReceiveTest, ClosingWhileAFaxComesInAsksFirst)
{
    TTestMainScreen& w = Open();
    w.mnuReceive->trigger();
    ASSERT_TRUE(w.ReceiveMode);
    // Accept alone puts the window in the middle of a call; no file is needed for the question to
    // appear.
    ASSERT_TRUE(Fax->Accept());
    ASSERT_TRUE(w.ReceivingNow);

    Ui.Answers = {idNo};
    // close returns false when the window ignores the close event.
    EXPECT_FALSE(w.close());
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "You are receiving a fax. Exit the program?");
    EXPECT_EQ(Ui.Messages[0].Caption, "Exit");
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.ReceiveMode) << "No keeps the program in receive mode";
    // The whole call record is searched, as an abort followed by another call would not be the
    // last entry.
    EXPECT_EQ(std::count(Fax->Calls.begin(), Fax->Calls.end(), "abort"), 0);

    Ui.Answers = {idYes};
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.ReceiveMode);
    EXPECT_EQ(Fax->Calls.back(), "abort");
    // The port has to be released along with the component, not just the mode flag cleared.
    EXPECT_FALSE(w.ReceiveModeUnit().FxComPort1.Open());
}

// No call is accepted here, so receive mode alone must not raise the question.
TEST_F(MainReceiveTest, ClosingBetweenCallsStopsReceiveModeWithoutAQuestion)
{
    TTestMainScreen& w = Open();
    w.mnuReceive->trigger();
    ASSERT_TRUE(w.ReceiveMode);
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_FALSE(w.ReceiveMode);
    EXPECT_EQ(Fax->Calls.back(), "abort");
    EXPECT_FALSE(w.ReceiveModeUnit().FxComPort1.Open());
}

class MainReceiveAtStartupTest : public MainReceiveTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which writes it to the ini file.
        Settings = "[Receive]\nAtStartup=1\n";
        MainReceiveTest::SetUp();
    }
};

TEST_F(MainReceiveAtStartupTest, ReceiveModeStartsAtTheFirstActivation)
{
    TTestMainScreen& w = Open();
    // Open has already shown the window and run the posted work, so the start has happened without
    // any command from the test.
    EXPECT_EQ(w.ReceiveCalls, 1);
    EXPECT_TRUE(w.ReceiveMode);
    EXPECT_EQ(w.ReceiveButton->text(), "STOP");
    // Counts starts of the component itself, so a second start behind a single handler call would
    // show up.
    EXPECT_EQ(std::count(Fax->Calls.begin(), Fax->Calls.end(), "start"), 1);
}

// The incoming list after two arrivals, and the notice, for a person to look
// at: MORVANE_MAIN_SHOT names the folder (xvfb-run, the xcb platform).
TEST_F(MainReceiveTest, PicturesOfReceiveModeOnRequest)
{
    const char* dir = std::getenv("MORVANE_MAIN_SHOT");
    // The skip macro returns from the test, so no window is opened without a folder.
    if (!dir)
        GTEST_SKIP() << "set MORVANE_MAIN_SHOT to a folder to get the pictures";
    TTestMainScreen& w = Open();
    w.mnuReceive->trigger();
    ASSERT_TRUE(w.ReceiveMode);
    TStartingFaxForm* notice = w.ReceiveModeUnit().StartingFaxForm();
    QApplication::processEvents();
    const QString d = QString::fromLocal8Bit(dir);
    EXPECT_TRUE(notice->grab().save(d + "/receive-notice.png"));
    // Dismisses the notice before the faxes arrive.
    notice->okbutton->click();
    Arrive("+49 30 1234567", "FAX0001.FXI", 0);
    Arrive("OFFICE PARIS", "FAX0002.FXI", 1);
    QApplication::processEvents();
    // Leaves the event loop 100 ms to finish painting before the grab.
    QTest::qWait(100);
    EXPECT_TRUE(w.grab().save(d + "/receive-two-arrivals.png"));
}

} // namespace
