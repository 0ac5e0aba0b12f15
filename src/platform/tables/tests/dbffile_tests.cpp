// The files themselves: what another xBase program reads in ours, what we
// read in theirs, exclusive use, memo storage, and the crash-safe pack.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/tables/apollo.h"
#include "platform/tables/dbferror.h"
#include "platform/tables/dbffile.h"
#include "platform/tables/table.h"
#include "platform/tables/tests/tabletestutil.h"

namespace {

// One field of each type the tests use. The M field is what gives the table a .FPT file beside the
// .DBF, and PAGES has room for two characters only.
const std::vector<TFieldDef> kSampleFields = {{"NAME", 'C', 20}, {"SENT", 'L', 1},  {"WHEN", 'D', 8},
                                              {"TIME", 'C', 5},  {"PAGES", 'N', 2}, {"NOTE", 'M', 10}};

// Above 8 KB, with CR LF and bytes above 127 (euro sign, e acute, y diaeresis).
std::string BigMemo()
{
    std::string s;
    // The size and not i ends the loop, so the text stops after a whole line, at 9000 bytes or
    // slightly more.
    for (int i = 0; s.size() < 9000; ++i)
        s += "Line " + std::to_string(i) + " \x80 caf\xe9 \xff\r\n";
    return s;
}

// Values for one record of kSampleFields, in the same order so that tests can write rows as brace
// lists. An empty When stores a blank date, and a negative Pages leaves that field blank.
struct TRow {
    std::string Name;
    bool Sent;
    TDbfDate When;
    std::string Time;
    long Pages;
    std::string Note;
};

void AppendRow(TTable& t, const TRow& r)
{
    // The setters work only in edit or insert state, so Append has to come before them and Post
    // after them.
    t.Append();
    t.FieldByName("NAME").SetAsString(r.Name);
    t.FieldByName("SENT").SetAsBoolean(r.Sent);
    t.FieldByName("WHEN").SetAsDate(r.When);
    t.FieldByName("TIME").SetAsString(r.Time);
    // Skipping the setter keeps a blank number apart from a zero: the peer shows the row made with
    // -1 as "PAGES=-".
    if (r.Pages >= 0)
        t.FieldByName("PAGES").SetAsInteger(r.Pages);
    t.FieldByName("NOTE").SetAsString(r.Note);
    t.Post();
}

class DbfFileTest : public ::testing::Test {
protected:
    // Leaves Table open after the last row. Since an open table is held exclusively, tests that
    // hand the file to the peer or to a second table close this one first.
    void MakeSample(const std::vector<TRow>& rows)
    {
        TDbfFile::Create(Dir.Path("SAMPLE.DBF"), kSampleFields);
        Table.DatabaseName = Dir.Dir;
        Table.TableName = "SAMPLE.DBF";
        Table.Open();
        for (const auto& r : rows)
            AppendRow(Table, r);
    }
    // Declared before Table so that it is destroyed after it: the table closes its files before
    // the folder is removed.
    TScratchDir Dir;
    TTable Table;
};

TEST_F(DbfFileTest, PeerReadsOurFieldsRecordsMemosAndDeletionMarks)
{
    const std::string big = BigMemo();
    // The second row leaves every field but NAME and SENT blank, to show how blanks look to
    // another program.
    MakeSample({{"M\xfcller & S\xf6hne", true, {2024, 2, 29}, "09:05", 12, big},
                {"Empty", false, {}, "", -1, ""},
                {"Gone", false, {1999, 12, 31}, "23:59", 3, "bye"}});
    // No tag is active, so the last record is number 3. Delete only marks it, and the peer must
    // still find its fields and memo intact.
    Table.Last();
    Table.Delete();
    Table.Close();

    // Text and memos are compared in hex, so bytes above 127 and line ends pass through the peer's
    // output unharmed. A blank date or number shows as "-", a blank text or memo as nothing. The
    // version byte is f5 here because of the memo field; the table without one in the next test
    // has 03.
    std::string expected = "version f5\n"
                           "field NAME C 20 0\nfield SENT L 1 0\nfield WHEN D 8 0\nfield TIME C 5 0\n"
                           "field PAGES N 2 0\nfield NOTE M 10 0\n"
                           "record 1\n NAME=" +
                           Hex("M\xfcller & S\xf6hne") + "\n SENT=T\n WHEN=20240229\n TIME=" + Hex("09:05") +
                           "\n PAGES=12\n NOTE=" + Hex(big) + "\n" + "record 2\n NAME=" + Hex("Empty") +
                           "\n SENT=F\n WHEN=-\n TIME=\n PAGES=-\n NOTE=\n" + "record 3 deleted\n NAME=" + Hex("Gone") +
                           "\n SENT=F\n WHEN=19991231\n TIME=" + Hex("23:59") + "\n PAGES=3\n NOTE=" + Hex("bye") +
                           "\n";
    EXPECT_EQ(RunPeer("dump", Dir.Path("SAMPLE.DBF")), expected);
}

TEST_F(DbfFileTest, TableWithoutMemoIsPlainFoxProWithoutMemoFile)
{
    TDbfFile::Create(Dir.Path("mrvpb.dbf"), {{"name", 'C', 35}, {"phone", 'C', 25}});
    // File names may be case-sensitive, so both spellings of the memo file are ruled out.
    EXPECT_FALSE(Exists(Dir.Path("mrvpb.fpt")));
    EXPECT_FALSE(Exists(Dir.Path("MRVPB.FPT")));
    EXPECT_EQ(RunPeer("dump", Dir.Path("mrvpb.dbf")), "version 03\nfield NAME C 35 0\nfield PHONE C 25 0\n");
}

TEST_F(DbfFileTest, MemoFileNameFollowsTheCaseOfTheTableName)
{
    EXPECT_EQ(TDbfFile::MemoPathFor("/a/MRV.DBF"), "/a/MRV.FPT");
    // The extension sets the case, not the base name: "Mrv.dbf" gives "Mrv.fpt".
    EXPECT_EQ(TDbfFile::MemoPathFor("/a/Mrv.dbf"), "/a/Mrv.fpt");
    // With no extension ".fpt" is added at the end, and the dot in the folder name "a.b" must not
    // be taken for one.
    EXPECT_EQ(TDbfFile::MemoPathFor("/a.b/mrv"), "/a.b/mrv.fpt");
}

TEST_F(DbfFileTest, WeReadATableWrittenByThePeer)
{
    // RunPeer also returns error output and any non-zero exit status, so an empty string means the
    // peer succeeded.
    ASSERT_EQ(RunPeer("write", Dir.Path("PEER.DBF")), "");
    Table.DatabaseName = Dir.Dir;
    Table.TableName = "PEER.DBF";
    Table.Open();
    EXPECT_EQ(Table.RecordCount(), 3u);
    // Record 2 still counts towards the three in the file, but it is not among the visible ones.
    EXPECT_EQ(Table.VisibleRecords(), (std::vector<uint32_t>{1, 3}));
    // Open already stands on the first visible record, and field names are found in either case.
    EXPECT_EQ(Table.FieldByName("name").AsString(), "Zo\xeb M\xfcller");
    EXPECT_EQ(Table.FieldByName("WHEN").AsDate(), (TDbfDate{2024, 1, 2}));
    EXPECT_TRUE(Table.FieldByName("OK").AsBoolean());
    EXPECT_EQ(Table.FieldByName("PAGES").AsInteger(), 7);
    std::string memo;
    // 400 times 27 bytes makes a memo of 10800 bytes, again with CR LF and a byte above 127.
    for (int i = 0; i < 400; ++i)
        memo += "first line\r\nsecond \x80 line\r\n";
    EXPECT_EQ(Table.FieldByName("NOTE").AsString(), memo);
    // Next passes over record 2 and lands on 3.
    Table.Next();
    EXPECT_EQ(Table.RecNo(), 3u);
    EXPECT_EQ(Table.FieldByName("NOTE").AsString(), "short");

    // And what we change there, the peer reads back.
    Table.Edit();
    Table.FieldByName("NOTE").SetAsString("changed \xe9");
    Table.Post();
    Table.Close();
    std::string dump = RunPeer("dump", Dir.Path("PEER.DBF"));
    // The leading blank and the closing newline make the search match the whole memo value, not
    // just the start of a longer one.
    EXPECT_NE(dump.find(" NOTE=" + Hex("changed \xe9") + "\n"), std::string::npos) << dump;
}

TEST_F(DbfFileTest, OpenIsExclusive)
{
    MakeSample({{"A", false, {}, "", 1, ""}});
    // A second table object in the same process, so the lock has to hold between two opens here
    // and not only between processes.
    TTable other;
    other.DatabaseName = Dir.Dir;
    other.TableName = "SAMPLE.DBF";
    try {
        other.Open();
        FAIL() << "a second open succeeded";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos) << e.what();
    }
    // A failed Open leaves the table closed, so the same object can try again once the first one
    // has let go of the file.
    EXPECT_FALSE(other.Active());
    Table.Close();
    other.Open();
    EXPECT_EQ(other.RecordCount(), 1u);
}

