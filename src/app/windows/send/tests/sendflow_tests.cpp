// The main window's Send command without a modem: the dialog preset from the
// settings and the record, the values copied back, the outcome stored in the
// record (read back with python3-dbf) and the fax file deleted, in every way
// the command can end.

#include "app/windows/send/radiogroup.h"
#include "app/windows/send/sendfax.h"
#include "app/windows/send/tests/sendfixture.h"
#include "app/widgets/pzlabel.h"
#include "platform/base/fxerrors.h"
#include "platform/ini/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

using sendtest::TSendFixture;

// Completes the host that the base fixture leaves without a file builder and a dialog runner. Each
// test changes the page count, the builder or the inDialog step, runs SendButtonClick, and then
// looks at the record, the files and the fake UI.
class SendFlowTest : public TSendFixture {
protected:
    void SetUp() override
    {
        // The base must come first: it opens the table that AddFax writes to and sets the other
        // host functions.
        TSendFixture::SetUp();
        AddFax("Ann Lee", "Quarterly figures", "555 0100");
        builtPages = 2;
        // Writes a real file under a name that TemporaryFiles looks for, so a test can see whether
        // the command deleted it.
        host.CreateFaxFile = [this] {
            ++builds;
            const std::string file = Path("MRV_1.FXI");
            std::ofstream(file) << "a built fax";
            return file;
        };
        // Replaces exec(): showing the form triggers its first activation, inDialog then plays the
        // user, and Close ends it. A step that sets SendBusy must also finish the session, or the
        // click on Close would only beep.
        host.RunDialog = [this](TSendFaxForm& form) {
            ++dialogs;
            caption = form.windowTitle();
            form.show();
            if (inDialog)
                inDialog(form);
            form.CloseButton->click();
            return form.result();
        };
    }

    int builds = 0;
    int dialogs = 0;
    QString caption;
    // May stay empty, in which case the dialog is closed straight after it is shown.
    std::function<void(TSendFaxForm&)> inDialog;
};

} // namespace

