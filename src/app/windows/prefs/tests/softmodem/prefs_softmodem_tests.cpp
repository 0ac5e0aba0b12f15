// A first start against spandsp's T.31 modem on a pseudo-terminal: the
// wizard finds the modem's port and its fax class through its own port
// component, in real time.

#include "app/windows/prefs/tests/prefsfixture.h"

#include "app/windows/modem/fclass.h"
#include "app/windows/modem/fmodem.h"
#include "app/windows/prefs/prefradiogroup.h"
#include "platform/ini/inifile.h"
#include "testing/softmodem/softmodemclient.h"

#include <fstream>

TEST(PrefsSoftModem, AFirstStartFindsThePortAndTheFaxClassOfTheModem)
{
    const testing_fx::TTempDir folder("prefs-softmodem");
    const testing_fx::TScopedDataHome home(folder.Path());
    const TCleanSettings clean;
    TFakeUi ui;
    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start({})) << SoftModemProcess::BinaryPath();
    // COM3 is the modem; the other numbers lead nowhere, so that no device
    // of the machine is probed.
    {
        std::ofstream ini(IniFileName());
        ini << "[Ports]\n";
        for (int com = 1; com <= 6; ++com)
            ini << "Com" << com << "=" << (com == 3 ? modem.Pty() : folder.File("no-such-tty")) << "\n";
    }
    // What the main window does on a first run.
    ReadSettings();
    ASSERT_EQ(AppSettings.Modem.ComPort, -1);
    AppSettings.Modem.ComPort = 0;

    int result = 0;
    const bool written = RunWizard(
        true,
        [&](TPreferences& w) {
            w.NextbuttonClick();
            ui.Answers = {idYes};
            const QStringList ports = RunModemDialog<TFindModemForm>(ui, w.FindModemButton);
            EXPECT_TRUE(ports.contains("Com 3: MODEM")) << ports.join('|').toStdString();
            EXPECT_EQ(w.ComPort->ItemIndex(), 2);

            w.NextbuttonClick();
            ui.Answers = {idYes};
            const QStringList classes = RunModemDialog<TCheckFaxClassForm>(ui, w.CheckFaxClassButton);
            EXPECT_TRUE(classes.contains("Class 1   : Supported (recommended)")) << classes.join('|').toStdString();
            EXPECT_EQ(w.FaxClass->ItemIndex(), 1);

            w.PageComboClick(5);
            ui.Answers = {idYes};
            RunModemDialog<TCheckFaxClassForm>(ui, w.CheckRecFaxClassbutton);
            EXPECT_EQ(w.FaxClassReceive->ItemIndex(), 1);
            EXPECT_FALSE(w.FxComPort1.Open());

            w.PageComboClick(7);
            ui.Answers = {idYes};
            w.Finishbutton->click();
        },
        &result);
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(written);
    const TIniFile file(IniFileName());
    EXPECT_EQ(file.ReadString("Modem", "ComPort", ""), "2");
    EXPECT_EQ(file.ReadString("Modem", "FaxClass", ""), "1");
    EXPECT_EQ(file.ReadString("Modem", "FaxClassReceive", ""), "1");
    EXPECT_EQ(file.ReadString("Ports", "Com3", ""), modem.Pty()) << "the port table survives";
}
