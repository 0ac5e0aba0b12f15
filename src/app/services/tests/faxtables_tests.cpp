// The program's four tables: first start, order, deletion and pack, reopening
// at the same record, documents through the exchange file and the Sent column
// (the rebuild window's tests are in app/windows/maintenance).

#include <QLabel>
#include <QTimer>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/services/faxtables.h"
#include "app/services/tests/faxtablesfixture.h"
#include "platform/richtext/richdocument.h"
#include "platform/tables/dbferror.h"

namespace {

// Reads in binary, so CR LF pairs and bytes above 7F come back unchanged and documents can be
// compared byte for byte. A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An editor that holds its document as text.
class TFakeDocument : public IRichTextDocument {
public:
    std::string Text;
    int Repaints = 0;
    // Makes SaveToFile return false before it opens the file, so a refused save leaves what is on
    // disk as it was.
    bool FailSave = false;
    void Clear() override { Text.clear(); }
    bool LoadFromFile(const std::string& fileName) override
    {
        // A file that cannot be opened returns false before Text is assigned, so the old text
        // stays in the editor.
        std::ifstream f(fileName, std::ios::binary);
        if (!f)
            return false;
        std::stringstream s;
        s << f.rdbuf();
        Text = s.str();
        return true;
    }
    bool SaveToFile(const std::string& fileName) override
    {
        if (FailSave)
            return false;
        std::ofstream(fileName, std::ios::binary) << Text;
        return true;
    }
    void Repaint() override { ++Repaints; }
};

TEST_F(FaxTablesTest, FirstStartInAnEmptyFolderMakesAllFourTables)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    ASSERT_TRUE(Tables->OpenRecFaxDBF());
    ASSERT_TRUE(Tables->OpenCoverDBF());
    // Unlike the other three, this opening is handed the table and its Apollo object as arguments.
    ASSERT_TRUE(Tables->OpenPhoneDBF(Tables->PhoneTable, Tables->PhoneApollo));
    // The tables are closed first so that the peer reads finished files that the program no longer
    // holds.
    Tables->FaxTable.Close();
    Tables->RecTable.Close();
    Tables->CoverTable.Close();
    Tables->PhoneTable.Close();
    // A dump line gives name, type, length and decimals, so "PAGES N 2 0" is a whole number of at
    // most two digits. The tables with memo fields (type M) show version f5, the two without show
    // 03.
    struct {
        const char* File;
        const char* Dump;
    } expected[] = {
        {"MRV.DBF", "version f5\nfield SUBJECT C 50 0\nfield SENT L 1 0\nfield DATESENT D 8 0\n"
                    "field TIMESENT C 5 0\nfield RECIPIENT C 35 0\nfield PHONE C 25 0\nfield PAGES N 2 0\n"
                    "field LASTRESULT C 100 0\nfield RTFCOVER M 10 0\nfield RTFDOC M 10 0\n"},
        {"MRVREC.DBF", "version 03\nfield DATEREC D 8 0\nfield TIMEREC C 5 0\nfield FROM C 20 0\n"
                       "field PAGES N 2 0\nfield FAXFILE C 12 0\nfield NOTES C 60 0\n"},
        {"MRVCOV.DBF", "version f5\nfield DESCRIPT C 35 0\nfield COVER M 10 0\n"},
        {"MRVPB.DBF", "version 03\nfield NAME C 35 0\nfield PHONE C 25 0\n"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(RunPeer("dump", Dir.Path(e.File)), e.Dump) << e.File;
    // Memo text is kept beside the table in an FPT file, so the two tables with M fields must have
    // one each.
    EXPECT_TRUE(Exists(Dir.Path("MRV.FPT")));
    EXPECT_TRUE(Exists(Dir.Path("MRVCOV.FPT")));
}

TEST_F(FaxTablesTest, SentFaxesAreListedNewestFirstWithBlankDatesLast)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    // The records go in neither in ascending nor in descending order, so a listing by record
    // number could not pass for the sorted one.
    AddSent("draft", {}, "");
    AddSent("old", {2024, 5, 1}, "09:00");
    AddSent("new", {2024, 5, 2}, "08:00");
    AddSent("later", {2024, 5, 2}, "17:30");
    EXPECT_EQ(Tables->FaxApollo.sx_IndexOrd(), Tables->FaxApollo.sx_TagArea("DATESENT"));
    // "later" and "new" share 2 May, so the time decides between them: 17:30 comes before 08:00.
    // The draft has no date and goes last.
    EXPECT_EQ(Browse(Tables->FaxTable, "SUBJECT"), (std::vector<std::string>{"later", "new", "old", "draft"}));

    // The next start finds the table and orders it the same way.
    Tables->FaxTable.Close();
    ASSERT_TRUE(Tables->OpenFaxDBF());
    // The order is selected by its tag here, so the browse that follows checks that the reopened
    // index still holds the right sequence.
    Tables->FaxApollo.sx_SetOrder(Tables->FaxApollo.sx_TagArea("DATESENT"));
    EXPECT_EQ(Browse(Tables->FaxTable, "SUBJECT"), (std::vector<std::string>{"later", "new", "old", "draft"}));

    // So do the received faxes.
    ASSERT_TRUE(Tables->OpenRecFaxDBF());
    TTable& r = Tables->RecTable;
    // The 23:00 fax has the latest time but the earliest date, so it must come last. That shows
    // the date is compared before the time.
    for (auto [date, time] : {std::pair<TDbfDate, const char*>{{2023, 1, 1}, "10:00"},
                              {{2023, 1, 1}, "11:00"},
                              {{2022, 12, 31}, "23:00"}}) {
        r.Append();
        r.FieldByName("DATEREC").SetAsDate(date);
        r.FieldByName("TIMEREC").SetAsString(time);
        r.Post();
    }
    EXPECT_EQ(Browse(r, "TIMEREC"), (std::vector<std::string>{"11:00", "10:00", "23:00"}));
}

TEST_F(FaxTablesTest, AForeignIndexFileIsIgnoredAndTheTableStillOrdered)
{
    ASSERT_TRUE(Tables->OpenCoverDBF());
    for (const char* d : {"Memo", "Business", "Personal"}) {
        Tables->CoverTable.Append();
        Tables->CoverTable.FieldByName("DESCRIPT").SetAsString(d);
        Tables->CoverTable.Post();
    }
    Tables->CoverTable.Close();
    // The stream is a temporary, so the text is written and the file closed before the table is
    // opened again on the next line.
    std::ofstream(Dir.Path("MRVCOV.CDX")) << "left by another program";
    ASSERT_TRUE(Tables->OpenCoverDBF());
    EXPECT_EQ(Tables->CoverApollo.sx_IndexOrd(), 1);
    // Alphabetical, although Memo was appended first: the order comes from a working index, not
    // from the record numbers.
    EXPECT_EQ(Browse(Tables->CoverTable, "DESCRIPT"), (std::vector<std::string>{"Business", "Memo", "Personal"}));
}

TEST_F(FaxTablesTest, ATableThatCannotBeOpenedOrCreatedFails)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    // A second set of tables on the same folder stands for a second running program. The first
    // still has MRV.DBF open, so the opening must return false and not raise.
    TFaxTables other;
    other.Folder = Dir.Dir;
    EXPECT_FALSE(other.OpenFaxDBF()); // held by the first
    other.Folder = Dir.Path("missing-folder");
    EXPECT_FALSE(other.OpenRecFaxDBF());
    EXPECT_FALSE(other.MakeCoverDBF());
}

