// The settings and their controls: every row of the wizard's table from the
// settings file into its control and back into the file, read by an
// independent INI reader; the entries that are no whole numbers; how the
// file is written.

#include "app/windows/prefs/tests/prefsfixture.h"

#include "app/windows/prefs/prefradiogroup.h"
#include "platform/ini/inifile.h"
#include "testing/util/toolrunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the line ends, so a comparison with the text first written is byte for byte. A
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The settings file as Python's configparser reads it (Windows-1252, keys
// with their case): section -> key -> value.
QJsonObject ConfigParserRead(const std::string& path)
{
    const std::string script = testing_fx::ScratchDir() + "/readini.py";
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before Python starts. Without interpolation a percent sign in a value is plain text, and
    // json.dumps escapes non-ASCII letters, so the output does not depend on the locale.
    std::ofstream(script) << "import configparser, json, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.optionxform = str\n"
                             "c.read(sys.argv[1], encoding='cp1252')\n"
                             "print(json.dumps({s: dict(c[s]) for s in c.sections()}))\n";
    const auto run = testing_fx::RunTool("/usr/bin/python3 '" + script + "' '" + path + "'");
    EXPECT_EQ(run.Status, 0) << run.Output;
    // A failed run is reported above but does not stop the test; output that is no JSON gives an
    // empty object, and then every FileValue is empty.
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.Output)).object();
}

// A missing section or key gives an empty string, just as an empty value does, so the tests
// compare with values that are not empty.
QString FileValue(const QJsonObject& file, const char* section, const char* key)
{
    return file.value(QString::fromLatin1(section)).toObject().value(QString::fromLatin1(key)).toString();
}

// ASSERT macros need a function that returns void, hence EXPECT_NE. A null pointer goes back to
// the caller, so the name must be the exact object name and W a class the control has.
template <class W> W* Control(TPreferences& w, const char* name)
{
    W* c = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void SetEdit(TPreferences& w, const char* name, const QString& text)
{
    Control<QLineEdit>(w, name)->setText(text);
}

void SetCheck(TPreferences& w, const char* name, bool on)
{
    Control<QCheckBox>(w, name)->setChecked(on);
}

void SetGroup(TPreferences& w, const char* name, int index)
{
    Control<TPrefRadioGroup>(w, name)->SetItemIndex(index);
}

void SetList(TPreferences& w, const char* name, int index)
{
    Control<QComboBox>(w, name)->setCurrentIndex(index);
}

} // namespace