// With its one record deleted the table is empty, and the command must stop before building a
// file.
TEST_F(SendFlowTest, NoFaxToSendOnlyBeeps)
{
    tables->FaxTable.First();
    tables->FaxTable.Delete();
    SendButtonClick(host);
    EXPECT_EQ(ui.Beeps, 1);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(SendFlowTest, ABlankFaxOpensNoDialog)
{
    // An empty name is the builder's sign for a blank fax. The fake shows no message of its own,
    // so the one counted below comes from the command.
    host.CreateFaxFile = [this] {
        ++builds;
        return std::string();
    };
    SendButtonClick(host);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Error creating fax file");
    EXPECT_EQ(ui.Messages[0].Caption, "Information");
    EXPECT_FALSE(ui.Busy());
    EXPECT_EQ(statusTexts.last(), "");
    // No outcome may be stored when the dialog never opened. Reading the record closes and reopens
    // the table, so it is done last.
    EXPECT_EQ(RecordByPeer()["LASTRESULT"], "");
}

TEST_F(SendFlowTest, ABuildThatFailsIsShownWithTheWindowSetBack)
{
    // The command must catch what the builder raises and show its text; an exception getting out
    // of SendButtonClick would fail the test.
    host.CreateFaxFile = []() -> std::string { throw EInOutError("Disk is full", 101); };
    SendButtonClick(host);
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Disk is full");
    EXPECT_FALSE(ui.Busy());
    EXPECT_EQ(statusTexts.last(), "");
}

TEST_F(SendFlowTest, TheDialogIsPresetFromTheSettingsAndTheRecord)
{
    // The setting holds the button's index, not the port number: 3 selects the fourth button and
    // gives ComNumber 4.
    AppSettings.Modem.ComPort = 3;
    AppSettings.User.Name = "Ann Lee";
    AppSettings.User.Fax = "555 0199";
    AppSettings.Dialing.DialPrefix = "9,";
    AppSettings.Modem.InitString = "M0";
    AppSettings.Dialing.DialAttempts = 4;
    AppSettings.Dialing.RetryWait = 25;
    AppSettings.Dialing.Timeout = 50;
    AppSettings.Modem.FaxClass = 3;
    AppSettings.Dialing.ToneOrPulse = 1;
    AppSettings.Dialing.BlindDial = true;
    AppSettings.Dialing.IgnoreBusy = true;
    AppSettings.User.PrefixDisable = true;
    AppSettings.Dialing.ECM = true;
    AppSettings.Modem.MaximumBPS = 12000;
    // The form exists only while the command runs, so its controls are checked from inside the
    // dialog step.
    inDialog = [this](TSendFaxForm& f) {
        EXPECT_EQ(f.FaxFileName, Path("MRV_1.FXI"));
        EXPECT_EQ(f.sfPhoneNumber->text(), "555 0100");
        EXPECT_EQ(f.ComPort->ItemIndex(), 3);
        EXPECT_EQ(f.FxComPort1.ComNumber(), 4);
        EXPECT_EQ(f.sfusername->text(), "Ann Lee");
        EXPECT_EQ(f.sfStationID->text(), "555 0199");
        EXPECT_EQ(f.sfDialPrefix->text(), "9,");
        EXPECT_EQ(f.sfModemInit->text(), "M0");
        EXPECT_EQ(f.sfDialAttempts->text(), "4");
        EXPECT_EQ(f.sfRetryWait->text(), "25");
        EXPECT_EQ(f.sfTimeOut->text(), "50");
        EXPECT_EQ(f.sfFaxClass->ItemIndex(), 3);
        EXPECT_EQ(f.sfToneOrPulse->ItemIndex(), 1);
        EXPECT_TRUE(f.CheckBlindDial->isChecked());
        EXPECT_TRUE(f.CheckIgnoreBusy->isChecked());
        EXPECT_TRUE(f.DisablePrefix->isChecked());
        EXPECT_TRUE(f.UseECM->isChecked());
        EXPECT_EQ(f.TransferRate->currentText(), "12000");
        EXPECT_EQ(statusTexts.last(), "");
    };
    SendButtonClick(host);
    // Also proves that the checks in inDialog were run.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(caption, "Send Fax: [Ann Lee - Quarterly figures]");
}

TEST_F(SendFlowTest, ClosingWithoutSendingStoresCancelledAndTheDialogsValues)
{
    // Gives the three figures known old values, so that a kept setting can be told from a stored
    // one below.
    AppSettings.Dialing.DialAttempts = 3;
    AppSettings.Dialing.RetryWait = 60;
    AppSettings.Dialing.Timeout = 60;
    inDialog = [](TSendFaxForm& f) {
        f.sfusername->setText("Bo Ek");
        f.sfStationID->setText("555 0123");
        f.sfDialPrefix->setText("0w");
        f.DisablePrefix->setChecked(true);
        f.sfModemInit->setText("&K3");
        f.ComPort->SetItemIndex(1);
        f.sfFaxClass->SetItemIndex(2);
        f.sfToneOrPulse->SetItemIndex(1);
        f.CheckBlindDial->setChecked(true);
        f.CheckIgnoreBusy->setChecked(true);
        f.UseECM->setChecked(true);
        f.TransferRate->setCurrentIndex(1);
        // Copying back treats each figure by itself, unlike SetUpSendFax: the bad "x" keeps 3
        // attempts, yet the 20 and 90 after it are still stored.
        f.sfDialAttempts->setText("x");
        f.sfRetryWait->setText("20");
        f.sfTimeOut->setText("90");
    };
    SendButtonClick(host);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(barStates.back(), true);
    EXPECT_GE(setButtonsCalls, 1);
    EXPECT_FALSE(ui.Busy());

    auto record = RecordByPeer();
    EXPECT_EQ(record["LASTRESULT"], "Cancelled");
    // The page count is stored even though nothing was sent, while SENT and its date stay unset
    // because SentAt is invalid.
    EXPECT_EQ(record["PAGES"], "2");
    EXPECT_EQ(record["SENT"], "F");
    EXPECT_EQ(record["DATESENT"], "-");

    // The settings file has the dialog's values; a figure that was no number
    // keeps its old setting while the others take their edits.
    TIniFile ini(IniFileName());
    // Reads the file again instead of AppSettings, which shows that the values were really written
    // and not just kept in memory.
    EXPECT_EQ(ini.ReadString("User", "Name", ""), "Bo Ek");
    EXPECT_EQ(ini.ReadString("User", "Fax", ""), "555 0123");
    EXPECT_EQ(ini.ReadString("Dialing", "DialPrefix", ""), "0w");
    EXPECT_TRUE(ini.ReadBool("User", "PrefixDisable", false));
    EXPECT_EQ(ini.ReadString("Modem", "InitString", ""), "&K3");
    // The default -5 is no possible index, so a missing entry cannot pass for a stored one.
    EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", -5), 1);
    EXPECT_EQ(ini.ReadInteger("Modem", "FaxClass", -5), 2);
    // Index 1 in the rate list is 4800; the setting holds the rate itself, not the index.
    EXPECT_EQ(ini.ReadInteger("Modem", "MaximumBPS", 0), 4800);
    EXPECT_EQ(ini.ReadInteger("Dialing", "ToneOrPulse", -5), 1);
    EXPECT_TRUE(ini.ReadBool("Dialing", "BlindDial", false));
    EXPECT_TRUE(ini.ReadBool("Dialing", "IgnoreBusy", false));
    EXPECT_TRUE(ini.ReadBool("Dialing", "ECM", false));
    EXPECT_EQ(ini.ReadInteger("Dialing", "DialAttempts", 0), 3);
    EXPECT_EQ(ini.ReadInteger("Dialing", "RetryWait", 0), 20);
    EXPECT_EQ(ini.ReadInteger("Dialing", "Timeout", 0), 90);
}

TEST_F(SendFlowTest, ASuccessfulSendMarksTheRecordSentAtItsTime)
{
    inDialog = [this](TSendFaxForm& f) {
        f.SendBusy = true;
        f.FxSendFax1FaxFinish(&f.FxSendFax1, 0);
        // The dialog stays open a while after the send.
        ui.Time = ui.Time.addSecs(3600);
    };
    SendButtonClick(host);
    auto record = RecordByPeer();
    EXPECT_EQ(record["LASTRESULT"], "Sent");
    EXPECT_EQ(record["SENT"], "T");
    EXPECT_EQ(record["DATESENT"], "20261219");
    // The time is taken when the session finishes, at 09:30, and not when the dialog closes an
    // hour later at 10:30.
    EXPECT_EQ(record["TIMESENT"], "09:30");
    EXPECT_EQ(record["PAGES"], "2");
    EXPECT_EQ(ui.Messages[0].Text, "Finished: OK");
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(SendFlowTest, AFailedResendKeepsTheEarlierSuccess)
{
    inDialog = [this](TSendFaxForm& f) {
        f.SendBusy = true;
        f.FxSendFax1FaxFinish(&f.FxSendFax1, 0);
        // Another day and time for the failed attempt, so a record stamped with it would differ in
        // both fields.
        ui.Time = QDateTime(QDate(2026, 12, 20), QTime(14, 5));
        f.SendBusy = true;
        f.FxSendFax1FaxFinish(&f.FxSendFax1, ecFaxNoCarrier);
    };
    SendButtonClick(host);
    auto record = RecordByPeer();
    // LASTRESULT tells of the latest attempt, while SENT and its date still describe the first
    // one, which succeeded.
    EXPECT_EQ(record["LASTRESULT"], "Failed to connect to remote fax");
    EXPECT_EQ(record["SENT"], "T");
    EXPECT_EQ(record["DATESENT"], "20261219");
    EXPECT_EQ(record["TIMESENT"], "09:30");
}

TEST_F(SendFlowTest, AFailedSendLeavesAnEarlierSendsDateAlone)
{
    {
        TTable& t = tables->FaxTable;
        // Makes the record look sent by an earlier command. This dialog then knows of no success,
        // so SentAt stays invalid and the stored date must survive.
        t.Edit();
        t.FieldByName("SENT").SetAsBoolean(true);
        t.FieldByName("DATESENT").SetAsDate(TDbfDate{2026, 11, 2});
        t.FieldByName("TIMESENT").SetAsString("16:20");
        t.Post();
    }
    // Differs from the fixture's 2, to show that PAGES is updated even when the send fails.
    builtPages = 3;
    inDialog = [](TSendFaxForm& f) {
        f.SendBusy = true;
        f.FxSendFax1FaxFinish(&f.FxSendFax1, ecFaxBusy);
    };
    SendButtonClick(host);
    auto record = RecordByPeer();
    EXPECT_EQ(record["LASTRESULT"], "Called fax number was busy");
    EXPECT_EQ(record["PAGES"], "3");
    EXPECT_EQ(record["SENT"], "T");
    EXPECT_EQ(record["DATESENT"], "20261102");
    EXPECT_EQ(record["TIMESENT"], "16:20");
}

TEST_F(SendFlowTest, SettingsThatCannotBeWrittenLoseNothingElse)
{
    // A folder where the settings file should be: the write fails.
    ASSERT_EQ(::mkdir(Path("MRV.INI").c_str(), 0700), 0);
    inDialog = [](TSendFaxForm& f) {
        f.SendBusy = true;
        f.FxSendFax1FaxFinish(&f.FxSendFax1, 0);
    };
    SendButtonClick(host);
    EXPECT_TRUE(TemporaryFiles().empty());
    // The record must hold the success although the settings could not be saved.
    auto record = RecordByPeer();
    EXPECT_EQ(record["SENT"], "T");
    EXPECT_EQ(record["LASTRESULT"], "Sent");
    // The first message is the dialog's "Finished: OK", the second the failed write.
    ASSERT_EQ(ui.Messages.size(), 2u);
    EXPECT_EQ(ui.Messages[1].Icon, TMessageIcon::Error);
    EXPECT_TRUE(ui.Messages[1].Text.startsWith("Unable to write to")) << ui.Messages[1].Text.toStdString();
    EXPECT_FALSE(ui.Busy());
    ::rmdir(Path("MRV.INI").c_str());
}

TEST_F(SendFlowTest, MorePagesThanTheRecordHoldsAreRefusedBeforeTheDialog)
{
    // One page more than the record's PAGES field can hold.
    builtPages = 100;
    SendButtonClick(host);
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "This fax has 100 pages; at most 99 pages can be sent as one fax.");
    // The file had already been built to learn its page count, so a refusal has to delete it too.
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(ui.Busy());
    EXPECT_EQ(RecordByPeer()["LASTRESULT"], "");

    // The limit itself is allowed. The dialog count reaches 1 because the refused call above
    // opened none.
    builtPages = 99;
    SendButtonClick(host);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(RecordByPeer()["PAGES"], "99");
}