TEST_F(FaxTablesTest, SentColumnSaysYesOrNoWithATrailingBlank)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    AddSent("a", {2024, 1, 1}, "10:00", true);
    EXPECT_EQ(Tables->FaxTable.FieldByName("SentYesNo").AsString(), "Yes");
    AddSent("b", {}, "", false);
    // The blank pads "No " to the three characters of "Yes", and AsString must not trim it.
    // AddSent leaves the table on the record it has just posted, so the field is read from there.
    EXPECT_EQ(Tables->FaxTable.FieldByName("SentYesNo").AsString(), "No ");

    TTableModel model(Tables->FaxTable, FaxRecord.Columns);
    QStringList titles;
    for (int c = 0; c < model.columnCount(); ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Sent", "Date Sent", "Time Sent", "Recipient", "Phone", "Pages", "Subject",
                                   "Last Attempt"}));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt(), 35);
    // Rows follow the table's order, newest first and blank dates last, so row 0 is the dated "a"
    // and row 1 the undated "b".
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Yes");
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "No ");
}

TEST_F(FaxTablesTest, ReopeningReturnsToTheSameRecordOrStaysOpenWhenItIsGone)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    AddSent("one", {2024, 1, 1}, "");
    AddSent("two", {2024, 1, 2}, "");
    AddSent("three", {2024, 1, 3}, "");
    // Go takes a record number, not a place in the sorted list, so this is "two" whichever order
    // is active.
    Tables->FaxTable.Go(2);
    Tables->FaxTableCloseAndOpen();
    EXPECT_EQ(Tables->FaxApollo.sx_RecNo(), 2u);
    EXPECT_EQ(Tables->FaxTable.FieldByName("SUBJECT").AsString(), "two");
    // A reopening must also put the filter back and undo its disabling of the controls; otherwise
    // deleted records could show up or the grid would stop following the table.
    EXPECT_EQ(Tables->FaxApollo.Filter, kNotDeleted);
    EXPECT_FALSE(Tables->FaxTable.ControlsDisabled());

    // While the table is closed, its last record is deleted and packed away.
    Tables->FaxTable.Go(3);
    // The hook runs in the middle of FaxTableCloseAndOpen, when the program's own table is closed.
    // The local table goes out of scope at the end of the hook, before the program opens the file
    // again.
    Ui.OnProcessMessages = [&] {
        TTable t;
        t.DatabaseName = Dir.Dir;
        t.TableName = "MRV.DBF";
        t.Open();
        t.Go(3);
        t.Delete();
        t.Pack();
    };
    Tables->FaxTableCloseAndOpen();
    // The hook would delete record 3 again at any later call, so it is taken out before the
    // checks.
    Ui.OnProcessMessages = nullptr;
    EXPECT_TRUE(Tables->FaxTable.Active());
    // Pack removes the record for good, so number 3 no longer exists. The reopening has to accept
    // that and settle on record 1 with the table open.
    EXPECT_EQ(Tables->FaxTable.RecordCount(), 2u);
    EXPECT_EQ(Tables->FaxApollo.sx_RecNo(), 1u);
    EXPECT_FALSE(Tables->FaxTable.ControlsDisabled());
}

