// The data set: browsing, tags and their order, the filter, deletion, the
// calculated-field hook, fields by name and type, memos to and from files.

#include <fstream>
#include <sstream>

#include "platform/tables/apollo.h"
#include "platform/tables/dbferror.h"
#include "platform/tables/table.h"
#include "platform/tables/tests/tabletestutil.h"

namespace {

// Binary mode keeps CR LF as it is. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class TableTest : public ::testing::Test {
protected:
    // Every test starts with this table open, without records and without tags.
    void SetUp() override
    {
        TDbfFile::Create(Dir.Path("FAX.DBF"), {{"SUBJECT", 'C', 10},
                                               {"SENT", 'L', 1},
                                               {"DATESENT", 'D', 8},
                                               {"TIMESENT", 'C', 5},
                                               {"PAGES", 'N', 2},
                                               {"RTFDOC", 'M', 10}});
        Table.DatabaseName = Dir.Dir;
        Table.TableName = "FAX.DBF";
        Table.Open();
    }
    // SENT, PAGES and RTFDOC stay as Append made them. Afterwards the new record is the current
    // one.
    void Add(const std::string& subject, TDbfDate date, const std::string& time)
    {
        Table.Append();
        Table.FieldByName("SUBJECT").SetAsString(subject);
        Table.FieldByName("DATESENT").SetAsDate(date);
        Table.FieldByName("TIMESENT").SetAsString(time);
        Table.Post();
    }
    // Follows the active order and the filter, and ends past the last record. A test that needs a
    // current record afterwards has to move to one again.
    std::vector<std::string> Browse()
    {
        std::vector<std::string> out;
        for (Table.First(); !Table.Eof(); Table.Next())
            out.push_back(Table.FieldByName("SUBJECT").AsString());
        return out;
    }
    std::vector<std::string> BrowseBackwards()
    {
        std::vector<std::string> out;
        // Prior on the first record sets Bof, which ends the loop.
        for (Table.Last(); !Table.Bof(); Table.Prior())
            out.push_back(Table.FieldByName("SUBJECT").AsString());
        return out;
    }
    TScratchDir Dir;
    TTable Table;
};

TEST_F(TableTest, AClosedTableHasNoCurrentRecordAndSaysSoWithoutFailing)
{
    Add("a", {}, "");
    Table.Close();
    // One past the last record is how the table says that there is no current one.
    EXPECT_EQ(Table.RecNo(), Table.RecordCount() + 1);
    EXPECT_EQ(Table.QueryRecCount(), 0u);
    EXPECT_EQ(Table.IndexOrd(), 0);
    EXPECT_TRUE(Table.VisibleRecords().empty());
    // Asking a closed table about its state is allowed, but moving in it throws.
    EXPECT_THROW(Table.First(), EDatabaseError);
}

TEST_F(TableTest, EmptyTableHasNoCurrentRecord)
{
    EXPECT_EQ(Table.RecordCount(), 0u);
    EXPECT_EQ(Table.RecNo(), 1u);
    // Eof and Bof are both true at once, so a loop in either direction ends before its first pass.
    EXPECT_TRUE(Table.Eof());
    EXPECT_TRUE(Table.Bof());
    // Without a current record a field reads as null instead of throwing, while Delete and Go do
    // throw.
    EXPECT_TRUE(Table.FieldByName("SUBJECT").IsNull());
    EXPECT_THROW(Table.Delete(), EDatabaseError);
    EXPECT_THROW(Table.Go(1), EDatabaseError);
    EXPECT_EQ(Table.QueryRecCount(), 0u);
    EXPECT_TRUE(Table.VisibleRecords().empty());
}

TEST_F(TableTest, DescendingDateTimeTagPutsNewestFirstAndBlankDatesLast)
{
    Add("old", {2023, 5, 1}, "10:00");
    Add("blank", {}, "");
    Add("newest", {2024, 1, 3}, "08:00");
    Add("same day", {2024, 1, 3}, "07:59");
    Add("year end", {2023, 12, 31}, "23:59");
    // Date and time are joined into one text key, so "2024010308:00" comes before "2024010307:59"
    // in descending order. A blank date gives eight blanks, which sort below digits and so end up
    // last. The new tag becomes the active order.
    int order = Table.IndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()");
    EXPECT_EQ(order, 1);
    EXPECT_EQ(Table.IndexOrd(), 1);
    // Tag names are found in either case. An unknown tag gives 0, the number that also stands for
    // natural order.
    EXPECT_EQ(Table.TagArea("datesent"), 1);
    EXPECT_EQ(Table.TagArea("OTHER"), 0);
    std::vector<std::string> expected = {"newest", "same day", "year end", "old", "blank"};
    EXPECT_EQ(Browse(), expected);
    EXPECT_EQ(BrowseBackwards(), std::vector<std::string>(expected.rbegin(), expected.rend()));

    // Posting keeps the order up: a record whose key changed moves.
    Table.First();
    Table.Next();
    Table.Next(); // "year end"
    Table.Edit();
    Table.FieldByName("DATESENT").SetAsDate({2025, 1, 1});
    Table.Post();
    // The record moved from third place to first, and the table stays on it.
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "year end");
    // June 2023 falls between the January 2024 records and "old" of May 2023, so the new key must
    // be sorted in, not added at the end.
    Add("appended", {2023, 6, 1}, "12:00");
    EXPECT_EQ(Browse(), (std::vector<std::string>{"year end", "newest", "same day", "appended", "old", "blank"}));

    // Natural order again.
    Table.SetOrder(0);
    // Order 0 goes by record number, so neither the changed date nor the tag matters.
    EXPECT_EQ(Browse(), (std::vector<std::string>{"old", "blank", "newest", "same day", "year end", "appended"}));
    EXPECT_THROW(Table.SetOrder(2), EDatabaseError);
}

