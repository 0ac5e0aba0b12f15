/*
 * Checks the INI reader and writer against real files in a temporary folder, comparing whole file
 * texts so that unwanted changes to neighbouring lines show up. The fixture writes the starting
 * file and reads the result back without using the class under test. The cases cover lookup and
 * number parsing, then layout and file mode after writes, and finally failed, delayed and absent
 * saves. A test must call Put before it constructs TIniFile, because the file is read only in the
 * constructor.
 */
#include "platform/ini/inifile.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = folder_.Path();
        path_ = folder_.File("MRV.INI");
    }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next line of a test reads it.
    void Put(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string Get() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    testing_fx::TTempDir folder_{"ini"};
    std::string dir_;
    std::string path_;
};

// Mixes the things a hand-edited file can hold: CRLF endings, blanks around a name and value, a
// repeated key, a lower-case section, a hexadecimal number, a second "=" inside a value and a line
// that is no key at all.
const char kHandMade[] = "; written by hand\r\n"
                         "[Receive]\r\n"
                         "  wav = /home/u/ring.wav  \r\n"
                         "AnswerOnRing=2\r\n"
                         "AnswerOnRing=3\r\n"
                         "\r\n"
                         "[ports]\r\n"
                         "Com1=/dev/pts/7\r\n"
                         "[Modem]\r\n"
                         "ComPort=0x2\r\n"
                         "FaxClass=letters\r\n"
                         "MaximumBPS=-1\r\n"
                         "InitString=AT&F=1 ; x\r\n"
                         "Broken line without equals\r\n";

TEST_F(IniFileTest, ReadsNamesWithoutRegardToCaseAndTrimsValues)
{
    Put(kHandMade);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("RECEIVE", "Wav", "x"), "/home/u/ring.wav");
    EXPECT_EQ(ini.ReadInteger("receive", "answeronring", 0), 2) << "first of two equal keys wins";
    EXPECT_EQ(ini.ReadString("Ports", "COM1", ""), "/dev/pts/7");
    EXPECT_EQ(ini.ReadString("Modem", "InitString", ""), "AT&F=1 ; x") << "value after the first '='";
    EXPECT_EQ(ini.ReadString("Modem", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Nowhere", "Wav", "dflt"), "dflt");
    EXPECT_FALSE(ini.ValueExists("Receive", "Com1")) << "keys belong to their own section";
    // Names come back in file order and in the file's own spelling, hence the lower-case "ports".
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Receive", "ports", "Modem"}));
    // The line without an equals sign is not listed as a key.
    EXPECT_EQ(ini.ReadSection("modem"), (std::vector<std::string>{"ComPort", "FaxClass", "MaximumBPS", "InitString"}));
}

// The table tests the parser alone, including both ends of the int range and the first value
// beyond it; the reads after it show how a refused text turns into the caller's default.
TEST_F(IniFileTest, IntegersAndBooleans)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"16", true, 16},
        {"0x10", true, 16},
        {"0X1f", true, 31},
        {"-1", true, -1},
        {"+5", true, 5},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"0x80000000", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
        {"0x", false, 0},
        {"0xG1", false, 0},
        {"1 2", false, 0},
        {"-", false, 0},
        {"$10", false, 0},
    };
    for (const Case& c : cases) {
        // A value no case uses, so a failed parse that still touched v would be noticed.
        int v = 12345;
        EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, 12345) << c.text;
    }

    Put(kHandMade);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Modem", "FaxClass", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Modem", "MaximumBPS", 9600), -1);
    EXPECT_TRUE(ini.ReadBool("Modem", "MaximumBPS", false)) << "any non-zero number is true";
    EXPECT_FALSE(ini.ReadBool("Modem", "FaxClass", false)) << "letters give the default";
    EXPECT_TRUE(ini.ReadBool("Modem", "FaxClass", true));
    EXPECT_TRUE(ini.ReadBool("Modem", "Absent", true));
}