TEST_F(DbfFileTest, MissingFilesAndDamageAreErrorsNotCrashes)
{
    Table.DatabaseName = Dir.Dir;
    Table.TableName = "NONE.DBF";
    // Caught by hand because EXPECT_THROW could not look at ErrorCode.
    try {
        Table.Open();
        FAIL() << "opened a table that does not exist";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode, -2); // file not found, as every file routine reports it
    }

    MakeSample({{"A", false, {}, "", 1, "memo text"}});
    Table.Close();
    // A header that claims more records than the file holds is cut to the file.
    {
        std::fstream f(Dir.Path("SAMPLE.DBF"), std::ios::in | std::ios::out | std::ios::binary);
        // The record count in a DBF header is a little-endian number starting at byte 4, so this
        // turns a count of 1 into 200.
        f.seekp(4);
        f.put(char(200));
    }
    // A memo whose length runs past the end of the memo file.
    {
        std::fstream f(Dir.Path("SAMPLE.FPT"), std::ios::in | std::ios::out | std::ios::binary);
        // The first memo block follows the 512-byte header, and its length is a big-endian number
        // after four bytes of type. Changing the top byte turns 9 into 0x7f000009.
        f.seekp(512 + 4);
        f.put(char(0x7f));
    }
    // Opening succeeds in spite of both kinds of damage. The bad memo length only shows when that
    // memo is read: AsString throws, while BlobToFile returns false and leaves no file behind.
    Table.Open();
    EXPECT_EQ(Table.RecordCount(), 1u);
    EXPECT_THROW(Table.FieldByName("NOTE").AsString(), EDatabaseError);
    EXPECT_FALSE(Table.BlobToFile("NOTE", Dir.Path("out.txt")));
    EXPECT_FALSE(Exists(Dir.Path("out.txt")));
    Table.Close();

    // The table has a memo field, so it must not open without its memo file.
    std::filesystem::remove(Dir.Path("SAMPLE.FPT"));
    EXPECT_THROW(Table.Open(), EDatabaseError);
}