// One file is built from the rows, read, shown, changed control by control and saved. In each row
// the value after differs from the one before, so a control that is not saved cannot pass.
TEST_F(PrefsTest, EveryRowFromTheFileIntoItsControlAndBack)
{
    // The printers are set before the wizard opens, because Fax Room can only be shown if the list
    // has it. Item 0 of that list is Default Windows Printer, ahead of these two.
    Ui.Printers = {"Office", "Fax Room"};
    // section, key, control, value in the file, the control's state shown,
    // what the user does, the value in the file afterwards.
    const struct {
        const char* section;
        const char* key;
        const char* control;
        const char* before;
        // This need not be the text in the file: RetryWait 0x1E is hexadecimal and shows 30, and
        // AnswerOnRing 2 shows item 1, since rings count from 1 and items from 0. On the way back
        // item 2 is stored as 3.
        QString shown;
        std::function<void(TPreferences&)> change;
        const char* after;
    } rows[] = {
        {"Modem", "ComPort", "ComPort", "3", "3", [](TPreferences& w) { SetGroup(w, "ComPort", 4); }, "4"},
        {"Dialing", "ToneOrPulse", "ToneOrPulse", "1", "1", [](TPreferences& w) { SetGroup(w, "ToneOrPulse", 0); },
         "0"},
        {"Resetting", "String", "ResetString", "AT&F", "AT&F",
         [](TPreferences& w) { SetEdit(w, "ResetString", "ATZ0"); }, "ATZ0"},
        {"Resetting", "AfterString", "ResetAfterString", "ATZ", "ATZ",
         [](TPreferences& w) { SetEdit(w, "ResetAfterString", "AT&F1"); }, "AT&F1"},
        {"Modem", "FaxClass", "FaxClass", "2", "2", [](TPreferences& w) { SetGroup(w, "FaxClass", 3); }, "3"},
        {"Modem", "MaximumBPS", "TransferRate", "7200", "7200", [](TPreferences& w) { SetList(w, "TransferRate", 5); },
         "14400"},
        {"Modem", "InitString", "ModemInit", "X3", "X3", [](TPreferences& w) { SetEdit(w, "ModemInit", "S7=60"); },
         "S7=60"},
        {"User", "Name", "Name", "Ann Example", "Ann Example",
         [](TPreferences& w) { SetEdit(w, "Name", QString::fromUtf8("Bea M\u00fcller")); }, "Bea M\u00fcller"},
        {"User", "Fax", "FaxNumber", "+1 555 0100", "+1 555 0100",
         [](TPreferences& w) { SetEdit(w, "FaxNumber", "+44 20 7946 0000"); }, "+44 20 7946 0000"},
        {"Dialing", "ECM", "UseECM", "1", "1", [](TPreferences& w) { SetCheck(w, "UseECM", false); }, "0"},
        {"Dialing", "DialPrefix", "DialPrefix", "9,", "9,",
         [](TPreferences& w) { SetEdit(w, "DialPrefix", "1010*4455*"); }, "1010*4455*"},
        {"Dialing", "DialAttempts", "DialAttempts", "5", "5", [](TPreferences& w) { SetEdit(w, "DialAttempts", "7"); },
         "7"},
        {"Dialing", "RetryWait", "RetryWait", "0x1E", "30", [](TPreferences& w) { SetEdit(w, "RetryWait", " 45 "); },
         "45"},
        {"Dialing", "Timeout", "TimeOut", "90", "90", [](TPreferences& w) { SetEdit(w, "TimeOut", "120"); }, "120"},
        {"Dialing", "BlindDial", "CheckBlindDial", "0", "0",
         [](TPreferences& w) { SetCheck(w, "CheckBlindDial", true); }, "1"},
        {"Dialing", "IgnoreBusy", "CheckIgnoreBusy", "1", "1",
         [](TPreferences& w) { SetCheck(w, "CheckIgnoreBusy", false); }, "0"},
        {"Modem", "FaxClassReceive", "FaxClassReceive", "1", "1",
         [](TPreferences& w) { SetGroup(w, "FaxClassReceive", 2); }, "2"},
        {"Modem", "MaximumBPSReceive", "TransferRateReceive", "4800", "4800",
         [](TPreferences& w) { SetList(w, "TransferRateReceive", 0); }, "2400"},
        {"Modem", "InitStringReceive", "ModemInitReceive", "M0", "M0",
         [](TPreferences& w) { SetEdit(w, "ModemInitReceive", "M1L0"); }, "M1L0"},
        {"Receive", "AnswerOnRing", "AnswerOnRing", "2", "1", [](TPreferences& w) { SetGroup(w, "AnswerOnRing", 2); },
         "3"},
        {"Receive", "AtStartup", "ReceiveAtStartup", "1", "1",
         [](TPreferences& w) { SetCheck(w, "ReceiveAtStartup", false); }, "0"},
        {"Receive", "ECMReceive", "UseECMReceive", "0", "0",
         [](TPreferences& w) { SetCheck(w, "UseECMReceive", true); }, "1"},
        {"Receive", "Wav", "WaveFileEdit", "/usr/share/sounds/ring.wav", "/usr/share/sounds/ring.wav",
         [](TPreferences& w) { SetEdit(w, "WaveFileEdit", "/srv/sounds/BELL.WAV"); }, "/srv/sounds/BELL.WAV"},
        {"Receive", "PrintOnReceipt", "PrintFaxOnReceipt", "0", "0",
         [](TPreferences& w) { SetCheck(w, "PrintFaxOnReceipt", true); }, "1"},
        {"Receive", "PrintOnReceiptPrinter", "PrintFaxOnReceiptPrinter", "Fax Room", "Fax Room",
         [](TPreferences& w) { SetList(w, "PrintFaxOnReceiptPrinter", 0); }, "Default Windows Printer"},
    };
    // The loop below uses one index for both tables, so the rows must stand in the order of
    // kPrefSettings. A difference in length stops the test here, before an index can run past the
    // end.
    ASSERT_EQ(std::size(rows), kPrefSettings.size());

    // The file before: every row's value, and what the wizard does not show.
    std::map<std::string, std::string> sections;
    // Rows of one section are not all neighbours: Modem comes first, then Dialing, Resetting and
    // Modem again. The map gathers them under one heading each; configparser by default refuses a
    // file that has a section twice.
    for (const auto& r : rows)
        sections[r.section] += std::string(r.key) + "=" + r.before + "\r\n";
    sections["User"] += "PrefixDisable=1\r\n";
    sections["Hints"] += "On=0\r\n";
    sections["Default Font"] += "Name=Liberation Serif\r\nSize=14\r\n";
    std::string text = "[Ports]\r\nCom3=/dev/pts/41\r\n";
    for (const auto& [name, keys] : sections)
        text += "[" + name + "]\r\n" + keys;
    std::ofstream(IniFileName(), std::ios::binary) << text;

    ReadSettings();
    bool written = RunWizard(false, [&](TPreferences& w) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            const auto& r = rows[i];
            SCOPED_TRACE(r.key);
            // The table's row for this key names this control.
            EXPECT_STREQ(kPrefSettings[i].Section, r.section);
            EXPECT_STREQ(kPrefSettings[i].Key, r.key);
            EXPECT_STREQ(kPrefSettings[i].Control, r.control);
            QWidget* control = SettingControl(w, kPrefSettings[i]);
            // A failed ASSERT leaves this lambda, not the whole test.
            ASSERT_NE(control, nullptr);
            // Each control is checked before its own change but after those of the rows above, so
            // a change that spilled into a later control would show here.
            EXPECT_EQ(ControlState(control), r.shown);
            r.change(w);
        }
        w.PageComboClick(7);
        Ui.Answers = {idYes};
        w.Finishbutton->click();
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(Ui.Messages.size(), 1u) << "the question alone";

    const QJsonObject file = ConfigParserRead(IniFileName());
    // The ü in the user's name is one byte in the Windows-1252 file and two in the UTF-8 text of
    // the row, so both are decoded to QString before they are compared.
    for (const auto& r : rows)
        EXPECT_EQ(FileValue(file, r.section, r.key), QString::fromUtf8(r.after)) << r.section << "/" << r.key;
    // What the wizard does not show stays as it was.
    EXPECT_EQ(FileValue(file, "User", "PrefixDisable"), "1");
    EXPECT_EQ(FileValue(file, "Hints", "On"), "0");
    EXPECT_EQ(FileValue(file, "Default Font", "Name"), "Liberation Serif");
    EXPECT_EQ(FileValue(file, "Ports", "Com3"), "/dev/pts/41");
}