TEST_F(IniFileTest, NewFileTextAndMode)
{
    // With the umask cleared nothing masks the mode, so the 0600 checked below has to come from
    // the class itself.
    const mode_t old = ::umask(0);
    {
        TIniFile ini(path_);
        ini.WriteString("Receive", "Wav", "");
        ini.WriteBool("Receive", "AtStartup", true);
        ini.WriteInteger("User", "Count", -42);
        ini.WriteString("Default Font", "Name", "Arial");
        // Receive is no longer the last section by now, so this key has to be inserted in the
        // middle of the file, before the blank line that precedes [User].
        ini.WriteString("Receive", "Name", "\"quoted\" = raw\\");
    }
    ::umask(old);
    EXPECT_EQ(Get(), "[Receive]\n"
                     "Wav=\n"
                     "AtStartup=1\n"
                     "Name=\"quoted\" = raw\\\n"
                     "\n"
                     "[User]\n"
                     "Count=-42\n"
                     "\n"
                     "[Default Font]\n"
                     "Name=Arial\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TIniFile back(path_);
    // The value holds an "=" and quotes; it survives because the split is at the first "=" and
    // nothing is unquoted.
    EXPECT_EQ(back.ReadString("receive", "name", ""), "\"quoted\" = raw\\");
}

TEST_F(IniFileTest, WritesInPlaceAndKeepsEverythingElse)
{
    Put("; comment\n"
        "[Ports]\n"
        "Com1=/dev/pts/3\n"
        "\n"
        "[Modem]\n"
        "comport=1\n"
        "InitString=ATZ\n"
        "\n"
        "; about printing\n"
        "[Printing]\n"
        "Header=0\n");
    ::chmod(path_.c_str(), 0644);
    TIniFile ini(path_);
    // The key line takes the caller's spelling, so "comport=1" becomes "ComPort=3", while the
    // header keeps its "[Modem]".
    ini.WriteInteger("MODEM", "ComPort", 3);
    // A new key lands after InitString, ahead of the blank line and the comment that lead up to
    // [Printing].
    ini.WriteString("Modem", "FaxClass", "2");
    ini.WriteBool("Hints", "On", true);
    EXPECT_EQ(Get(), "; comment\n"
                     "[Ports]\n"
                     "Com1=/dev/pts/3\n"
                     "\n"
                     "[Modem]\n"
                     "ComPort=3\n"
                     "InitString=ATZ\n"
                     "FaxClass=2\n"
                     "\n"
                     "; about printing\n"
                     "[Printing]\n"
                     "Header=0\n"
                     "\n"
                     "[Hints]\n"
                     "On=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a rewritten file is no longer readable by others";

    ini.DeleteKey("modem", "initstring");
    // Erasing takes the header, Header=0 and the blank line after it. The comment above the header
    // belongs to the section before, so it stays and now stands directly before [Hints].
    ini.EraseSection("printing");
    EXPECT_EQ(Get(), "; comment\n"
                     "[Ports]\n"
                     "Com1=/dev/pts/3\n"
                     "\n"
                     "[Modem]\n"
                     "ComPort=3\n"
                     "FaxClass=2\n"
                     "\n"
                     "; about printing\n"
                     "[Hints]\n"
                     "On=1\n");
}

TEST_F(IniFileTest, LineBreakInValueCannotStartALine)
{
    TIniFile ini(path_);
    // Each break character becomes one blank, so "\n" leaves a single space before "[Ports]" and
    // "\r\n" leaves two after it.
    ini.WriteString("User", "Name", "Bob\n[Ports]\r\nCom1=/dev/sda");
    TIniFile back(path_);
    EXPECT_FALSE(back.SectionExists("Ports"));
    EXPECT_EQ(back.ReadString("User", "Name", ""), "Bob [Ports]  Com1=/dev/sda");
}

TEST_F(IniFileTest, FailedWriteRaisesAndKeepsTheFile)
{
    Put("[Modem]\nComPort=1\n");
    ::chmod(path_.c_str(), 0444);
    // Mode 0444 has no write bit, so the save is refused even when the tests run as root.
    TIniFile ini(path_);
    try {
        ini.WriteInteger("Modem", "ComPort", 2);
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path_);
    }
    EXPECT_EQ(Get(), "[Modem]\nComPort=1\n");

    // The folder does not exist, so the read-only check finds no file and it is creating the
    // temporary file that fails.
    TIniFile nowhere(dir_ + "/no/such/folder/MRV.INI");
    EXPECT_THROW(nowhere.WriteBool("Hints", "On", true), EIniFileException);
}

TEST_F(IniFileTest, WithoutAutoFlushWritesWaitForUpdateFile)
{
    Put("[A]\nx=1\n");
    TIniFile ini(path_);
    ini.SetAutoFlush(false);
    ini.WriteInteger("A", "x", 2);
    ini.WriteInteger("B", "y", 3);
    EXPECT_EQ(Get(), "[A]\nx=1\n");
    EXPECT_EQ(ini.ReadInteger("a", "X", 0), 2) << "reads see the pending writes";
    // Both pending changes go out in one save, the second as a new section with its blank line in
    // front.
    ini.UpdateFile();
    EXPECT_EQ(Get(), "[A]\nx=2\n\n[B]\ny=3\n");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreatedByReads)
{
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", -1), -1);
    EXPECT_TRUE(ini.ReadSections().empty());
    // Nothing was changed, so this returns before it touches the disk.
    ini.UpdateFile();
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

} // namespace
