// The wizard itself: its pages and buttons, the first-run rule, the
// questions on Finish and Cancel, the init-string presets, "Same as SEND",
// the WAV file and the printer list.

#include "app/windows/prefs/tests/prefsfixture.h"

#include "app/windows/prefs/prefradiogroup.h"
#include "testing/util/toolrunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The titles are written out instead of taken from preftexts, so a slip there makes a test fail.
// Position i is page i, which the tests below use as an index.
const QStringList kTitles = {"Wizard Information",       "Modem and Communications Port", "Sending Faxes - Part 1",
                             "Sending Faxes - Part 2",   "Sending Faxes - Part 3",        "Receiving Faxes - Part 1",
                             "Receiving Faxes - Part 2", "Receiving Faxes - Part 3"};

// Reads the entries in list order, so a comparison also catches a wrong order.
QStringList ComboItems(const QComboBox* c)
{
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

} // namespace

// ---- frame and pages ----

TEST_F(PrefsTest, FrameHasEightTitledPagesAndStartsOnTheFirst)
{
    // Made without an argument this is not a first run; the Finish tests below rely on that to
    // finish from page 3.
    auto w = Make();
    EXPECT_EQ(w->windowTitle(), "Preferences Wizard");
    EXPECT_EQ(w->Notebook1->count(), TPreferences::kPageCount);
    EXPECT_EQ(ComboItems(w->PageCombo), kTitles);
    EXPECT_EQ(w->CurrentPage(), 0);
    EXPECT_EQ(w->PageCombo->currentIndex(), 0);
    EXPECT_EQ(w->PageLabel->text(), "Wizard Information");
    EXPECT_EQ(w->Helpbutton->text(), "&Help");
    EXPECT_EQ(w->BackButton->text(), "< Back");
    EXPECT_EQ(w->Nextbutton->text(), "Next >");
    EXPECT_EQ(w->Finishbutton->text(), "&Finish");
    EXPECT_EQ(w->Cancelbutton->text(), "Cance&l");
    EXPECT_EQ(w->Helpbutton->toolTip(), "Get Windows help for Preferences");
    EXPECT_EQ(w->Cancelbutton->toolTip(), "Cancel changes to preferences");
    // Each page holds its own controls.
    const struct {
        // A sample from every page, not a full list: usually one control from its upper and one
        // from its lower part.
        QWidget* control;
        int page;
    } where[] = {{w->ComPort, 1},
                 {w->ResetAfterString, 1},
                 {w->FaxClass, 2},
                 {w->HelpWithInitbutton, 2},
                 {w->Name, 3},
                 {w->DialPrefix, 3},
                 {w->DialAttempts, 4},
                 {w->CheckIgnoreBusy, 4},
                 {w->FaxClassReceive, 5},
                 {w->HelpWithInitRECButton, 5},
                 {w->AnswerOnRing, 6},
                 {w->UseECMReceive, 6},
                 {w->WaveFileEdit, 7},
                 {w->PrintFaxOnReceiptPrinter, 7},
                 {w->FirstTimeLabel, 0}};
    // isAncestorOf accepts any depth, so a control may sit inside layouts' helper widgets or
    // frames as long as it is on the right page.
    for (const auto& c : where)
        EXPECT_TRUE(w->Notebook1->widget(c.page)->isAncestorOf(c.control)) << c.control->objectName().toStdString();
    // The groups and lists with their items.
    EXPECT_EQ(w->ComPort->Count(), 6);
    // The count and the last item together pin the numbering that the settings file depends on.
    EXPECT_EQ(w->ComPort->Button(5)->text(), "Com6");
    EXPECT_EQ(w->ToneOrPulse->Button(1)->text(), "Pulse");
    EXPECT_EQ(w->FaxClass->title(), "Fax &class for SENDING Faxes");
    EXPECT_EQ(w->FaxClassReceive->title(), "Fax &class for RECEIVING Faxes");
    // Sending and receiving have to offer the same classes, since "Same as SEND" copies the bare
    // index.
    for (TPrefRadioGroup* g : {w->FaxClass, w->FaxClassReceive})
        EXPECT_EQ(g->Button(3)->text(), "class 2.0");
    // The rate's index is copied in the same way, so both lists must be equal.
    for (QComboBox* c : {w->TransferRate, w->TransferRateReceive})
        EXPECT_EQ(ComboItems(c), (QStringList{"2400", "4800", "7200", "9600", "12000", "14400"}));
    EXPECT_EQ(w->AnswerOnRing->Button(2)->text(), "3");
    // These lengths limit what can be typed into the two edits.
    EXPECT_EQ(w->Name->maxLength(), 35);
    EXPECT_EQ(w->FaxNumber->maxLength(), 20);
}