// WriteSettings on default settings gives the full list of keys, so a key added there fails this
// test until it has a row in kPrefSettings or is taken out below.
TEST_F(PrefsTest, TheTableHoldsEverySettingButTheThreeOthersShow)
{
    // Every key that the settings file holds.
    TIniFile all(std::string{});
    all.SetAutoFlush(false);
    WriteSettings(all, TAppSettings());
    // Section and key go together because a key alone is ambiguous: Name is in both User and
    // Default Font.
    std::set<std::pair<std::string, std::string>> expected;
    for (const std::string& section : all.ReadSections())
        for (const std::string& key : all.ReadSection(section))
            expected.insert({section, key});
    // The send dialog's, the font dialog's and the main menu's.
    expected.erase({"User", "PrefixDisable"});
    for (const char* key : {"Name", "Size", "Bold", "Italic", "Underline"})
        expected.erase({"Default Font", key});
    expected.erase({"Hints", "On"});

    std::set<std::pair<std::string, std::string>> rows;
    std::set<std::string> controls;
    auto w = Make();
    for (const TPrefSetting& row : kPrefSettings) {
        rows.insert({row.Section, row.Key});
        controls.insert(row.Control);
        EXPECT_NE(SettingControl(*w, row), nullptr) << row.Control;
    }
    EXPECT_EQ(rows, expected);
    // A set drops duplicates, so equal sizes mean that no control serves two rows.
    EXPECT_EQ(controls.size(), kPrefSettings.size()) << "one control a setting";
}

