/*
 * Checks the settings unit through real files: the fixture points the program folder at a
 * temporary directory, tests write or read MRV.INI there, and results are compared with the global
 * AppSettings. Reading is checked for defaults, number forms and receive values that fall back on
 * the sending ones. Writing is checked byte by byte, for foreign content that must survive, and
 * for the failure path. FillSample and kNewFile are two forms of the same record and must change
 * together. Blank stripping needs no file and is tested from a table at the end.
 */
#include "app/services/settings.h"
#include "platform/ini/inifile.h"

#include <gtest/gtest.h>

#include "testing/util/toolrunner.h"

#include "testing/util/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

// Every test gets a program folder of its own and a fresh AppSettings.
class SettingsFileTest : public ::testing::Test {
protected:
    // The data home is redirected before a test body runs, so that IniFileName() already points
    // into the temporary folder. AppSettings is global, so a record left by an earlier test has to
    // be replaced here.
    void SetUp() override
    {
        home_ = folder_.Path();
        dataHome_ = std::make_unique<testing_fx::TScopedDataHome>(home_);
        AppSettings = TAppSettings();
    }
    void TearDown() override
    {
        // The redirection ends here, while folder_ still exists; the members are destroyed only
        // after TearDown.
        dataHome_.reset();
        AppSettings = TAppSettings();
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before a following ReadSettings.
    void Put(const std::string& text) const { std::ofstream(IniFileName(), std::ios::binary) << text; }
    // Returns the raw bytes, or an empty string when the file cannot be opened. Binary mode keeps
    // line ends as they are stored.
    std::string Get() const
    {
        std::ifstream in(IniFileName(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    testing_fx::TTempDir folder_{"settings"};
    std::unique_ptr<testing_fx::TScopedDataHome> dataHome_;
    std::string home_;
};

TEST_F(SettingsFileTest, ProgramFolderIsTheDataFolder)
{
    EXPECT_EQ(ProgramDir(), home_ + "/");
    EXPECT_EQ(IniFileName(), home_ + "/MRV.INI");
}

TEST_F(SettingsFileTest, MissingFileGivesEveryDefault)
{
    // Two fields are moved off their defaults first: a missing file must set them back, not merely
    // leave the record untouched.
    AppSettings.Modem.ComPort = 4;
    AppSettings.Hints.On = false;
    ReadSettings();
    const TAppSettings& s = AppSettings;
    EXPECT_EQ(s.Modem.ComPort, -1);
    EXPECT_EQ(s.Receive.AnswerOnRing, 1);
    EXPECT_EQ(s.Dialing.DialAttempts, 3);
    EXPECT_EQ(s.Dialing.RetryWait, 60);
    EXPECT_EQ(s.Dialing.Timeout, 60);
    EXPECT_EQ(s.Modem.MaximumBPS, 9600);
    EXPECT_EQ(s.Modem.MaximumBPSReceive, 9600);
    EXPECT_EQ(s.Receive.PrintOnReceiptPrinter, "Default Windows Printer");
    EXPECT_EQ(s.DefaultFont.Name, "Arial");
    EXPECT_EQ(s.DefaultFont.Size, 10);
    EXPECT_TRUE(s.Hints.On);
    for (bool b : {s.Receive.AtStartup, s.Receive.ECMReceive, s.Receive.PrintOnReceipt, s.User.PrefixDisable,
                   s.Dialing.BlindDial, s.Dialing.IgnoreBusy, s.Dialing.ECM, s.DefaultFont.Bold, s.DefaultFont.Italic,
                   s.DefaultFont.Underline})
        EXPECT_FALSE(b);
    // InitStringReceive is empty here because its fallback, InitString, is itself missing and
    // therefore empty.
    for (const std::string* t : {&s.Receive.Wav, &s.User.Fax, &s.User.Name, &s.Dialing.DialPrefix, &s.Modem.InitString,
                                 &s.Modem.InitStringReceive, &s.Resetting.String, &s.Resetting.AfterString})
        EXPECT_EQ(*t, "");
    EXPECT_EQ(s.Dialing.ToneOrPulse, 0);
    EXPECT_EQ(s.Modem.FaxClass, 0);
    EXPECT_EQ(s.Modem.FaxClassReceive, 0);
}

// A missing receive key takes the sending value read from the same file, not the constant in the
// struct: FaxClass=2 alone gives FaxClassReceive 2, not 0. A key that is present wins, even with
// an empty value or a zero.
TEST_F(SettingsFileTest, ReceiveTwinsDefaultToTheSendingValues)
{
    Put("[Modem]\nFaxClass=2\nInitString=ATX3\nMaximumBPS=14400\n"
        "[Dialing]\nECM=1\n");
    ReadSettings();
    EXPECT_EQ(AppSettings.Modem.FaxClassReceive, 2);
    EXPECT_EQ(AppSettings.Modem.InitStringReceive, "ATX3");
    EXPECT_EQ(AppSettings.Modem.MaximumBPSReceive, 14400);
    EXPECT_TRUE(AppSettings.Receive.ECMReceive);

    // Each receive key here contradicts its sending twin: 3 against 2, empty against ATX3, and 0
    // against 1. A reader that treated empty or zero as missing would fail.
    Put("[Modem]\nFaxClass=2\nFaxClassReceive=3\nInitString=ATX3\nInitStringReceive=\n"
        "[Dialing]\nECM=1\n[Receive]\nECMReceive=0\n");
    ReadSettings();
    EXPECT_EQ(AppSettings.Modem.FaxClassReceive, 3);
    EXPECT_EQ(AppSettings.Modem.InitStringReceive, "") << "an empty value is a value";
    EXPECT_FALSE(AppSettings.Receive.ECMReceive);
}

// Section and key names match in any letter case. 0x10 reads as 16 and 0X0C as 12, blanks around 2
// are ignored, and text that is no number gives the default, so "soon" leaves 60. Negative numbers
// pass unchanged, with no range check. For a flag, 7 counts as true and "letters" falls back to
// false. A text of 1500 characters is cut to 1023.
TEST_F(SettingsFileTest, NumbersCaseAndLongTexts)
{
    Put("[dialing]\n"
        "DIALATTEMPTS=0x10\n"
        "retrywait=soon\n"
        "Timeout=-5\n"
        "[DEFAULT FONT]\n"
        "bold=letters\n"
        "Italic=7\n"
        "Size=0X0C\n"
        "[Modem]\n"
        "ComPort=  2 \n"
        "[User]\n"
        "Name=" +
        std::string(1500, 'n') + "\n");
    ReadSettings();
    EXPECT_EQ(AppSettings.Dialing.DialAttempts, 16);
    EXPECT_EQ(AppSettings.Dialing.RetryWait, 60);
    EXPECT_EQ(AppSettings.Dialing.Timeout, -5);
    EXPECT_FALSE(AppSettings.DefaultFont.Bold);
    EXPECT_TRUE(AppSettings.DefaultFont.Italic);
    EXPECT_EQ(AppSettings.DefaultFont.Size, 12);
    EXPECT_EQ(AppSettings.Modem.ComPort, 2);
    EXPECT_EQ(AppSettings.User.Name, std::string(1023, 'n'));
}

// The exact bytes of a file written from FillSample's record: 32 keys in seven sections, with a
// blank line between sections and none after the last. The order is the writer's, not the
// struct's; MaximumBPS, for one, comes last in its section. A new setting needs a line here and a
// higher key count in the configparser test.
const char kNewFile[] = "[Receive]\n"
                        "Wav=/home/u/fax arrived.wav\n"
                        "AtStartup=1\n"
                        "AnswerOnRing=2\n"
                        "ECMReceive=1\n"
                        "PrintOnReceipt=0\n"
                        "PrintOnReceiptPrinter=Default Windows Printer\n"
                        "\n"
                        "[User]\n"
                        "Fax=+44 20 7946 0000\n"
                        "Name=Ann O'Neil\n"
                        "PrefixDisable=1\n"
                        "\n"
                        "[Dialing]\n"
                        "DialPrefix=9,,*70\n"
                        "DialAttempts=3\n"
                        "RetryWait=60\n"
                        "BlindDial=0\n"
                        "IgnoreBusy=1\n"
                        "ToneOrPulse=1\n"
                        "Timeout=45\n"
                        "ECM=0\n"
                        "\n"
                        "[Modem]\n"
                        "InitString=ATM0\n"
                        "ComPort=0\n"
                        "FaxClass=1\n"
                        "InitStringReceive=ATM0S7=60\n"
                        "FaxClassReceive=3\n"
                        "MaximumBPSReceive=9600\n"
                        "MaximumBPS=14400\n"
                        "\n"
                        "[Default Font]\n"
                        "Name=Times New Roman\n"
                        "Size=12\n"
                        "Bold=0\n"
                        "Italic=1\n"
                        "Underline=0\n"
                        "\n"
                        "[Resetting]\n"
                        "String=AT&F\n"
                        "AfterString=\n"
                        "\n"
                        "[Hints]\n"
                        "On=0\n";

// Expects a fresh record, since fields not set here must hold their defaults to match kNewFile.
// Several values differ from their fallbacks on purpose: ECMReceive is true while ECM is false,
// and MaximumBPSReceive stays 9600 while MaximumBPS is 14400. If a receive key were lost in the
// file, the fallback would show up in the second write.
void FillSample(TAppSettings& s)
{
    s.Receive.Wav = "/home/u/fax arrived.wav";
    s.Receive.AtStartup = true;
    s.Receive.AnswerOnRing = 2;
    s.Receive.ECMReceive = true;
    s.User.Fax = "+44 20 7946 0000";
    s.User.Name = "Ann O'Neil";
    s.User.PrefixDisable = true;
    s.Dialing.DialPrefix = "9,,*70";
    s.Dialing.IgnoreBusy = true;
    s.Dialing.ToneOrPulse = 1;
    s.Dialing.Timeout = 45;
    s.Modem.InitString = "ATM0";
    s.Modem.ComPort = 0;
    s.Modem.FaxClass = 1;
    s.Modem.MaximumBPS = 14400;
    s.Modem.InitStringReceive = "ATM0S7=60";
    s.Modem.FaxClassReceive = 3;
    s.Resetting.String = "AT&F";
    s.DefaultFont.Name = "Times New Roman";
    s.DefaultFont.Size = 12;
    s.DefaultFont.Italic = true;
    s.Hints.On = false;
}

TEST_F(SettingsFileTest, NewFileHoldsEveryKeyInOrderAndReadsBack)
{
    FillSample(AppSettings);
    WriteSettings();
    EXPECT_EQ(Get(), kNewFile);
    struct stat st {};
    ASSERT_EQ(::stat(IniFileName().c_str(), &st), 0);
    // The mask keeps only the permission bits; 0600 lets the owner read and write and gives group
    // and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the dial prefix may be a calling-card number";

    // The record is cleared so that the values compared below can only have come from the file.
    AppSettings = TAppSettings();
    ReadSettings();
    // Compare through a second write: equal records write equal files.
    std::string again;
    {
        TIniFile mem(home_ + "/copy.ini");
        // The second text is taken from the TIniFile object itself, so nothing has to be read back
        // from copy.ini.
        mem.SetAutoFlush(false);
        WriteSettings(mem, AppSettings);
        again = mem.Text();
    }
    EXPECT_EQ(again, kNewFile);
    EXPECT_EQ(AppSettings.Modem.MaximumBPS, 14400);
    EXPECT_EQ(AppSettings.Modem.InitStringReceive, "ATM0S7=60");
}

TEST_F(SettingsFileTest, ForeignSectionsAndKeysSurviveAWrite)
{
    // The key is spelled "comport" here to show that a write finds it in any letter case, and the
    // unknown Speaker key beside it must stay.
    Put("[Ports]\n"
        "Com1=/dev/pts/4\n"
        "Com3=/dev/ttyUSB7\n"
        "\n"
        "[Modem]\n"
        "comport=3\n"
        "Speaker=loud\n"
        "\n"
        "[Printing]\n"
        "MultiPage=1\n"
        "Header=0\n"
        "Footer=1\n"
        "\n"
        "[TMainScreen_Placement]\n"
        "Left=10\nTop=20\nRight=810\nBottom=620\nMaximized=0\n");
    ReadSettings();
    EXPECT_EQ(AppSettings.Modem.ComPort, 3);
    // A changed value tells a real write apart from a file left alone.
    AppSettings.Modem.ComPort = 1;
    WriteSettings();

    const TIniFile ini(IniFileName());
    EXPECT_EQ(ini.ReadString("Ports", "Com1", ""), "/dev/pts/4");
    EXPECT_EQ(ini.ReadString("Ports", "Com3", ""), "/dev/ttyUSB7");
    EXPECT_EQ(ini.ReadString("Modem", "Speaker", ""), "loud");
    EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", -1), 1);
    EXPECT_TRUE(ini.ReadBool("Printing", "MultiPage", false));
    EXPECT_FALSE(ini.ReadBool("Printing", "Header", true));
    EXPECT_EQ(ini.ReadInteger("TMainScreen_Placement", "Right", 0), 810);
    const std::string text = Get();
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test. The old comport line is replaced in place with the writer's spelling and not added a
    // second time. Keys after Speaker are left open.
    EXPECT_EQ(text.rfind("[Ports]\nCom1=/dev/pts/4\nCom3=/dev/ttyUSB7\n\n[Modem]\nComPort=1\nSpeaker=loud\n", 0), 0u)
        << text;
    // Existing sections keep their places, and missing ones follow in the writer's order. Modem is
    // already there, so it does not appear again.
    EXPECT_EQ(ini.ReadSections(),
              (std::vector<std::string>{"Ports", "Modem", "Printing", "TMainScreen_Placement", "Receive", "User",
                                        "Dialing", "Default Font", "Resetting", "Hints"}));
}

TEST_F(SettingsFileTest, ReadOnlyFileRaisesAndStaysAsItWas)
{
    Put("[Modem]\nComPort=2\n");
    ::chmod(IniFileName().c_str(), 0400);
    // The record differs from the file, so even a partial write would show in the last check.
    AppSettings.Modem.ComPort = 5;
    try {
        WriteSettings();
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        // The message is compared as well as the type, which is why the exception is caught by
        // hand.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + IniFileName());
    }
    EXPECT_EQ(Get(), "[Modem]\nComPort=2\n");
}

// An independent reader (Python's configparser) sees the same values.
TEST_F(SettingsFileTest, ConfigParserReadsTheSameValues)
{
    FillSample(AppSettings);
    // The semicolon, hash and equals sign could be taken for a comment or a separator, so they
    // must come through as plain text. Byte EB is the same letter in Windows-1252 and Latin-1,
    // which lets the script read the file as Latin-1.
    AppSettings.User.Name = "Zo\xEB; #1 = best"; // Windows-1252, as the file holds text
    WriteSettings();
    // The options keep Python from altering what it reads: no interpolation of percent signs, and
    // no lower-casing of key names. Output is Latin-1 too, so each character comes back as the
    // single byte it was in the file.
    const std::string script = "import configparser,sys\n"
                               "c=configparser.ConfigParser(interpolation=None)\n"
                               "c.optionxform=str\n"
                               "sys.stdout.reconfigure(encoding='latin-1')\n"
                               "c.read(sys.argv[1],encoding='latin-1')\n"
                               "for s in c.sections():\n"
                               "  for k,v in c.items(s): print(s+'|'+k+'|'+v)\n";
    const std::string scriptFile = home_ + "/read.py";
    std::ofstream(scriptFile) << script;
    const testing_fx::TToolRun run =
        testing_fx::RunTool("/usr/bin/python3 '" + scriptFile + "' '" + IniFileName() + "'");
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::map<std::string, std::string> seen;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
        // Finds the second bar, so a value may hold bars of its own. In "Modem|MaximumBPS|14400"
        // the bars are at 5 and 16, which gives the key "Modem|MaximumBPS" and the value "14400".
        const size_t bar = line.rfind('|', line.find('|', line.find('|') + 1));
        seen[line.substr(0, bar)] = line.substr(bar + 1);
    }
    // One entry for each key in kNewFile, including those with empty values.
    ASSERT_EQ(seen.size(), 32u);
    const TIniFile ini(IniFileName());
    for (const auto& [where, value] : seen) {
        const size_t bar = where.find('|');
        // The fallback "?" equals none of the stored values, so a key that TIniFile misses cannot
        // pass as a match.
        EXPECT_EQ(ini.ReadString(where.substr(0, bar), where.substr(bar + 1), "?"), value) << where;
    }
    EXPECT_EQ(seen["Modem|MaximumBPS"], "14400");
    EXPECT_EQ(seen["Default Font|Name"], "Times New Roman");
    EXPECT_EQ(seen["Hints|On"], "0");
}

// Tabs are not blanks: "\tx " loses only its last character, and " x\t" keeps its tab and loses
// only the leading blank. Text of blanks alone becomes empty. The std::string and QString
// overloads must agree on each row.
TEST(StripBlanks, RemovesOnlyCharacter32)
{
    struct Case {
        const char* in;
        const char* leading;
        const char* trailing;
        const char* both;
    } cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"}, {"   ", "", "", ""},  {"", "", "", ""}, {"\tx ", "\tx ", "\tx", "\tx"},
        {" x\t", "x\t", " x\t", "x\t"},       {"x", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripLeadingBlanks(std::string(c.in)), c.leading) << '"' << c.in << '"';
        EXPECT_EQ(StripTrailingBlanks(std::string(c.in)), c.trailing) << '"' << c.in << '"';
        EXPECT_EQ(StripBlanks(std::string(c.in)), c.both) << '"' << c.in << '"';
        EXPECT_EQ(StripBlanks(QString::fromLatin1(c.in)), QString::fromLatin1(c.both));
        EXPECT_EQ(StripLeadingBlanks(QString::fromLatin1(c.in)), QString::fromLatin1(c.leading));
        EXPECT_EQ(StripTrailingBlanks(QString::fromLatin1(c.in)), QString::fromLatin1(c.trailing));
    }
}

} // namespace
