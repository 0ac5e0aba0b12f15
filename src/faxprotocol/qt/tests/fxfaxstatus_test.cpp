// The standard fax status window: the figures it reads from its component,
// up at the first status and down at the last, and Cancel that never closes
// it by itself.

#include "faxprotocol/qt/fxfaxstatus.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "faxprotocol/modem.h"

namespace {

// A send component whose session fields a test can set.
class TStatusSend : public TFxSendFax {
public:
    using TFxSendFax::TFxSendFax;
    FaxData& Fax() { return *FaxSession_->Fax; }
    ModemData& Modem() { return *FaxSession_->Modem; }
    PageFile& Pages() { return FaxSession_->Pages; }
};

class TStatusReceive : public TFxReceiveFax {
public:
    using TFxReceiveFax::TFxReceiveFax;
    FaxData& Fax() { return *FaxSession_->Fax; }
    ModemData& Modem() { return *FaxSession_->Modem; }
};

// A file header that says the fax has pages pages.
void SetPageCount(PageFile& p, uint16_t pages)
{
    p.FileHeaderImage.fill(0);
    // The page count sits at offset 32 of the 64-byte header, little-endian.
    p.FileHeaderImage[32] = static_cast<uint8_t>(pages & 0xFF);
    p.FileHeaderImage[33] = static_cast<uint8_t>(pages >> 8);
}

} // namespace

TEST(FxFaxStatus, TheFiguresOfASend)
{
    TFxComponentOwner form;
    TFxFaxStatus status(&form);
    TStatusSend send(&form);
    ASSERT_EQ(send.StatusDisplay(), &status);
    send.SetDialAttempts(3);
    send.SetDialRetryWait(45);

    // Dialling, before the far end has answered: no speed yet, even if a
    // former call left one.
    send.Fax().Status = fsDialing;
    send.Fax().Sending = true;
    send.Fax().DialCount = 1;
    send.Modem().BPS = 9600;
    TFaxStatusFigures f = ReadStatusFigures(send);
    EXPECT_EQ(f.Status, "Dialing");
    EXPECT_EQ(f.RemoteId, "");
    EXPECT_EQ(f.Speed, "");
    EXPECT_EQ(f.DialAttempt, "2 of 3");
    EXPECT_EQ(f.RetryWait, "45 seconds");
    EXPECT_TRUE(f.Sending);

    // Page 2 of 3 under way.
    SetPageCount(send.Pages(), 3);
    send.Fax().Status = fsSendingPage;
    send.Fax().RemoteID = "FAR END";
    send.Modem().BPS = 14400;
    send.Modem().CallFine = true;
    send.Fax().Page = 2;
    send.Fax().PageBytesDone = 2500;
    send.Fax().PageLength = 10000;
    f = ReadStatusFigures(send);
    EXPECT_EQ(f.Status, "Sending page data");
    EXPECT_EQ(f.RemoteId, "FAR END");
    EXPECT_EQ(f.Speed, "14400 bps");
    EXPECT_EQ(f.Resolution, "Fine");
    EXPECT_EQ(f.Page, "2 of 3");
    EXPECT_EQ(f.Bytes, "2500 of 10000");
    EXPECT_EQ(f.Percent, 25);

    send.Fax().CoverPending = true;
    EXPECT_EQ(ReadStatusFigures(send).Page, "cover sheet");
}

TEST(FxFaxStatus, AReceiveShowsNoDialFigures)
{
    TFxComponentOwner form;
    TFxFaxStatus status(&form);
    TStatusReceive recv(&form);
    recv.Fax().Status = fsGettingPage;
    recv.Fax().Page = 1;
    recv.Fax().PageBytesDone = 700;
    recv.Modem().BPS = 7200;
    const TFaxStatusFigures f = ReadStatusFigures(recv);
    EXPECT_FALSE(f.Sending);
    EXPECT_EQ(f.Speed, "7200 bps");
    EXPECT_EQ(f.Resolution, "Normal");
    EXPECT_EQ(f.Bytes, "700");
    EXPECT_EQ(f.DialAttempt, "");
    status.UpdateDisplay(true, false);
    EXPECT_FALSE(status.Form()->DialAttemptLabel->isVisible());
    EXPECT_TRUE(status.Form()->BytesLabel->isVisible());
    status.UpdateDisplay(false, true);
}

TEST(FxFaxStatus, UpAtTheFirstStatusDownAtTheLast)
{
    TFxComponentOwner form;
    TFxFaxStatus status(&form);
    TStatusSend send(&form);
    TFxFaxStatusForm* w = status.Form();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->isModal());

    send.Fax().Status = fsInitializingModem;
    status.UpdateDisplay(true, false);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->StatusLabel->text(), "Initializing modem for fax processing");

    send.Fax().Status = fsDialing;
    status.UpdateDisplay(false, false);
    EXPECT_EQ(w->StatusLabel->text(), "Dialing");
    EXPECT_TRUE(w->isVisible());

    // Esc and Cancel ask for the abort; the window stays until the call ends.
    QSignalSpy cancels(w, &TFxFaxStatusForm::CancelRequested);
    QTest::keyClick(w, Qt::Key_Escape);
    w->CancelButton->click();
    EXPECT_EQ(cancels.count(), 2);
    EXPECT_TRUE(w->isVisible());

    send.Fax().Status = fsUserAbort;
    status.UpdateDisplay(false, true);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->StatusLabel->text(), "User abort");
}

TEST(FxFaxStatus, AWindowTakenDownWithItsParentLeavesNoDanglingForm)
{
    auto parent = std::make_unique<QWidget>();
    TFxComponentOwner form;
    TFxFaxStatus status(&form, parent.get());
    TStatusSend send(&form);
    EXPECT_EQ(status.Form()->parentWidget(), parent.get());
    parent.reset();
    EXPECT_EQ(status.Form(), nullptr);
    status.UpdateDisplay(true, true);
}