// Walks all eight pages twice. On page 3, for example, Finish is enabled on a later run and
// disabled on a first one, while Back and Next are enabled in both.
TEST_F(PrefsTest, ButtonsFollowThePageAndTheFirstRun)
{
    for (const bool firstRun : {true, false}) {
        auto w = Make(firstRun);
        for (int p = 0; p < TPreferences::kPageCount; ++p) {
            SCOPED_TRACE(testing::Message() << "first run " << firstRun << ", page " << p);
            // Goes straight to the page, so the button states must follow from the page alone and
            // not from the way to it.
            w->PageComboClick(p);
            EXPECT_EQ(w->BackButton->isEnabled(), p > 0);
            EXPECT_EQ(w->Nextbutton->isEnabled(), p < 7);
            EXPECT_EQ(w->Finishbutton->isEnabled(), p == 7 || !firstRun);
            EXPECT_EQ(w->PageLabel->text(), kTitles[p]);
            EXPECT_EQ(w->PageCombo->currentIndex(), p);
            // Enter goes on, and finishes on the last page.
            EXPECT_EQ(w->Nextbutton->isDefault(), p < 7);
            // The default button has to move along with the page: a Next that is disabled but
            // still default would leave Enter without effect.
            EXPECT_EQ(w->Finishbutton->isDefault(), p == 7);
        }
    }
}

TEST_F(PrefsTest, BackNextAndThePageList)
{
    auto w = Make(true);
    w->show();
    // Seven clicks lead from page 0 to page 7.
    for (int p = 1; p < 8; ++p) {
        w->Nextbutton->click();
        EXPECT_EQ(w->CurrentPage(), p);
    }
    // Called directly because Next is disabled on page 7 and click() does nothing on a disabled
    // button; this way the handler's own limit is tested.
    w->NextbuttonClick(); // past the end: nothing
    EXPECT_EQ(w->CurrentPage(), 7);
    w->BackButton->click();
    EXPECT_EQ(w->CurrentPage(), 6);
    EXPECT_EQ(w->PageLabel->text(), "Receiving Faxes - Part 2");
    // Choosing from the list jumps there; a first run may finish once there.
    w->PageCombo->setCurrentIndex(0);
    // A real key press, since it is the user's choice from the list that has to change the page.
    // End moves the list from entry 0 to the last one, page 7.
    QTest::keyClick(w->PageCombo, Qt::Key_End);
    EXPECT_EQ(w->CurrentPage(), 7);
    EXPECT_TRUE(w->Finishbutton->isEnabled());
    w->PageComboClick(0);
    w->BackButtonClick(); // before the start: nothing
    EXPECT_EQ(w->CurrentPage(), 0);
    // Having been on the last page is not remembered: back on page 0 of a first run, Finish is
    // disabled again.
    EXPECT_FALSE(w->Finishbutton->isEnabled());
}

// Help opens one topic for each page, and several pages share one: pages 2 to 4 give 3502 and
// pages 5 to 7 give 3503.
TEST_F(PrefsTest, HelpByPageAndForInitStrings)
{
    auto w = Make();
    for (int p = 0; p < 8; ++p) {
        w->PageComboClick(p);
        w->Helpbutton->click();
    }
    EXPECT_EQ(Ui.HelpContexts, (std::vector<int>{1022, 3501, 3502, 3502, 3502, 3503, 3503, 3503}));
    // Emptied so that the second comparison sees nothing but the two init-string buttons.
    Ui.HelpContexts.clear();
    w->HelpWithInitbutton->click();
    w->HelpWithInitRECButton->click();
    EXPECT_EQ(Ui.HelpContexts, (std::vector<int>{1026, 1026}));
}