TEST_F(TableTest, AscendingTextTagComparesStoredBytes)
{
    for (const char* s : {"beta", "Alpha", "alpha", "\xc9lan", "", "Beta"})
        Add(s, {}, "");
    Table.IndexTag("SUBJECT", "SUBJECT", false, ".not. deleted()");
    // Bytes compare as unsigned values: blank is 0x20, 'A' 0x41, 'a' 0x61 and the accented capital
    // 0xc9. Capitals therefore come before all small letters, and the accented word comes last.
    EXPECT_EQ(Browse(), (std::vector<std::string>{"", "Alpha", "Beta", "alpha", "beta", "\xc9lan"}));
}

TEST_F(TableTest, DeletedRecordsAreHiddenFromOrderCountAndBrowsingUntilPacked)
{
    Add("a", {2024, 1, 1}, "01:00");
    Add("b", {2024, 1, 2}, "01:00");
    Add("c", {2024, 1, 3}, "01:00");
    Table.IndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()");
    // The filter hides deleted records as well as the tag's condition, so it still applies when
    // the order is set back to 0.
    Table.SetQuery(".not. deleted()");
    Table.First(); // "c"
    Table.Next();  // "b"
    Table.Delete();
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "a"); // the next one in order
    EXPECT_EQ(Browse(), (std::vector<std::string>{"c", "a"}));
    // RecordCount counts what is in the file, deleted or not; QueryRecCount counts only what
    // passes the filter.
    EXPECT_EQ(Table.RecordCount(), 3u);
    EXPECT_EQ(Table.QueryRecCount(), 2u);
    EXPECT_THROW(Table.Go(2), EDatabaseError);
    Table.SetOrder(0);
    EXPECT_EQ(Browse(), (std::vector<std::string>{"a", "c"}));

    // Shown again only when asked for.
    Table.ShowDeleted = true;
    // The filter has to go too, since it would keep hiding "b" even with ShowDeleted on.
    Table.SetQuery("");
    EXPECT_EQ(Browse(), (std::vector<std::string>{"a", "b", "c"}));
    Table.ShowDeleted = false;

    // Deleting the last visible one leaves no current record.
    Table.Go(3);
    Table.Delete();
    Table.Go(1);
    Table.Delete();
    EXPECT_EQ(Table.RecNo(), Table.RecordCount() + 1);
    EXPECT_EQ(Table.QueryRecCount(), 0u);

    Add("d", {}, "");
    // Three of the four records are deleted, so "d" moves from number 4 to number 1.
    Table.Pack();
    EXPECT_EQ(Table.RecordCount(), 1u);
    EXPECT_EQ(Table.RecNo(), 1u);
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "d");
}

TEST_F(TableTest, PackKeepsTagsAndRenumbers)
{
    Add("x", {2024, 1, 1}, "");
    Add("y", {2024, 1, 2}, "");
    Add("z", {2024, 1, 3}, "");
    Table.IndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()");
    Table.Go(1);
    Table.Delete();
    Table.Pack();
    // The tag is still the active order after the pack, and its entries must point at the new
    // numbers.
    EXPECT_EQ(Table.IndexOrd(), 1);
    EXPECT_EQ(Browse(), (std::vector<std::string>{"z", "y"}));
    // Go takes a record number, not a place in the order: "y" was 2 and is now 1, although the tag
    // shows it second.
    Table.Go(1);
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "y");
}