TEST_F(DbfFileTest, MemoIsRewrittenInPlaceWhenItFitsAndAppendedWhenNot)
{
    MakeSample({{"A", false, {}, "", 1, std::string(100, 'x')}});
    // 50 bytes fit where 100 were, so the size must stay the same; 1000 do not, so the file must
    // grow.
    auto size = SizeOf(Dir.Path("SAMPLE.FPT"));
    Table.Edit();
    Table.FieldByName("NOTE").SetAsString(std::string(50, 'y'));
    Table.Post();
    EXPECT_EQ(SizeOf(Dir.Path("SAMPLE.FPT")), size);
    Table.Edit();
    Table.FieldByName("NOTE").SetAsString(std::string(1000, 'z'));
    Table.Post();
    EXPECT_GT(SizeOf(Dir.Path("SAMPLE.FPT")), size);
    EXPECT_EQ(Table.FieldByName("NOTE").AsString(), std::string(1000, 'z'));
}

TEST_F(DbfFileTest, PackRemovesDeletedRecordsRenumbersAndCompactsTheMemoFile)
{
    const std::string big = BigMemo();
    MakeSample(
        {{"one", false, {}, "", 1, big}, {"two", false, {}, "", 2, "second"}, {"three", false, {}, "", 3, big + "3"}});
    Table.First();
    Table.Delete(); // "one" and its big memo
    // An edited memo that outgrew its blocks leaves a dead copy behind.
    Table.Go(3);
    Table.Edit();
    Table.FieldByName("NOTE").SetAsString(big + big);
    Table.Post();
    // At this point the file holds two dead memos, that of "one" and the first memo of "three",
    // besides the live ones.
    auto before = SizeOf(Dir.Path("SAMPLE.FPT"));

    Table.Pack();
    EXPECT_EQ(Table.RecordCount(), 2u);
    // Pack moves to the first record, although the table stood on 3 before. Old records 2 and 3
    // are now 1 and 2.
    EXPECT_EQ(Table.RecNo(), 1u);
    EXPECT_EQ(Table.FieldByName("NAME").AsString(), "two");
    Table.Go(2);
    EXPECT_EQ(Table.FieldByName("NAME").AsString(), "three");
    EXPECT_EQ(Table.FieldByName("NOTE").AsString(), big + big);
    auto after = SizeOf(Dir.Path("SAMPLE.FPT"));
    // The dead memos were big and big plus one byte, so the pack must free more than twice the
    // size of big.
    EXPECT_LT(after, before - 2 * big.size());
    EXPECT_FALSE(Exists(Dir.Path("SAMPLE.DBF.new")));
    EXPECT_FALSE(Exists(Dir.Path("SAMPLE.DBF.commit")));

    // The table still takes new records after the pack, and the peer agrees.
    AppendRow(Table, {"four", true, {2020, 1, 1}, "", 4, "4"});
    Table.Close();
    std::string dump = RunPeer("dump", Dir.Path("SAMPLE.DBF"));
    EXPECT_EQ(dump.find("deleted"), std::string::npos) << dump;
    // The new record gets number 3, directly after the two that survived.
    EXPECT_NE(dump.find("record 3\n NAME=" + Hex("four")), std::string::npos) << dump;
    EXPECT_NE(dump.find(" NOTE=" + Hex(big + big) + "\n"), std::string::npos);
}

