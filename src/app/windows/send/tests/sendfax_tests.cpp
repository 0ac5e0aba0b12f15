// The send dialog on its own: its controls and components as made, the
// controls put into the send component, the states in which buttons only
// beep, a port that will not open, and what a finished session leaves.

#include "app/windows/send/radiogroup.h"
#include "app/windows/send/sendfax.h"
#include "app/windows/send/tests/sendfixture.h"
#include "app/widgets/pzlabel.h"
#include "platform/base/fxerrors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace {

using sendtest::TSendFixture;

// The base fixture gives each test its own data folder, default AppSettings and fake UI, so a test
// may change the settings or the fake clock freely. This class adds a way to make opening Com3
// fail.
class SendFaxFormTest : public TSendFixture {
protected:
    // Points COM3 at a device that does not exist.
    void NoDeviceOnCom3() { std::ofstream(Path("MRV.INI")) << "[Ports]\r\nCom3=" << Path("no-such-tty") << "\r\n"; }
};

// Collects the captions in index order, so comparing the list checks the order too. The order
// matters because settings and the fax class are taken from the button's index, not from its
// caption.
QStringList Items(const TRadioGroup* g)
{
    QStringList items;
    for (int i = 0; i < g->Count(); ++i)
        items << g->Button(i)->text();
    return items;
}

} // namespace