TEST_F(TableTest, FieldsByNameAndType)
{
    Table.Append();
    EXPECT_FALSE(Table.FieldByName("SENT").AsBoolean()); // a new logical is false, not unknown
    Table.FieldByName("subject").SetAsString("cut after ten bytes");
    Table.FieldByName("PAGES").SetAsInteger(99);
    // 100 needs three characters in a field of two. The setter throws and the 99 set before stays.
    EXPECT_THROW(Table.FieldByName("PAGES").SetAsInteger(100), EDatabaseError);
    EXPECT_THROW(Table.FieldByName("PAGES").SetAsString("x"), EDatabaseError);
    Table.FieldByName("DATESENT").SetAsString("20240230"); // no such day: empty
    Table.FieldByName("SENT").SetAsBoolean(true);
    Table.Post();
    // The field keeps the ten bytes "cut after " and reading drops the blank at the end.
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "cut after");
    EXPECT_EQ(Table.FieldByName("PAGES").AsInteger(), 99);
    EXPECT_TRUE(Table.FieldByName("DATESENT").IsNull());
    EXPECT_TRUE(Table.FieldByName("SENT").AsBoolean());
    // FindField answers null for an unknown name, where FieldByName throws.
    EXPECT_EQ(Table.FindField("NOPE"), nullptr);
    EXPECT_THROW(Table.FieldByName("NOPE"), EDatabaseError);
    // Writing outside edit or insert state is refused.
    EXPECT_THROW(Table.FieldByName("SUBJECT").SetAsString("x"), EDatabaseError);
    // Cancel drops the edit.
    Table.Edit();
    Table.FieldByName("SUBJECT").SetAsString("changed");
    Table.Cancel();
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "cut after");
}

TEST_F(TableTest, CalculatedFieldFollowsTheRecordShown)
{
    Table.AddCalcField("SentYesNo", 3);
    // The hook may set the calculated field while the table is only browsing; a stored field would
    // refuse that.
    Table.OnCalcFields = [](TTable& t) {
        t.FieldByName("SentYesNo").SetAsString(t.FieldByName("SENT").AsBoolean() ? "Yes" : "No ");
    };
    Add("first", {}, "");
    Table.Append();
    Table.FieldByName("SENT").SetAsBoolean(true);
    Table.Post();
    EXPECT_EQ(Table.FieldByName("SentYesNo").AsString(), "Yes");
    Table.First();
    // The blank after "No" is kept, unlike the padding of a stored text field.
    EXPECT_EQ(Table.FieldByName("SENTYESNO").AsString(), "No ");
    std::string seen;
    // Record 2 is current only while the callback runs, and the calculated field has to follow
    // both on the way there and on the way back.
    Table.WithRecord(2, [&] { seen = Table.FieldByName("SentYesNo").AsString(); });
    EXPECT_EQ(seen, "Yes");
    EXPECT_EQ(Table.FieldByName("SentYesNo").AsString(), "No "); // the current record is back
}

TEST_F(TableTest, GoFindsARecordAndRefusesOnesThatAreGone)
{
    Add("a", {}, "");
    Add("b", {}, "");
    Table.Go(1);
    EXPECT_EQ(Table.FieldByName("SUBJECT").AsString(), "a");
    EXPECT_THROW(Table.Go(3), EDatabaseError);
    EXPECT_THROW(Table.Go(0), EDatabaseError);
    EXPECT_EQ(Table.RecNo(), 1u); // a failed Go stays where it was
}

TEST_F(TableTest, MemoToAndFromFiles)
{
    // Works on the fixture's own table, so Append, Edit and Post on Table decide whether
    // sx_Replace is allowed.
    TApollo apollo(&Table);
    std::string doc = "{\\rtf1\\ansi caf\xe9\\par}\r\n";
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is read.
        std::ofstream(Dir.Path("in.rtf"), std::ios::binary) << doc;
    }
    Table.Append();
    apollo.sx_Replace("RTFDOC", TApollo::kReplaceFromFile, Dir.Path("in.rtf"));
    Table.Post();
    EXPECT_TRUE(apollo.sx_BlobToFile("RTFDOC", Dir.Path("out.rtf")));
    EXPECT_EQ(ReadFile(Dir.Path("out.rtf")), doc);

    // An empty memo gives no file.
    Add("empty", {}, "");
    // The record just added is current now, and its memo was never set.
    EXPECT_FALSE(apollo.sx_BlobToFile("RTFDOC", Dir.Path("none.rtf")));
    EXPECT_FALSE(Exists(Dir.Path("none.rtf")));
    // A field that is not a memo gives false as well, not an exception.
    EXPECT_FALSE(apollo.sx_BlobToFile("SUBJECT", Dir.Path("none.rtf")));
    // Replacing needs an edit, and a file that exists.
    EXPECT_THROW(apollo.sx_Replace("RTFDOC", TApollo::kReplaceFromFile, Dir.Path("in.rtf")), EDatabaseError);
    Table.Edit();
    EXPECT_THROW(apollo.sx_Replace("RTFDOC", TApollo::kReplaceFromFile, Dir.Path("missing.rtf")), EDatabaseError);
    Table.Cancel();
}