// A pack that fails before it commits leaves the old table; one that fails
// after it commits is finished, at once or by the next open.
TEST_F(DbfFileTest, InterruptedPackLeavesEitherTheOldOrThePackedTable)
{
    // Step is the name Pack hands to PackHook at that point; Packed tells whether the deleted
    // record must be gone after a failure there.
    struct TCase {
        const char* Step;
        bool Packed;
    } cases[] = {{"written", false}, {"committed", true}, {"memo-renamed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Step);
        // Each case gets its own folder and table, so files left by one failure cannot affect the
        // next.
        TScratchDir dir;
        TDbfFile::Create(dir.Path("T.DBF"), kSampleFields);
        TTable t;
        t.DatabaseName = dir.Dir;
        t.TableName = "T.DBF";
        t.Open();
        // Length and letter both depend on the record: number 2 gets 600 times 'c'. A memo
        // attached to the wrong record is therefore noticed.
        for (int i = 1; i <= 4; ++i)
            AppendRow(t, {"r" + std::to_string(i), false, {}, "", i, std::string(300 * i, char('a' + i))});
        t.Go(2);
        t.Delete();
        std::string step = c.Step;
        // Throws only at the step under test, and the exception leaves through Pack.
        t.PackHook = [step](const char* s) {
            if (step == s)
                throw EDatabaseError(std::string("injected failure at ") + s);
        };
        EXPECT_THROW(t.Pack(), EDatabaseError);
        t.PackHook = nullptr;

        // Whatever happened, the table in memory is the one on disk, and each
        // record still has its own memo.
        auto check = [&](TTable& table) {
            ASSERT_TRUE(table.Active());
            // The old table still counts the deleted record, giving 4, and the packed one has 3.
            // Browsing shows the same three names in both cases.
            EXPECT_EQ(table.RecordCount(), c.Packed ? 3u : 4u);
            std::vector<std::string> names;
            for (table.First(); !table.Eof(); table.Next()) {
                std::string name = table.FieldByName("NAME").AsString();
                names.push_back(name);
                // The digit in the name leads back to the expected memo: "r3" must have 900 times
                // 'd', whatever its record number is now.
                int i = name[1] - '0';
                EXPECT_EQ(table.FieldByName("NOTE").AsString(), std::string(300 * i, char('a' + i)));
            }
            EXPECT_EQ(names, (std::vector<std::string>{"r1", "r3", "r4"}));
        };
        // Checked once on the table as the failure left it, and again after a reopen has read the
        // files afresh.
        check(t);
        t.Close();
        t.Open();
        check(t);
        t.Close();
        EXPECT_FALSE(Exists(dir.Path("T.DBF.new")));
        EXPECT_FALSE(Exists(dir.Path("T.FPT.new")));
        EXPECT_FALSE(Exists(dir.Path("T.DBF.commit")));
    }
}

TEST_F(DbfFileTest, CrashAfterCommitIsFinishedByTheNextOpen)
{
    MakeSample({{"keep", false, {}, "", 1, "kept memo"}, {"drop", false, {}, "", 2, "dropped"}});
    Table.Go(2);
    Table.Delete();
    Table.Close();
    // What a crash right after the commit leaves: the new files and the marker.
    {
        TDbfFile f;
        f.Open(Dir.Path("SAMPLE.DBF"));
        // Copied before Pack runs, so these are the files with the deleted record still in them.
        std::filesystem::copy_file(Dir.Path("SAMPLE.DBF"), Dir.Path("SAMPLE.DBF.save"));
        std::filesystem::copy_file(Dir.Path("SAMPLE.FPT"), Dir.Path("SAMPLE.FPT.save"));
        f.Pack();
    }
    // The packed files take the .new names and the saved ones return to their places. The file
    // object above is already out of scope and no longer holds them.
    std::filesystem::rename(Dir.Path("SAMPLE.DBF"), Dir.Path("SAMPLE.DBF.new"));
    std::filesystem::rename(Dir.Path("SAMPLE.FPT"), Dir.Path("SAMPLE.FPT.new"));
    std::filesystem::rename(Dir.Path("SAMPLE.DBF.save"), Dir.Path("SAMPLE.DBF"));
    std::filesystem::rename(Dir.Path("SAMPLE.FPT.save"), Dir.Path("SAMPLE.FPT"));
    std::ofstream(Dir.Path("SAMPLE.DBF.commit")).close();

    Table.Open();
    // The old table would count 2, so 1 proves that Open put the packed files in place.
    EXPECT_EQ(Table.RecordCount(), 1u);
    EXPECT_EQ(Table.FieldByName("NOTE").AsString(), "kept memo");
    EXPECT_FALSE(Exists(Dir.Path("SAMPLE.DBF.commit")));

    // Without the marker, leftovers of a pack are thrown away.
    Table.Close();
    // This text is no table at all; the count of 1 below shows it was not used.
    std::ofstream(Dir.Path("SAMPLE.DBF.new")) << "partial";
    Table.Open();
    EXPECT_EQ(Table.RecordCount(), 1u);
    EXPECT_FALSE(Exists(Dir.Path("SAMPLE.DBF.new")));
}

} // namespace