TEST_F(PrefsTest, ValuesTheControlsCannotShowStayAsTheyWere)
{
    AppSettings.Modem.ComPort = 9;
    AppSettings.Receive.AnswerOnRing = 5;
    AppSettings.Modem.FaxClass = -3;
    AppSettings.Dialing.ToneOrPulse = 1;
    auto w = Make();
    EXPECT_EQ(w->ComPort->ItemIndex(), -1);
    EXPECT_EQ(w->AnswerOnRing->ItemIndex(), -1);
    EXPECT_EQ(w->FaxClass->ItemIndex(), -1);
    // The one real change. It comes back as 0 below, which shows that ControlsToSettings does
    // write and passes over only what has no item selected.
    w->ToneOrPulse->SetItemIndex(0);
    // The copy supplies the values for groups that are passed over: ComPort has item -1 and stays
    // 9 instead of becoming -1.
    TAppSettings back = AppSettings;
    EXPECT_TRUE(ControlsToSettings(*w, back).empty());
    EXPECT_EQ(back.Modem.ComPort, 9);
    EXPECT_EQ(back.Receive.AnswerOnRing, 5);
    EXPECT_EQ(back.Modem.FaxClass, -3);
    EXPECT_EQ(back.Dialing.ToneOrPulse, 0);
    // A rate outside the list shows 9600 and comes back so.
    AppSettings.Modem.MaximumBPS = 19200;
    // The first wizard was filled before the rate changed, so a second one is needed. Unlike the
    // groups, the list falls back to an entry instead of showing nothing.
    auto v = Make();
    EXPECT_EQ(v->TransferRate->currentText(), "9600");
}

// A bad entry does not hold up the save: the good ones are written, and each bad one leaves its
// setting at the value read from the file.
TEST_F(PrefsTest, AnEntryThatIsNoWholeNumberKeepsItsSettingAndIsNamed)
{
    std::ofstream(IniFileName()) << "[Dialing]\nDialAttempts=4\nTimeout=75\nRetryWait=30\n[Modem]\nComPort=1\n";
    ReadSettings();
    const bool written = RunWizard(false, [&](TPreferences& w) {
        w.DialAttempts->setText("three");
        // The whole text must be a number, not just its start, or this would be saved as 1.
        w.TimeOut->setText("1x");
        w.RetryWait->setText("45");
        w.Name->setText("Ann Example");
        Ui.Answers = {idYes};
        w.FinishbuttonClick();
    });
    EXPECT_TRUE(written);
    const TIniFile file(IniFileName());
    EXPECT_EQ(file.ReadString("Dialing", "DialAttempts", ""), "4");
    EXPECT_EQ(file.ReadString("Dialing", "Timeout", ""), "75");
    EXPECT_EQ(file.ReadString("Dialing", "RetryWait", ""), "45");
    EXPECT_EQ(file.ReadString("User", "Name", ""), "Ann Example");
    EXPECT_EQ(AppSettings.Dialing.DialAttempts, 4);
    // Message 0 is the question asked by Finish, message 1 the warning, with one line for each
    // refused entry and a carriage return between them.
    ASSERT_EQ(Ui.Messages.size(), 2u);
    EXPECT_EQ(Ui.Messages[1].Text, "\"three\" is not a whole number: Dial attempts stays 4.\r"
                                   "\"1x\" is not a whole number: Seconds to wait for a connection after dialling "
                                   "stays 75.");
    EXPECT_EQ(Ui.Messages[1].Caption, "Save Preferences");
    EXPECT_EQ(Ui.Messages[1].Icon, TMessageIcon::Warning);
}