// Both kinds of run are made, as a note that was always visible would pass the first half.
TEST_F(PrefsTest, TheFirstRunNoteShowsOnlyOnAFirstRun)
{
    for (const bool firstRun : {true, false}) {
        auto w = Make(firstRun);
        // isVisible is true only when the window and the page are shown as well, so without show()
        // the first-run half would fail.
        w->show();
        EXPECT_EQ(w->FirstTimeLabel->isVisible(), firstRun);
        EXPECT_EQ(w->FirstTimeLabel->text(),
                  "While the default settings will work for most people, be sure to verify that the COMMUNICATIONS "
                  "PORT and FAX CLASS settings are correct before continuing to use the program.");
    }
}

// ---- Finish and Cancel ----

TEST_F(PrefsTest, FinishAsksAndNoKeepsTheWizardOpen)
{
    // Not a first run, so Finish works from page 3.
    auto w = Make();
    // One answer for each question, in order: No to the first Finish, Yes to the second.
    Ui.Answers = {idNo, idYes};
    const int result = PlayWizard(*w, [](TPreferences& p) {
        p.PageComboClick(3);
        p.Finishbutton->click();
        EXPECT_TRUE(p.isVisible()) << "No to the question stays";
        p.Finishbutton->click();
    });
    EXPECT_EQ(result, mrOk);
    ASSERT_EQ(Ui.Messages.size(), 2u);
    // Both questions must be alike. Finish offers Yes and No, without the third button that the
    // question on Cancel has.
    for (const TMessageRequest& m : Ui.Messages) {
        EXPECT_EQ(m.Text, "Save changes?");
        EXPECT_EQ(m.Caption, "Save Preferences");
        EXPECT_EQ(m.Buttons, (std::vector<int>{idYes, idNo}));
        EXPECT_EQ(m.Icon, TMessageIcon::Question);
    }
}

