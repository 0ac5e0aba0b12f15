// The Preferences command of the main window: the first run's wizard once
// the window shows, and the command refused while receive mode is on.

#include "app/windows/main/tests/mainfixture.h"

#include "app/windows/prefs/pref.h"
#include "platform/ini/inifile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

// The user's part in the wizard: what it showed, and how it ended.
struct TWizardSeen {
    bool FirstRun = false;
    bool NoteShown = false;
    bool FinishAtStart = false;
};

// The returned callable keeps references to ui and seen, so both must outlive every dialog it
// answers. Each run overwrites the three flags, so one object can report a second wizard run.
std::function<int(QDialog&)> PageThroughAndFinish(TFakeUi& ui, TWizardSeen& seen, bool finish)
{
    return [&ui, &seen, finish](QDialog& dialog) {
        // A dialog of another type makes this reference cast throw std::bad_cast instead of being
        // paged through.
        auto& w = dynamic_cast<TPreferences&>(dialog);
        // Nothing runs exec here, so the dialog must be shown by hand: isVisible below is false
        // for any child of a hidden window.
        w.show();
        QApplication::processEvents();
        seen.FirstRun = w.FirstRun;
        seen.NoteShown = w.FirstTimeLabel->isVisible();
        seen.FinishAtStart = w.Finishbutton->isEnabled();
        // A click on a disabled button does nothing, and Finish starts out disabled on a first
        // run, so the pages are walked until Next goes grey.
        while (w.Nextbutton->isEnabled())
            w.Nextbutton->click();
        // Queued before the click, because a question raised by Finish or Cancel takes its answer
        // while the click is still running.
        ui.Answers = {idYes};
        if (finish)
            w.Finishbutton->click();
        else
            w.Cancelbutton->click();
        return w.result();
    };
}

} // namespace

TEST_F(MainScreenTest, AFirstStartLeadsThroughTheWizardOnceTheWindowShows)
{
    TTestMainScreen& w = Open();
    TWizardSeen seen;
    w.Answer = PageThroughAndFinish(Ui, seen, true);
    w.show();
    EXPECT_TRUE(w.Shown.empty()) << "not before the window shows";
    Ui.RunPosted();
    ASSERT_EQ(w.Shown, std::vector<std::string>{"TPreferences"});
    EXPECT_TRUE(seen.FirstRun);
    EXPECT_TRUE(seen.NoteShown);
    EXPECT_FALSE(seen.FinishAtStart);
    EXPECT_FALSE(w.FirstRun);
    // The default is empty, so "0" can only come from a stored entry.
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Modem", "ComPort", ""), "0")
        << "the port shown is stored: the next start is no first run";

    // The command later on: no first run any more.
    w.mnuPreferences->trigger();
    // Shown keeps growing: the first run's entry plus this one.
    ASSERT_EQ(w.Shown.size(), 2u);
    EXPECT_FALSE(seen.FirstRun);
    EXPECT_FALSE(seen.NoteShown);
    EXPECT_TRUE(seen.FinishAtStart);
}

TEST_F(MainScreenTest, AFirstRunCancelledStoresNoPort)
{
    TTestMainScreen& w = Open();
    TWizardSeen seen;
    w.Answer = PageThroughAndFinish(Ui, seen, false);
    w.show();
    Ui.RunPosted();
    ASSERT_EQ(w.Shown, std::vector<std::string>{"TPreferences"});
    // The default comes back only if the key is absent, which shows that cancelling wrote nothing.
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Modem", "ComPort", "none"), "none");
    EXPECT_EQ(AppSettings.Modem.ComPort, 0) << "in memory as before";
}

TEST_F(MainScreenTest, PreferencesWaitWhileReceiveModeIsOn)
{
    // Comes before Open so that the start brings up no wizard and Shown is still empty at the end.
    KnownPort();
    TTestMainScreen& w = Open();
    w.show();
    Ui.RunPosted();
    w.ReceiveMode = true;
    w.SetButtons();
    EXPECT_FALSE(w.mnuPreferences->isEnabled());
    // Called directly, since a disabled action does not trigger: the handler itself must refuse,
    // with one beep and no dialog.
    w.mnuPreferencesClick();
    EXPECT_TRUE(w.Shown.empty());
    EXPECT_EQ(Ui.Beeps, 1);
}
