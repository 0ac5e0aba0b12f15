// The grid model over a table: columns, titles and widths, rows in the
// table's order without deleted records, and following the table's changes.

#include <QSignalSpy>

#include "platform/tables/qt/tablemodel.h"
#include "platform/tables/tests/tabletestutil.h"

namespace {

// Builds a three-record table in a scratch directory for each test, through the same append and
// post calls that an application uses.
class TableModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDbfFile::Create(Dir.Path("T.DBF"),
                         {{"NAME", 'C', 10}, {"SENT", 'L', 1}, {"DATE", 'D', 8}, {"PAGES", 'N', 2}, {"DOC", 'M', 10}});
        Table.DatabaseName = Dir.Dir;
        Table.TableName = "T.DBF";
        // The calculated text is cut to three characters, so "Yes" and "No " fit exactly; the
        // blank after "No" is kept and the column test expects it.
        Table.AddCalcField("YESNO", 3);
        Table.OnCalcFields = [](TTable& t) {
            t.FieldByName("YESNO").SetAsString(t.FieldByName("SENT").AsBoolean() ? "Yes" : "No ");
        };
        Table.Open();
        // The names are out of alphabetical order on purpose of the index test: record 1 is Zoë, 2
        // is Al and 3 is Mia. The byte EB is ë in Windows-1252, and the model must hand it out as
        // Unicode.
        Add("Zo\xeb", true, {2024, 3, 1}, 4);
        Add("Al", false, {}, 1);
        Add("Mia", false, {2023, 1, 9}, 12);
    }
    void Add(const std::string& name, bool sent, TDbfDate date, long pages)
    {
        Table.Append();
        Table.FieldByName("NAME").SetAsString(name);
        Table.FieldByName("SENT").SetAsBoolean(sent);
        Table.FieldByName("DATE").SetAsDate(date);
        Table.FieldByName("PAGES").SetAsInteger(pages);
        Table.FieldByName("DOC").SetAsString("{\\rtf1}");
        Table.Post();
    }
    QStringList Column(const TTableModel& m, int c)
    {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, c)).toString();
        return out;
    }
    // Declared before the table, so the table is destroyed and closed first.
    TScratchDir Dir;
    TTable Table;
};

TEST_F(TableModelTest, ShowsVisibleColumnsWithTitlesWidthsAndTexts)
{
    // Six definitions with one hidden give five columns. The hidden one takes no number, so DATE
    // is column 1 and NAME column 2.
    TTableModel m(Table, {{"YESNO", "Sent", 0, true},
                          {"SENT", "hidden", 0, false},
                          {"DATE", "Date", 0, true},
                          {"NAME", "Name", 20, true},
                          {"PAGES", "Pages", 5, true},
                          {"DOC", "Doc", 0, true}});
    m.SetDateFormat("yyyy-MM-dd");
    ASSERT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Sent");
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(m.headerData(2, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt(), 20);
    // DATE was given width 0, and the expected 8 is the width of the field itself.
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt(), 8);
    EXPECT_EQ(Column(m, 0), (QStringList{"Yes", "No ", "No "}));
    EXPECT_EQ(Column(m, 1), (QStringList{"2024-03-01", "", "2023-01-09"}));
    EXPECT_EQ(Column(m, 2), (QStringList{QString::fromUtf8("Zo\u00eb"), "Al", "Mia"}));
    EXPECT_EQ(Column(m, 3), (QStringList{"4", "1", "12"}));
    EXPECT_EQ(Column(m, 4), (QStringList{"(Memo)", "(Memo)", "(Memo)"}));
    EXPECT_EQ(m.data(m.index(0, 3), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(TableModelTest, FollowsOrderDeletionAndTheCurrentRecord)
{
    TTableModel m(Table, {{"NAME", "Name", 0, true}});
    QSignalSpy current(&m, &TTableModel::currentRowChanged);
    // The tag sorts the rows as records 2, 3, 1, so row 1 is Mia, which is record 3.
    Table.IndexTag("NAME", "NAME", false, ".not. deleted()");
    EXPECT_EQ(Column(m, 0), (QStringList{"Al", "Mia", QString::fromUtf8("Zo\u00eb")}));
    m.SetCurrentRow(1);
    EXPECT_EQ(Table.FieldByName("NAME").AsString(), "Mia");
    EXPECT_EQ(m.CurrentRow(), 1);
    ASSERT_FALSE(current.isEmpty());
    EXPECT_EQ(current.last().at(0).toInt(), 1);

    // The cursor moves to the next record in order, Zoë, which now takes row 1.
    Table.Delete();
    EXPECT_EQ(Column(m, 0), (QStringList{"Al", QString::fromUtf8("Zo\u00eb")}));
    EXPECT_EQ(m.CurrentRow(), 1);

    // While controls are disabled the grid keeps what it had.
    Table.DisableControls();
    // First goes to Al, and deleting it leaves one visible record. The model still reports two
    // rows, because no notification goes out until controls are enabled.
    Table.First();
    Table.Delete();
    EXPECT_EQ(m.rowCount(), 2);
    Table.EnableControls();
    EXPECT_EQ(Column(m, 0), (QStringList{QString::fromUtf8("Zo\u00eb")}));

    Table.Close();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.CurrentRow(), -1);
}

} // namespace