TEST_F(FaxTablesTest, DocumentsTravelThroughTheExchangeFile)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    TTable& t = Tables->FaxTable;
    TFakeDocument cover, doc;
    cover.Text = "{\\rtf1\\ansi Cover \\'e9\\par}";
    // 9003 bytes with a CR LF pair and a lone E9, which is not valid UTF-8. Truncation, newline
    // translation or recoding on the way would each change the result.
    doc.Text = std::string(9000, 'x') + "\r\n\xe9";
    t.Append();
    Tables->SaveRichText(cover, t.FieldByName("RTFCOVER"), Tables->FaxApollo);
    // Both saves use the same exchange file, so the cover must already be in its field when the
    // second document overwrites the file.
    Tables->SaveRichText(doc, t.FieldByName("RTFDOC"), Tables->FaxApollo);
    t.Post();
    const std::string exchange = Dir.Path("Eraseme.rtf");
    EXPECT_EQ(ReadFile(exchange), doc.Text); // a save leaves it behind

    TFakeDocument loaded;
    Tables->LoadRichText(loaded, t.FieldByName("RTFCOVER"), Tables->FaxApollo);
    EXPECT_EQ(loaded.Text, cover.Text);
    EXPECT_EQ(loaded.Repaints, 1);
    EXPECT_FALSE(Exists(exchange)); // a load does not
    Tables->LoadRichText(loaded, t.FieldByName("RTFDOC"), Tables->FaxApollo);
    EXPECT_EQ(loaded.Text, doc.Text);

    // An empty memo leaves the editor empty, and no exchange file either.
    AddSent("empty", {}, "");
    // This save is made just to leave an exchange file holding the cover, and Cancel then drops
    // the edit. If the load below took that stale file, the editor would show the cover; if it did
    // nothing, the text of the previous load would stay.
    t.Edit();
    Tables->SaveRichText(cover, t.FieldByName("RTFCOVER"), Tables->FaxApollo);
    t.Cancel();
    EXPECT_TRUE(Exists(exchange));
    Tables->LoadRichText(loaded, t.FieldByName("RTFDOC"), Tables->FaxApollo);
    EXPECT_EQ(loaded.Text, "");
    EXPECT_FALSE(Exists(exchange));
}

TEST_F(FaxTablesTest, AFailedSaveStoresNothingAndSaysSo)
{
    ASSERT_TRUE(Tables->OpenFaxDBF());
    TTable& t = Tables->FaxTable;
    TFakeDocument first, second;
    first.Text = "first";
    t.Append();
    Tables->SaveRichText(first, t.FieldByName("RTFDOC"), Tables->FaxApollo);
    t.Post();
    second.Text = "second";
    second.FailSave = true;
    t.Edit();
    EXPECT_THROW(Tables->SaveRichText(second, t.FieldByName("RTFDOC"), Tables->FaxApollo), EDatabaseError);
    // The exception leaves the record in edit state, so posting still works, and it must write
    // back the old memo.
    t.Post();
    EXPECT_EQ(t.FieldByName("RTFDOC").AsString(), "first");
}

TEST_F(FaxTablesTest, ARichTextDocumentKeepsItsTextThroughAMemo)
{
    ASSERT_TRUE(Tables->OpenCoverDBF());
    TTable& t = Tables->CoverTable;
    TRichDocument written;
    // Under code page 1252 the escapes c9, e9 and 80 are É, é and the euro sign. The last one lies
    // outside Latin-1, so a conversion that ignores the code page would lose it.
    written.LoadRtf("{\\rtf1\\ansi\\ansicpg1252 Dear \\'c9lise,\\par Bonne ann\\'e9e \\'80 100\\par}");
    const QString text = written.Document()->toPlainText();
    // Guards the comparison at the end: two equally damaged or empty texts would otherwise count
    // as equal.
    ASSERT_TRUE(text.contains(QString::fromUtf8("\u00c9lise")));
    TRichDocumentIo out(written);
    t.Append();
    t.FieldByName("DESCRIPT").SetAsString("Greeting");
    Tables->SaveRichText(out, t.FieldByName("COVER"), Tables->CoverApollo);
    t.Post();
    // Closing and reopening makes the load read the memo from the file and not from a buffer of
    // the open table.
    Tables->CoverTable.Close();
    ASSERT_TRUE(Tables->OpenCoverDBF());

    TRichDocument read;
    TRichDocumentIo in(read);
    Tables->LoadRichText(in, Tables->CoverTable.FieldByName("COVER"), Tables->CoverApollo);
    EXPECT_EQ(read.Document()->toPlainText(), text);
}

} // namespace