// Checks the dialog straight after construction, before any settings are preset. Other tests lean
// on these starting values, for example 3 attempts and 60 for the two waits.
TEST_F(SendFaxFormTest, ControlsAndComponentsAsMade)
{
    TSendFaxForm form;
    EXPECT_EQ(form.windowTitle(), "Send Fax");
    // Without the title bar's close button, a user leaves through the Close button or Escape, and
    // both are refused while a send is running.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.font().family(), "Arial");
    EXPECT_EQ(Items(form.ComPort), (QStringList{"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}));
    EXPECT_EQ(form.ComPort->ItemIndex(), 0);
    EXPECT_EQ(Items(form.sfFaxClass), (QStringList{"auto detect", "class 1", "class 2", "class 2.0"}));
    EXPECT_EQ(form.sfFaxClass->title(), "Fax &class");
    // Class 1 is preselected in the control, yet the send component still holds fcUnknown further
    // down: the choice reaches the component when SetUpSendFax runs.
    EXPECT_EQ(form.sfFaxClass->ItemIndex(), 1);
    EXPECT_EQ(Items(form.sfToneOrPulse), (QStringList{"Tone", "Pulse"}));
    EXPECT_EQ(form.sfToneOrPulse->ItemIndex(), 0);
    EXPECT_EQ(form.sfusername->maxLength(), 20);
    EXPECT_EQ(form.sfStationID->maxLength(), 20);
    EXPECT_EQ(form.sfDialAttempts->text(), "3");
    EXPECT_EQ(form.sfRetryWait->text(), "60");
    EXPECT_EQ(form.sfTimeOut->text(), "60");
    QStringList rates;
    for (int i = 0; i < form.TransferRate->count(); ++i)
        rates << form.TransferRate->itemText(i);
    EXPECT_EQ(rates, (QStringList{"2400", "4800", "7200", "9600", "12000", "14400"}));
    EXPECT_EQ(form.UseECM->text(), "Use Fax Error Control ");
    EXPECT_TRUE(form.SendFaxButton->isDefault());
    EXPECT_EQ(form.CloseButton->text(), "C&lose");
    // Hints keep their line breaks.
    EXPECT_EQ(form.sfusername->toolTip(), "Enter your name here\n(this will be printed on the fax header)");
    EXPECT_EQ(form.CheckBlindDial->toolTip(), "If the modem is not connected to a phone line which \nsupplies a dial "
                                              "tone, check  Blind Dial.\n(This is the same as sending the ATX3 modem "
                                              "command)");
    EXPECT_EQ(form.ExplorerButton1->toolTip(), "Click here for Troubleshooting tips!");
    // Every labelled edit is reached from its label.
    for (QLineEdit* e : {form.sfusername, form.sfStationID, form.sfDialPrefix, form.sfPhoneNumber, form.sfModemInit,
                         form.sfDialAttempts, form.sfRetryWait, form.sfTimeOut}) {
        // An edit passes when at least one label names it as its buddy, which is what makes the
        // label's shortcut key move the focus there.
        bool hasLabel = false;
        for (QLabel* l : form.findChildren<QLabel*>())
            hasLabel = hasLabel || l->buddy() == e;
        EXPECT_TRUE(hasLabel) << e->objectName().toStdString();
    }

    // The first radio button has index 0 and stands for port number 1, so the port number is the
    // index plus one.
    EXPECT_EQ(form.FxComPort1.ComNumber(), 1);
    EXPECT_EQ(form.FxComPort1.InSize, 8192);
    EXPECT_EQ(form.FxComPort1.OutSize, 8192);
    EXPECT_FALSE(form.FxComPort1.AutoOpen);
    EXPECT_EQ(form.FxComPort1.HWFlowOptions, unsigned(hwfUseRTS | hwfRequireCTS));
    // The two limits equal nine tenths and one tenth of the 8192-byte input buffer, rounded down:
    // 7372.8 gives 7372 and 819.2 gives 819.
    EXPECT_EQ(form.FxComPort1.BufferFull, 7372);
    EXPECT_EQ(form.FxComPort1.BufferResume, 819);
    EXPECT_EQ(form.FxComPort1.TraceName, "FXKIT.TRC");
    EXPECT_EQ(form.FxComPort1.TapiMode, tmOff);
    EXPECT_EQ(form.FxSendFax1.FaxClass(), fcUnknown);
    EXPECT_EQ(form.FxSendFax1.ComPort(), &form.FxComPort1);
    // The send component and the status component must point at each other, so the link is checked
    // from both ends.
    EXPECT_EQ(form.FxSendFax1.StatusDisplay(), &form.FxFaxStatus1);
    EXPECT_EQ(form.FxFaxStatus1.Fax(), &form.FxSendFax1);
    EXPECT_EQ(form.FxFaxStatus1.Position(), poScreenCenter);
    EXPECT_EQ(form.FxSendFax1.FaxFileExt(), "FXI");
    EXPECT_FALSE(form.SendBusy);
    // These two starting values are the outcome of a dialog closed without sending: the result
    // reads "Cancelled", and the invalid time makes the record's SENT fields stay as they are.
    EXPECT_EQ(form.SendResult, "Cancelled");
    EXPECT_FALSE(form.SentAt.isValid());
}

// Fills the controls, runs SetUpSendFax and reads the component back. The values differ from the
// ones the dialog starts with wherever the control is set, so a control that was not copied shows
// up.
TEST_F(SendFaxFormTest, TheControlsGoIntoTheSendComponent)
{
    TSendFaxForm form;
    form.FaxFileName = Path("MRV_1.FXI");
    form.sfPhoneNumber->setText("555 0100");
    form.sfStationID->setText("555 0199");
    form.sfusername->setText("Ann Lee");
    form.sfDialPrefix->setText("9,");
    form.TransferRate->setCurrentIndex(5);
    form.UseECM->setChecked(true);
    form.CheckBlindDial->setChecked(true);
    form.sfToneOrPulse->SetItemIndex(1);
    form.sfDialAttempts->setText("5");
    // Blanks around a figure are accepted: " 30 " arrives as 30.
    form.sfRetryWait->setText(" 30 ");
    form.sfTimeOut->setText("45");
    form.SetUpSendFax();
    TFxSendFax& fax = form.FxSendFax1;
    EXPECT_EQ(fax.DesiredBPS(), 14400);
    EXPECT_TRUE(fax.DesiredECM());
    EXPECT_TRUE(fax.BlindDial());
    EXPECT_TRUE(fax.DetectBusy());
    EXPECT_EQ(fax.FaxFile(), Path("MRV_1.FXI"));
    EXPECT_EQ(fax.CoverFile(), "");
    EXPECT_EQ(fax.PhoneNumber(), "555 0100");
    EXPECT_FALSE(fax.ToneDial());
    // The class control was not touched, so this is its preselected index 1.
    EXPECT_EQ(fax.FaxClass(), fcClass1);
    EXPECT_EQ(fax.DialAttempts(), 5);
    EXPECT_EQ(fax.DialRetryWait(), 30);
    EXPECT_EQ(fax.DialWait(), 45);
    EXPECT_EQ(fax.StationID(), "555 0199");
    EXPECT_EQ(fax.DialPrefix(), "9,");
    // The date and time come from the fake clock. The station identifier appears as the token $I,
    // not as "555 0199".
    EXPECT_EQ(fax.HeaderLine(), "Page $P of $N, Sent by Ann Lee, $I  on 19 Dec 2026 at 09:30am");

    // Ignore Busy turns busy detection off; a disabled prefix dials none but
    // stays in its edit.
    form.CheckIgnoreBusy->setChecked(true);
    form.DisablePrefix->setChecked(true);
    // A second set-up on the same form must overwrite what the first one left, here busy detection
    // and the prefix "9,".
    form.SetUpSendFax();
    EXPECT_FALSE(fax.DetectBusy());
    EXPECT_EQ(fax.DialPrefix(), "");
    EXPECT_EQ(form.sfDialPrefix->text(), "9,");
}

// Walks through every index of both lists, because the mapping goes by position. Index 0, "auto
// detect", must give fcDetect and not the fcUnknown the component starts with.
TEST_F(SendFaxFormTest, FaxClassIndexAndRates)
{
    TSendFaxForm form;
    const TFaxClass classes[] = {fcDetect, fcClass1, fcClass2, fcClass2_0};
    for (int i = 0; i < 4; ++i) {
        form.sfFaxClass->SetItemIndex(i);
        form.SetUpSendFax();
        EXPECT_EQ(form.FxSendFax1.FaxClass(), classes[i]) << i;
    }
    const uint16_t rates[] = {2400, 4800, 7200, 9600, 12000, 14400};
    for (int i = 0; i < 6; ++i) {
        form.TransferRate->setCurrentIndex(i);
        form.SetUpSendFax();
        EXPECT_EQ(form.FxSendFax1.DesiredBPS(), rates[i]) << i;
    }
}

// The check looks at the start of the string and ignores case. "S7=60AT" holds the two letters at
// its end, which does not count, so it still gets the prefix.
TEST_F(SendFaxFormTest, ModemInitGetsAtWhenItHoldsNone)
{
    TSendFaxForm form;
    struct {
        const char* typed;
        const char* init;
    } cases[] = {
        {"&K3", "AT&K3"},   // no "AT": put in front
        {"at&k3", "AT&K3"}, // lower-case letters count: passed as typed, the component upper-cases
        {"AM1", "ATAM1"},   // an "A" alone is no "AT"
        {"S7=60AT", "ATS7=60AT"},
    };
    // One form serves all the cases, so each string must replace the one before. The last case
    // leaves "ATS7=60AT", which the empty edit afterwards must not disturb.
    for (const auto& c : cases) {
        form.sfModemInit->setText(c.typed);
        form.SetUpSendFax();
        EXPECT_EQ(form.FxSendFax1.ModemInit(), c.init) << c.typed;
    }
    // An empty edit leaves the component's string as it was.
    form.sfModemInit->clear();
    form.SetUpSendFax();
    EXPECT_EQ(form.FxSendFax1.ModemInit(), "ATS7=60AT");
}

// The figures are taken in the order attempts, retry wait, dial wait, and the first bad one ends
// the copying. With "5", "x", "45" the attempts become 5, but both waits stay at 60 although 45 is
// a good number.
TEST_F(SendFaxFormTest, ANonNumericDialFigureLeavesItAndTheOnesAfterIt)
{
    struct {
        const char* attempts;
        const char* retry;
        const char* wait;
        // The values expected in the component: attempts, retry wait and dial wait. They are
        // 16-bit, which is why "70000" is refused like "-1", while 0 is accepted.
        uint16_t a, r, w;
        // Tells whether the status text is emptied, which happens when a figure was refused; with
        // three good figures the text stays.
        bool statusCleared;
    } cases[] = {
        {"x", "30", "45", 3, 60, 60, true}, {"5", "x", "45", 5, 60, 60, true},     {"5", "30", "", 5, 30, 60, true},
        {"5", "30", "-1", 5, 30, 60, true}, {"5", "30", "70000", 5, 30, 60, true}, {"0", "0", "1", 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.attempts) + " / " + c.retry + " / " + c.wait;
        // A new form for each case brings back the starting values 3, 60 and 60, so a figure left
        // alone can be told from one copied by an earlier case.
        TSendFaxForm form;
        form.status->SetCaption("before");
        form.sfDialAttempts->setText(c.attempts);
        form.sfRetryWait->setText(c.retry);
        form.sfTimeOut->setText(c.wait);
        form.sfStationID->setText("555 0199");
        form.SetUpSendFax();
        EXPECT_EQ(form.FxSendFax1.DialAttempts(), c.a) << what;
        EXPECT_EQ(form.FxSendFax1.DialRetryWait(), c.r) << what;
        EXPECT_EQ(form.FxSendFax1.DialWait(), c.w) << what;
        // The rest of the set-up goes on.
        EXPECT_EQ(form.FxSendFax1.StationID(), "555 0199") << what;
        EXPECT_EQ(form.status->Caption().isEmpty(), c.statusCleared) << what;
    }
}

TEST_F(SendFaxFormTest, WhileBusySendCloseAndTheModemButtonsOnlyBeep)
{
    TSendFaxForm form;
    form.show();
    // The flag alone puts the dialog into its sending state, so the test needs no port or modem.
    form.SendBusy = true;
    const auto messages = ui.Messages.size();
    form.SendFaxButton->click();
    form.CloseButton->click();
    QTest::keyClick(&form, Qt::Key_Escape);
    form.FindModemButton->click();
    form.CheckFaxClassButton->click();
    // One beep for each refused action: Send, Close, Escape, find modem and check fax class.
    EXPECT_EQ(ui.Beeps, 5);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ui.Messages.size(), messages);
    // Help stays at hand.
    form.Helpbutton->click();
    form.ExplorerButton1->click();
    EXPECT_EQ(ui.HelpContexts, (std::vector<int>{1016, 1026}));
    form.SendBusy = false;
    // The same key that beeped above now closes the dialog, which shows that the flag was what
    // held it open.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // Closing leaves the hourglass for the opener to take down.
    EXPECT_TRUE(ui.Busy());
}

TEST_F(SendFaxFormTest, ThePhoneNumberIsShownAtTheFirstActivationOnly)
{
    TSendFaxForm form;
    form.InitialPhone = "555 0100";
    // Puts up the hourglass as the opener would leave it; the first showing must take it down.
    ui.SetBusy(true);
    form.show();
    EXPECT_EQ(form.sfPhoneNumber->text(), "555 0100");
    EXPECT_FALSE(ui.Busy());
    // Stands for a number the user has corrected. Showing the dialog again must not put
    // InitialPhone back over it.
    form.sfPhoneNumber->setText("555 0111");
    form.hide();
    form.show();
    EXPECT_EQ(form.sfPhoneNumber->text(), "555 0111");
}

TEST_F(SendFaxFormTest, APortThatWillNotOpenIsToldAndTheDialogStaysIdle)
{
    NoDeviceOnCom3();
    TSendFaxForm form;
    // Index 2 is Com3, the port that the settings file points at a missing device.
    form.ComPort->SetItemIndex(2);
    form.SendFaxButton->click();
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Caption, "Information");
    EXPECT_TRUE(ui.Messages[0].Text.startsWith("Unable to open the specified communications port ( Com3 )"))
        << ui.Messages[0].Text.toStdString();
    // SendBusy must be off again after the failed opening; if it stayed on, Send and Close would
    // only beep and the user could not leave the dialog.
    EXPECT_FALSE(form.SendBusy);
    EXPECT_FALSE(form.FxComPort1.Open());
    EXPECT_EQ(form.FxComPort1.ComNumber(), 3);
    EXPECT_TRUE(form.status->Caption().isEmpty());
    // A port that does not open is not counted as a send, so the starting result is kept.
    EXPECT_EQ(form.SendResult, "Cancelled");
}

TEST_F(SendFaxFormTest, TheFinishTellsTheResultAndALaterFailureKeepsTheSuccess)
{
    TSendFaxForm form;
    form.SendBusy = true;
    // Calls the finish handler directly, in place of the component ending a session; error code 0
    // means success.
    form.FxSendFax1FaxFinish(&form.FxSendFax1, 0);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Finished: OK");
    EXPECT_EQ(form.SendResult, "Sent");
    EXPECT_EQ(form.SentAt, ui.Time);
    EXPECT_FALSE(form.SendBusy);
    EXPECT_FALSE(form.FxComPort1.Open());

    const QDateTime sentAt = ui.Time;
    // Moves the clock on by ten minutes, so a handler that stamped the failed session as well
    // would change SentAt and be caught.
    ui.Time = ui.Time.addSecs(600);
    form.SendBusy = true;
    form.FxSendFax1FaxFinish(&form.FxSendFax1, ecFaxBusy);
    ASSERT_EQ(ui.Messages.size(), 2u);
    EXPECT_EQ(ui.Messages[1].Text, "Finished: Called fax number was busy");
    // The result text follows the latest session, while SentAt keeps the time of the last success.
    EXPECT_EQ(form.SendResult, "Called fax number was busy");
    EXPECT_EQ(form.SentAt, sentAt);
    EXPECT_FALSE(form.SendBusy);
}

TEST_F(SendFaxFormTest, TheAfterResetStringGetsItsAtInTheSettings)
{
    AppSettings.Resetting.AfterString = "&F";
    TSendFaxForm form;
    form.SendBusy = true;
    // Any finish will do here; a cancelled one shows that the string is completed even when no fax
    // went out. The change is made in AppSettings itself, not in a copy.
    form.FxSendFax1FaxFinish(&form.FxSendFax1, ecCancelRequested);
    EXPECT_EQ(AppSettings.Resetting.AfterString, "AT&F");
    EXPECT_EQ(form.SendResult, "Cancel requested");
    EXPECT_TRUE(form.status->Caption().isEmpty());
}

namespace {

// Tells whether the windowing system holds a window's input back for a modal
// window (Qt says so with WindowBlocked and WindowUnblocked).
class TBlockWatch : public QObject {
public:
    // Holds the latest state reported. It starts as false, so a window that gets neither event
    // counts as free.
    bool Blocked = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::WindowBlocked)
            Blocked = true;
        if (e->type() == QEvent::WindowUnblocked)
            Blocked = false;
        // Returning false passes the event on, so the watched window behaves as it would without
        // the watch.
        return false;
    }
};

} // namespace