TEST_F(TableTest, ApolloCreatesFromAFieldListAndRefusesBadOnes)
{
    TApollo apollo;
    EXPECT_TRUE(apollo.sx_CreateNew(Dir.Path("NEW.DBF"), TApollo::kDriverFoxPro, 2));
    EXPECT_TRUE(apollo.sx_CreateField("NAME", "C", 35, 0));
    EXPECT_TRUE(apollo.sx_CreateField("NOTE", "M", 10, 0));
    EXPECT_TRUE(apollo.sx_CreateExec());
    EXPECT_TRUE(Exists(Dir.Path("NEW.DBF")));
    EXPECT_TRUE(Exists(Dir.Path("NEW.FPT")));

    EXPECT_FALSE(apollo.sx_CreateNew(Dir.Path("X.DBF"), 1, 1)); // another driver
    EXPECT_TRUE(apollo.sx_CreateNew(Dir.Path("X.DBF"), TApollo::kDriverFoxPro, 1));
    apollo.sx_CreateField("BAD", "Q", 3, 0);
    // An unknown field type is reported here at the latest, and no file may be left behind.
    EXPECT_FALSE(apollo.sx_CreateExec());
    EXPECT_FALSE(Exists(Dir.Path("X.DBF")));
    // The missing folder does not matter yet; the failure comes from sx_CreateExec.
    EXPECT_TRUE(apollo.sx_CreateNew(Dir.Path("nofolder/X.DBF"), TApollo::kDriverFoxPro, 1));
    apollo.sx_CreateField("A", "C", 3, 0);
    EXPECT_FALSE(apollo.sx_CreateExec());
}

TEST(XbaseExpressionTest, OnlyTheKnownFormsAreAccepted)
{
    // The last number is the field's offset in the raw record. Byte 0 is the deletion mark, so D
    // takes bytes 1 to 8 and T bytes 9 to 11.
    std::vector<TFieldDef> fields = {{"D", 'D', 8, 0, 1}, {"T", 'C', 3, 0, 9}};
    std::string raw = " 20240102abc";
    EXPECT_EQ(TKeyExpression("dtos( d ) + t", fields).Evaluate(raw), "20240102abc");
    EXPECT_EQ(TKeyExpression("T", fields).Evaluate(raw), "abc");
    // In turn: an unknown function, a date without DTOS, DTOS of a text field, an empty term after
    // the plus, an unknown field, and nothing at all.
    for (const char* bad : {"UPPER(T)", "D", "DTOS(T)", "T+", "X", ""})
        EXPECT_THROW(TKeyExpression(bad, fields), EDatabaseError) << bad;
    struct {
        const char* Text;
        bool Live, Dead;
    } conditions[] = {{".not. deleted()", true, false},
                      {"!DELETED()", true, false},
                      {"deleted()", false, true},
                      {"", true, true},
                      {".T.", true, true},
                      {".F.", false, false}};
    for (const auto& c : conditions) {
        TCondition cond(c.Text);
        // A blank in the first byte marks a live record, a '*' a deleted one.
        EXPECT_EQ(cond.Evaluate(" x"), c.Live) << c.Text;
        EXPECT_EQ(cond.Evaluate("*x"), c.Dead) << c.Text;
    }
    EXPECT_THROW(TCondition("SENT = .T."), EDatabaseError);
}

} // namespace

namespace {

TEST_F(TableTest, TagsComeBackWhenTheSameTableIsReopened)
{
    Add("x", {2024, 1, 1}, "");
    Add("y", {2024, 1, 2}, "");
    Table.IndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()");
    Table.Close();
    Table.Open();
    // The tag is back but not active: the table opens in natural order until SetOrder picks the
    // tag.
    EXPECT_EQ(Table.IndexOrd(), 0);
    EXPECT_EQ(Browse(), (std::vector<std::string>{"x", "y"}));
    Table.SetOrder(Table.TagArea("DATESENT"));
    EXPECT_EQ(Browse(), (std::vector<std::string>{"y", "x"}));

    Table.CloseIndexes();
    // Unlike Close, CloseIndexes forgets the tags, so the next Open has nothing to bring back.
    EXPECT_EQ(Table.TagArea("DATESENT"), 0);
    Table.Close();
    Table.Open();
    EXPECT_EQ(Table.TagArea("DATESENT"), 0);

    // Another file does not inherit them.
    Table.IndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", true, ".not. deleted()");
    Table.Close();
    // Both key fields exist here too, so the tag would be valid; it must be missing because the
    // file is another one.
    TDbfFile::Create(Dir.Path("OTHER.DBF"), {{"DATESENT", 'D', 8}, {"TIMESENT", 'C', 5}});
    Table.TableName = "OTHER.DBF";
    Table.Open();
    EXPECT_EQ(Table.TagArea("DATESENT"), 0);
}

} // namespace