TEST_F(PrefsTest, OnAFirstRunFinishWaitsForTheLastPage)
{
    auto w = Make(true);
    Ui.Answers = {idYes};
    const int result = PlayWizard(*w, [](TPreferences& p) {
        for (int page = 0; page < 7; ++page) {
            // Neither the button nor Enter finishes before the last page.
            p.Finishbutton->click();
            // The button above is disabled, so its click does nothing. Calling the handler shows
            // that it refuses by itself as well.
            p.FinishbuttonClick();
            EXPECT_TRUE(p.isVisible()) << page;
            p.Nextbutton->click();
        }
        // Return goes to the dialog, not to a button, so it is the default button that has to
        // react: Finish on page 7.
        QTest::keyClick(&p, Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk) << "Enter on the last page is Finish";
    // One question in all: the fourteen attempts on pages 0 to 6 asked nothing.
    EXPECT_EQ(Ui.Messages.size(), 1u);
}

TEST_F(PrefsTest, CancelWorksOnEveryPageOfAFirstRun)
{
    // Each round needs a new wizard, as Cancel closes it.
    for (int page = 0; page < 8; ++page) {
        auto w = Make(true);
        const int result = PlayWizard(*w, [page](TPreferences& p) {
            p.PageComboClick(page);
            p.Cancelbutton->click();
        });
        EXPECT_EQ(result, mrCancel) << page;
    }
    // Escape is Cancel too.
    auto w = Make(true);
    EXPECT_EQ(PlayWizard(*w, [](TPreferences& p) { QTest::keyClick(&p, Qt::Key_Escape); }), mrCancel);
    // Covers the eight rounds above and the Escape run together, since the messages are not
    // cleared in between.
    EXPECT_TRUE(Ui.Messages.empty()) << "nothing was changed, so nothing is asked";
}

TEST_F(PrefsTest, CancelAfterAChangeAsksWhetherToSave)
{
    // Yes ends with mrOk like Finish, so RunPreferences stores the entries; No gives up the
    // change; Cancel returns to the open wizard.
    const struct {
        int answer;
        int result; // -1: still open
    } cases[] = {{idYes, mrOk}, {idNo, mrCancel}, {idCancel, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The size check below counts the messages of one round only.
        Ui.Messages.clear();
        Ui.Answers = {c.answer};
        auto w = Make();
        const int result = PlayWizard(*w, [](TPreferences& p) {
            // One changed control is enough to bring up the question.
            p.Name->setText("Someone Else");
            p.Cancelbutton->click();
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(Ui.Messages.size(), 1u);
        EXPECT_EQ(Ui.Messages[0].Text, "Save changes?");
        EXPECT_EQ(Ui.Messages[0].Caption, "Save Preferences");
        EXPECT_EQ(Ui.Messages[0].Buttons, (std::vector<int>{idYes, idNo, idCancel}));
    }
    // A change taken back is no change.
    Ui.Messages.clear();
    // Set before the wizard is made, so that "4" is the state the later entry is compared with.
    AppSettings.Dialing.DialAttempts = 4;
    auto w = Make();
    EXPECT_EQ(PlayWizard(*w,
                         [](TPreferences& p) {
                             // The edit goes from 4 to 9 and back to 4, the box from off to on to
                             // off. Only the final states count, so Cancel closes without a
                             // question; a mere "was touched" mark would fail here.
                             p.DialAttempts->setText("9");
                             p.UseECM->setChecked(true);
                             p.DialAttempts->setText("4");
                             p.UseECM->setChecked(false);
                             p.Cancelbutton->click();
                         }),
              mrCancel);
    EXPECT_TRUE(Ui.Messages.empty());
}

// ---- init strings and "Same as SEND" ----

TEST_F(PrefsTest, InitStringPresetsAskBeforeTheyFillTheirEdit)
{
    // The expected texts are written out here, so the string in the question and the string filled
    // in are each checked against a fixed value.
    const QString generic = "We have found the init string\r   AT&F&C1&D2&K3S7=55\rto work well with many non-US "
                            "Robotics modems.\rWould you like to use it?";
    const QString usr = "We have found the init string\r   &H3&I2&R2S7=90\rto work well with many US Robotics "
                        "modems.\rWould you like to use it?";
    auto w = Make();
    // For each button: the edit it fills, and the edit of the other direction, which it must leave
    // alone.
    const struct {
        QPushButton* button;
        QString question, caption, string;
        QLineEdit* into;
        QLineEdit* other;
    } cases[] = {
        {w->GenericInitbutton, generic, "Generic init String", "AT&F&C1&D2&K3S7=55", w->ModemInit, w->ModemInitReceive},
        {w->GenericUSRInitButton, usr, "US Robotics init String", "&H3&I2&R2S7=90", w->ModemInit, w->ModemInitReceive},
        {w->GenericInitRecButton, generic, "Generic init String", "AT&F&C1&D2&K3S7=55", w->ModemInitReceive,
         w->ModemInit},
        {w->GenericUSRInitRECbutton, usr, "US Robotics init String", "&H3&I2&R2S7=90", w->ModemInitReceive,
         w->ModemInit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        // No is tried before Yes, and each must ask exactly one question.
        for (const int answer : {idNo, idYes}) {
            // Both edits are reset each time. "X4" is not a preset, so No is seen to change
            // nothing, and a string left by an earlier round cannot pass for a new one.
            w->ModemInit->setText("X4");
            w->ModemInitReceive->setText("X4");
            Ui.Messages.clear();
            Ui.Answers = {answer};
            c.button->click();
            ASSERT_EQ(Ui.Messages.size(), 1u);
            EXPECT_EQ(Ui.Messages[0].Text, c.question);
            EXPECT_EQ(Ui.Messages[0].Caption, c.caption);
            EXPECT_EQ(c.into->text(), answer == idYes ? c.string : "X4");
            EXPECT_EQ(c.other->text(), "X4");
        }
    }
}

// All three pairs start out different (3 and 0, 5 and 1, "S7=60" and "M0"), so an equal value
// afterwards can come only from the copy.
TEST_F(PrefsTest, SameAsSendCopiesTheSendingChoices)
{
    auto w = Make();
    w->FaxClass->SetItemIndex(3);
    w->FaxClassReceive->SetItemIndex(0);
    w->TransferRate->setCurrentIndex(5);
    w->TransferRateReceive->setCurrentIndex(1);
    w->ModemInit->setText("S7=60");
    w->ModemInitReceive->setText("M0");
    w->RecClassSameAsSendButton->click();
    EXPECT_EQ(w->FaxClassReceive->ItemIndex(), 3);
    EXPECT_EQ(w->TransferRateReceive->currentIndex(), 1) << "each button copies only its own";
    w->RecBPSSameAsSendButton->click();
    EXPECT_EQ(w->TransferRateReceive->currentIndex(), 5);
    // The init string is still the old one after two copies; only its own button may change it.
    EXPECT_EQ(w->ModemInitReceive->text(), "M0");
    w->RecInitSameAsSendButton->click();
    EXPECT_EQ(w->ModemInitReceive->text(), "S7=60");
    // Unlike the presets, these buttons copy without asking.
    EXPECT_TRUE(Ui.Messages.empty());
}

// ---- the WAV file ----

TEST_F(PrefsTest, ChooseStartsInTheProgramFolderOrAtTheFileNamed)
{
    const std::string bell = HomePath("bell.wav");
    // The file only has to exist for this test; its four bytes are not a playable sound.
    std::ofstream(bell) << "RIFF";
    auto w = Make();
    // The dialog starts at the named file when there is one. An empty name, a missing file and a
    // folder all fall back to the program folder.
    const struct {
        QString edit;
        QString start;
    } starts[] = {
        {"", QString::fromStdString(ProgramDir())},
        {QString::fromStdString(HomePath("gone.wav")), QString::fromStdString(ProgramDir())},
        {QString::fromStdString(Home.Path()), QString::fromStdString(ProgramDir())}, // a folder is no file
        {QString::fromStdString(bell), QString::fromStdString(bell)},
    };
    for (const auto& s : starts) {
        w->WaveFileEdit->setText(s.edit);
        w->SelectWavButton->click();
        // Stops the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(Ui.OpenRequests.empty());
        EXPECT_EQ(Ui.OpenRequests.back().Suggested, s.start) << s.edit.toStdString();
        EXPECT_EQ(Ui.OpenRequests.back().Filter, "WAVE files (*.wav)");
        EXPECT_EQ(Ui.OpenRequests.back().Caption, "Select WAV File");
    }
}

TEST_F(PrefsTest, ChooseTakesOnlyNamesThatHoldDotWav)
{
    // None of these files is created by the test, so the name alone decides. "Chime.Wav" becomes
    // "CHIME.WAV" and holds ".WAV"; the name ending in "/wav" lacks the dot and is refused.
    const struct {
        QString chosen;
        bool taken;
    } cases[] = {
        {"/home/ann/bell.wav", true},     {"/home/ann/BELL.WAV", true}, {"/home/ann/Chime.Wav", true},
        {"/home/ann/bell.wav.bak", true}, // ".WAV" anywhere in the name will do
        {"/home/ann/bell.mp3", false},    {"/home/ann/wav", false},     {"", false}, // Cancel
    };
    for (const auto& c : cases) {
        auto w = Make();
        // The old name makes a refusal visible: the edit has to keep it, not become empty.
        w->WaveFileEdit->setText("/old/ring.wav");
        Ui.OpenAnswer = c.chosen;
        w->SelectWavButtonClick();
        EXPECT_EQ(w->WaveFileEdit->text(), c.taken ? c.chosen : "/old/ring.wav") << c.chosen.toStdString();
    }
}

TEST_F(PrefsTest, PlayNowPlaysAnExistingWavAndNoneEmptiesTheName)
{
    // A real WAV file, made by an independent tool.
    const std::string wav = HomePath("arrival.wav");
    // Needs the sox tool. 0.3 seconds at 8000 samples per second and two bytes each make 4800
    // bytes of sound after the header; "2>&1" puts sox's error text into the output shown when it
    // fails.
    const auto sox = testing_fx::RunTool("sox -n -r 8000 -c 1 -b 16 '" + wav + "' synth 0.3 sine 1000 2>&1");
    ASSERT_EQ(sox.Status, 0) << sox.Output;
    // A plain WAV header takes 44 bytes, so a larger file really holds samples.
    ASSERT_GT(fs::file_size(wav), 44u);
    auto w = Make();
    // Names for which there is no file to play; the button must stay silent and not fail.
    for (const QString& name :
         {QString(), QString::fromStdString(HomePath("missing.wav")), QString::fromStdString(Home.Path())}) {
        w->WaveFileEdit->setText(name);
        w->PlayWAVbutton->click();
    }
    EXPECT_TRUE(Ui.PlayedSounds.isEmpty()) << "an empty, a missing or a folder's name plays nothing";
    w->WaveFileEdit->setText(QString::fromStdString(wav));
    w->PlayWAVbutton->click();
    // The whole list is compared, so the file must have been played once and nothing else with it.
    EXPECT_EQ(Ui.PlayedSounds, QStringList{QString::fromStdString(wav)});
    w->NoWAVButton->click();
    EXPECT_EQ(w->WaveFileEdit->text(), "");
}

// ---- the printers ----

TEST_F(PrefsTest, PrinterListFromTheSystemWithTheDefaultFirst)
{
    // The default entry comes before these, so "Office" is found at index 1 and "Fax Room" at 2.
    Ui.Printers = {"Office", "Fax Room"};
    // The last two cases have no exact match: one printer is gone, the other differs in case only.
    // Both show the default entry.
    const struct {
        std::string setting;
        int index;
    } cases[] = {{"Fax Room", 2}, {"Office", 1}, {"Default Windows Printer", 0}, {"Gone Printer", 0}, {"office", 0}};
    for (const auto& c : cases) {
        // Has to come before Make, as the list picks its entry when the settings are loaded.
        AppSettings.Receive.PrintOnReceiptPrinter = c.setting;
        auto w = Make();
        EXPECT_EQ(ComboItems(w->PrintFaxOnReceiptPrinter),
                  (QStringList{"Default Windows Printer", "Office", "Fax Room"}));
        EXPECT_EQ(w->PrintFaxOnReceiptPrinter->currentIndex(), c.index) << c.setting;
    }
    // No printer at all: the default entry alone.
    Ui.Printers.clear();
    // Even then the list is not empty, so there is still an entry 0 to fall back on.
    auto w = Make();
    EXPECT_EQ(ComboItems(w->PrintFaxOnReceiptPrinter), QStringList{"Default Windows Printer"});
}

// ---- hints and keyboard ----

TEST_F(PrefsTest, EveryControlHasAHintAndTheRulesAreStated)
{
    auto w = Make();
    // Goes through all widgets of all pages, so a control added later is checked without changing
    // this test.
    for (QWidget* c : w->findChildren<QWidget*>()) {
        // Radio buttons are not asked for a hint of their own; their group carries it.
        const bool control = qobject_cast<QPushButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                             qobject_cast<QCheckBox*>(c) || qobject_cast<QComboBox*>(c) ||
                             qobject_cast<TPrefRadioGroup*>(c);
        // The line edit inside a list box is the list's own.
        if (control && !qobject_cast<QComboBox*>(c->parentWidget())) {
            EXPECT_FALSE(c->toolTip().isEmpty()) << c->objectName().toStdString();
        }
    }
    // preftexts writes these breaks as "\r"; the tooltip must have "\n" in their place, with the
    // spaces before them kept.
    const QString init = "If you use an init string here, it will be sent just \nbefore the default init: \n\n"
                         "('ATE0Q0V1X4S0=0'). \n\nThe init string should not contain an 'AT' prefix.";
    EXPECT_EQ(w->ModemInit->toolTip(), init);
    EXPECT_EQ(w->ModemInitReceive->toolTip(), init);
    EXPECT_EQ(w->PrintFaxOnReceipt->toolTip(), "To print each fax as soon as it is received, check here.\n\nNote: "
                                               "The faxes will be printed using no headers or footers,\nand one fax "
                                               "per page.");
    EXPECT_EQ(w->PrintFaxOnReceiptPrinter->toolTip(),
              "Select the printer to print incoming faxes to.\n\nNote: Select 'Default Windows Printer' to always "
              "\nuse the current Windows default printer.");
}

TEST_F(PrefsTest, LabelledEditsAreReachedByTheirMnemonics)
{
    auto w = Make();
    w->show();
    w->activateWindow();
    // hasFocus is true only in an active window, so without this wait the checks below could fail
    // by timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Alt+W appears twice, for pages 4 and 7, and must reach a different edit each time.
    const struct {
        int page;
        Qt::Key key;
        QWidget* target;
    } cases[] = {{3, Qt::Key_N, w->Name},      {3, Qt::Key_D, w->DialPrefix}, {4, Qt::Key_A, w->DialAttempts},
                 {4, Qt::Key_S, w->RetryWait}, {4, Qt::Key_W, w->TimeOut},    {7, Qt::Key_W, w->WaveFileEdit}};
    for (const auto& c : cases) {
        w->PageComboClick(c.page);
        // The focus is moved away first, so an edit that happened to have it already cannot pass.
        w->Cancelbutton->setFocus();
        QTest::keyClick(w.get(), c.key, Qt::AltModifier);
        EXPECT_TRUE(c.target->hasFocus()) << c.target->objectName().toStdString();
    }
    // Every label with a mnemonic leads somewhere.
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text().contains('&') && !l->text().contains("AT&F")) {
            // A "&" in a label without a buddy would show as a plain character and do nothing.
            // Labels with "AT&F" are left out because there that is what is wanted.
            EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
        }
}

TEST_F(PrefsTest, AmpersandsOfTheNotesShowAsThemselves)
{
    auto w = Make();
    QStringList notes;
    // Only page 1 is searched, the page with the reset strings.
    for (QLabel* l : w->Notebook1->widget(1)->findChildren<QLabel*>())
        notes << l->text();
    // A single "&" is expected: with no buddy it is shown as it is, and doubling it would put two
    // on the screen.
    EXPECT_TRUE(notes.contains("(Usually AT&F or blank)"));
    EXPECT_TRUE(notes.contains("(Usually ATZ or blank)"));
    // The two spaces before "fax" are in the wizard's text as well; contains() on a list compares
    // whole entries.
    EXPECT_TRUE(notes.contains("Use this reset string BEFORE  fax sessions:"));
    EXPECT_TRUE(notes.contains("Use this reset string AFTER fax sessions"));
}

// ---- pictures for the eye ----

TEST_F(PrefsTest, PicturesOfEveryPageOnRequest)
{
    // Without the variable the test is skipped, so an ordinary run writes no pictures.
    const char* dir = std::getenv("MORVANE_PREFS_SHOT");
    if (!dir)
        GTEST_SKIP() << "set MORVANE_PREFS_SHOT to a folder to get the pictures";
    // Sample values that fill the fields, set before Make so that the wizard loads them.
    Ui.Printers = {"Office LaserJet 4050", "Fax Room"};
    AppSettings.Modem.ComPort = 0;
    AppSettings.User.Name = "Anna Berg";
    AppSettings.User.Fax = "+49 30 5550100";
    AppSettings.Receive.Wav = "/usr/share/sounds/morvane/arrival.wav";
    AppSettings.Receive.PrintOnReceipt = true;
    // A first run, so that the note on page 0 is in its picture.
    auto w = Make(true);
    w->show();
    w->activateWindow();
    for (int p = 0; p < TPreferences::kPageCount; ++p) {
        w->PageComboClick(p);
        // Lets the page change be laid out and painted before the picture is taken.
        QApplication::processEvents();
        // Writes prefs-page0.png to prefs-page7.png. save() returns false when the folder does not
        // exist, which fails the test here.
        EXPECT_TRUE(w->grab().save(QString("%1/prefs-page%2.png").arg(QString::fromLocal8Bit(dir)).arg(p)));
    }
}