TEST_F(SendFaxFormTest, TheStatusWindowTakesInputWhileTheDialogIsModal)
{
    TSendFaxForm form;
    TFxFaxStatusForm* status = form.FxFaxStatus1.Form();
    ASSERT_NE(status, nullptr);
    TBlockWatch statusWatch, elsewhereWatch;
    status->installEventFilter(&statusWatch);
    // A window of its own is held back by the modal dialog: the watch sees
    // the difference.
    QWidget elsewhere;
    elsewhere.installEventFilter(&elsewhereWatch);
    elsewhere.show();
    bool ran = false;
    // exec() does not return until the dialog closes, so the checks are queued first and run
    // inside its event loop, when the dialog is already modal.
    QTimer::singleShot(0, [&] {
        ran = true;
        form.FxFaxStatus1.UpdateDisplay(true, false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(status->isVisible());
        EXPECT_FALSE(statusWatch.Blocked);
        // Without this check the one above could pass merely because no window was being blocked
        // at all.
        EXPECT_TRUE(elsewhereWatch.Blocked);
        form.FxFaxStatus1.UpdateDisplay(false, true);
        // Ends exec(); without it the test would wait forever.
        form.CloseButton->click();
    });
    form.exec();
    // Makes sure the checks in the timer really ran, as a dialog that closed early would skip them
    // without a failure.
    EXPECT_TRUE(ran);
}
