// Find Modem Port and Check Fax Class from the wizard: its own port and fax
// component lent to the modem dialogs, scripted modems behind the COM
// numbers, and the question that changes only the group of the page.

#include "app/windows/prefs/tests/prefsfixture.h"

#include "app/windows/modem/fclass.h"
#include "app/windows/modem/fmodem.h"
#include "app/windows/prefs/prefradiogroup.h"
#include "testing/app/modemfixture.h"

namespace {

// Tests set the global AppSettings and the scripted COM ports first, then call Make, run a dialog
// from its button and read the groups and ui.Messages.
class PrefsModemTest : public ModemPortTest {
protected:
    // The controls are filled once, here, so a later change to AppSettings needs a new wizard.
    // MarkUnchanged comes after the filling, so that the loaded values do not count as edits.
    std::unique_ptr<TPreferences> Make()
    {
        auto w = std::make_unique<TPreferences>();
        SettingsToControls(AppSettings, *w);
        w->MarkUnchanged();
        w->show();
        return w;
    }

    template <class Form> QStringList RunDialog(QPushButton* button) { return RunModemDialog<Form>(ui, button); }

    TCleanSettings clean;
    TFakeUi ui;
};

} // namespace

TEST_F(PrefsModemTest, FindModemOffersAnotherPortAndLeavesTheWizardsPortAsItWas)
{
    ModemOn(4).AddReply("AT", "OK", 50);
    // ComPort counts from 0 and Com numbers from 1: the value 1 is Com 2, and the modem on Com 4
    // is item 3.
    AppSettings.Modem.ComPort = 1;
    auto w = Make();
    ui.Answers = {idYes};
    const QStringList lines = RunDialog<TFindModemForm>(w->FindModemButton);
    EXPECT_TRUE(lines.contains("Com 4: MODEM")) << lines.join('|').toStdString();
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Set Com Port to Com 4");
    EXPECT_EQ(ui.Messages[0].Caption, "Com Port");
    EXPECT_EQ(w->ComPort->ItemIndex(), 3);
    EXPECT_EQ(w->FxComPort1.ComNumber(), 2) << "the port's number as it was before the probe";
    EXPECT_FALSE(w->FxComPort1.Open());

    // Declined: the port stays; found on the port chosen: no question.
    ui.Messages.clear();
    ui.Answers = {idNo};
    // Item 0 is Com 1, so the modem found on Com 4 is again on another port and the question comes
    // up.
    w->ComPort->SetItemIndex(0);
    RunDialog<TFindModemForm>(w->FindModemButton);
    EXPECT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(w->ComPort->ItemIndex(), 0);
    ui.Messages.clear();
    w->ComPort->SetItemIndex(3);
    RunDialog<TFindModemForm>(w->FindModemButton);
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(w->ComPort->ItemIndex(), 3);
}

TEST_F(PrefsModemTest, CheckFaxClassChangesOnlyTheGroupOfItsPage)
{
    auto modem = ModemOn(3);
    modem.AddReply("AT&F", "OK");
    modem.AddReply("AT+FCLASS=?", "0,1,2\nOK", 30);
    AppSettings.Modem.ComPort = 2;
    AppSettings.Modem.FaxClass = 0;
    // Send and receive start on different classes, neither of them 1, so a Yes that landed in the
    // wrong group would fail one of the two checks.
    AppSettings.Modem.FaxClassReceive = 3;
    const struct {
        const char* button;
        int sendAfter, receiveAfter;
    } cases[] = {{"CheckFaxClassButton", 1, 3}, {"CheckRecFaxClassbutton", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ui.Messages.clear();
        ui.Answers = {idYes};
        // Each pass loads a new wizard from the same AppSettings. The second expects 0 for
        // sending, so the Yes of the first must have changed its control and not the settings.
        auto w = Make();
        // This is the exact object name, down to the small b of CheckRecFaxClassbutton; findChild
        // returns null for another spelling.
        const QStringList lines = RunDialog<TCheckFaxClassForm>(w->findChild<QPushButton*>(c.button));
        EXPECT_TRUE(lines.contains("Class 1   : Supported (recommended)")) << lines.join('|').toStdString();
        ASSERT_EQ(ui.Messages.size(), 1u);
        EXPECT_EQ(ui.Messages[0].Text, "Set fax class as Class 1 ?");
        EXPECT_EQ(ui.Messages[0].Caption, "Fax Class");
        EXPECT_EQ(w->FaxClass->ItemIndex(), c.sendAfter);
        EXPECT_EQ(w->FaxClassReceive->ItemIndex(), c.receiveAfter);
        EXPECT_FALSE(w->FxComPort1.Open()) << "the probe leaves the port closed";
    }
    // The commands went to the port chosen on the port page.
    EXPECT_EQ(modem.Commands().back(), "AT+FCLASS=?");

    // The recommendation is the class already chosen: no question.
    ui.Messages.clear();
    AppSettings.Modem.FaxClass = 1;
    auto w = Make();
    RunDialog<TCheckFaxClassForm>(w->CheckFaxClassButton);
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(w->FaxClass->ItemIndex(), 1);
}

TEST_F(PrefsModemTest, CheckFaxClassOnAPortThatCannotOpenSaysSoAndAsksNothing)
{
    FailureOn(5, -2005);
    AppSettings.Modem.ComPort = 4;
    auto w = Make();
    const QStringList lines = RunDialog<TCheckFaxClassForm>(w->CheckFaxClassButton);
    // A port that fails to open says nothing about the class, so the line reads unknown and there
    // is no class to recommend.
    EXPECT_TRUE(lines.contains("Class 1   : unknown")) << lines.join('|').toStdString();
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(w->FaxClass->ItemIndex(), AppSettings.Modem.FaxClass);
    EXPECT_FALSE(w->FxComPort1.Open());
}