TEST_F(PrefsTest, TheFileIsWrittenWholeForItsOwnerAlone)
{
    const std::string ini = IniFileName();
    std::ofstream(ini) << "[Ports]\nCom2=/dev/pts/7\n[Modem]\nComPort=1\n";
    // The file starts out readable by everyone, so the 0600 found later must come from the save.
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);
    ReadSettings();
    EXPECT_TRUE(RunWizard(false, [&](TPreferences& w) {
        w.DialPrefix->setText("1010*4455*");
        Ui.Answers = {idYes};
        w.FinishbuttonClick();
    }));
    struct stat after {};
    ASSERT_EQ(::stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u) << "it holds a calling-card number";
    // Writing into the old file would keep its inode number. With a finished file moved into its
    // place, a reader finds either the old text or the whole new one.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file that took the old one's place";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Home.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"MRV.INI"}) << "no half-written file left beside it";
    const TIniFile file(ini);
    EXPECT_EQ(file.ReadString("Ports", "Com2", ""), "/dev/pts/7");
    EXPECT_EQ(file.ReadString("Dialing", "DialPrefix", ""), "1010*4455*");
}

TEST_F(PrefsTest, CancelWritesNothing)
{
    const std::string ini = IniFileName();
    const std::string text = "[Modem]\nComPort=1\n[User]\nName=Ann\n";
    std::ofstream(ini) << text;
    ReadSettings();
    const TAppSettings before = AppSettings;
    int result = 0;
    EXPECT_FALSE(RunWizard(
        false,
        [&](TPreferences& w) {
            w.Name->setText("Bea");
            w.ComPort->SetItemIndex(5);
            // No to the question about the edits drops them and still closes the wizard, with
            // mrCancel as its result.
            Ui.Answers = {idNo};
            w.Cancelbutton->click();
        },
        &result));
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(ReadFile(ini), text);
    EXPECT_EQ(AppSettings.User.Name, before.User.Name);
    EXPECT_EQ(AppSettings.Modem.ComPort, before.Modem.ComPort);
    // No settings file yet and Cancel: still none.
    fs::remove(ini);
    EXPECT_FALSE(RunWizard(true, [](TPreferences& w) { w.Cancelbutton->click(); }));
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(PrefsTest, AFileThatCannotBeWrittenIsToldAndTheChangesStayInMemory)
{
    const std::string ini = IniFileName();
    const std::string text = "[Modem]\nComPort=1\n";
    std::ofstream(ini) << text;
    // Replacing a file by rename needs rights on the directory only, so this mode alone would not
    // stop it. The save has to respect the mode of the file itself for the error below to appear.
    ASSERT_EQ(::chmod(ini.c_str(), 0400), 0);
    ReadSettings();
    EXPECT_FALSE(RunWizard(false, [&](TPreferences& w) {
        w.Name->setText("Bea");
        Ui.Answers = {idYes};
        w.FinishbuttonClick();
    }));
    ASSERT_EQ(Ui.Messages.size(), 2u);
    EXPECT_EQ(Ui.Messages[1].Text, QString::fromStdString("Unable to write to " + ini));
    EXPECT_EQ(Ui.Messages[1].Icon, TMessageIcon::Error);
    // The settings in memory take the new values even though the write fails, and they are not
    // rolled back, so the session goes on with Bea while the file keeps its old text.
    EXPECT_EQ(AppSettings.User.Name, "Bea");
    EXPECT_EQ(ReadFile(ini), text);
}

TEST_F(PrefsTest, AFirstRunShowsItsNoteAndStoresThePortItShowed)
{
    // No settings file: the main window has put port 0 in memory.
    ReadSettings();
    // This has to follow ReadSettings, which fills the same global settings.
    AppSettings.Modem.ComPort = 0;
    EXPECT_TRUE(RunWizard(true, [&](TPreferences& w) {
        EXPECT_TRUE(w.FirstTimeLabel->isVisible());
        EXPECT_FALSE(w.Finishbutton->isEnabled());
        EXPECT_EQ(w.ComPort->ItemIndex(), 0);
        // Finish starts disabled, and click() does nothing on a disabled button, so the pages are
        // walked until Next goes off before Finish is pressed.
        while (w.Nextbutton->isEnabled())
            w.Nextbutton->click();
        Ui.Answers = {idYes};
        w.Finishbutton->click();
    }));
    const TIniFile file(IniFileName());
    // No control was touched, yet the port is in the file: Finish on a first run stores the values
    // shown, not just the edited ones.
    EXPECT_EQ(file.ReadString("Modem", "ComPort", ""), "0") << "a port chosen: no first run next time";
    EXPECT_EQ(file.ReadString("Receive", "PrintOnReceiptPrinter", ""), "Default Windows Printer");
}
