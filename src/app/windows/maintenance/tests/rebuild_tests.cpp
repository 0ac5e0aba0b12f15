// The rebuild window and the tables' "Rebuild Indexes" command: pack and
// re-tag of all four tables, a failing pack, the window's single run.

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <fstream>

#include "app/services/faxtables.h"
#include "app/services/tests/faxtablesfixture.h"
#include "app/windows/maintenance/irebuild.h"
#include "platform/tables/dbferror.h"

namespace {

class RebuildTest : public FaxTablesTest {
protected:
    void SetUp() override
    {
        FaxTablesTest::SetUp();
        ASSERT_TRUE(Tables->OpenFaxDBF());
        ASSERT_TRUE(Tables->OpenRecFaxDBF());
        for (const char* s : {"keep", "drop", "also kept"})
            AddSent(s, {2024, 1, 1}, s);
        Tables->FaxTable.Go(2);
        Tables->FaxTable.Delete();
    }
    std::vector<std::string> Rebuild()
    {
        std::vector<std::string> steps;
        Tables->RebuildIndexes([&](const std::string& s) { steps.push_back(s); });
        return steps;
    }
};

TEST_F(RebuildTest, PacksAndRetagsAllFourTablesInOrder)
{
    std::ofstream(Dir.Path("MRV.CDX")) << "stale";
    int pumpsBefore = Ui.PumpCalls;
    EXPECT_EQ(Rebuild(), (std::vector<std::string>{
                             "Removing FAX file records marked for deletion",
                             "Rebuilding FAX file indexes",
                             "Removing Received FAX records marked for deletion",
                             "Rebuilding Received FAX indexes",
                             "Removing PHONE file records marked for deletion",
                             "Rebuilding PHONE file indexes",
                             "Removing COVER file records marked for deletion",
                             "Rebuilding COVER file indexes",
                         }));
    EXPECT_GE(Ui.PumpCalls - pumpsBefore, 8); // each text gets a chance to show
    EXPECT_FALSE(Exists(Dir.Path("MRV.CDX")));

    // The deleted record is gone from the file; the others are renumbered and
    // still ordered by date and then time, as after a fresh open.
    TTable& t = Tables->FaxTable;
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 2u);
    EXPECT_EQ(Tables->FaxApollo.sx_IndexOrd(), Tables->FaxApollo.sx_TagArea("DATESENT"));
    EXPECT_EQ(Browse(t, "SUBJECT"), (std::vector<std::string>{"keep", "also kept"})); // "keep" > "also "
    t.Go(2);
    EXPECT_EQ(t.FieldByName("SUBJECT").AsString(), "also kept");
    EXPECT_TRUE(Tables->RecTable.Active());
    EXPECT_FALSE(Tables->PhoneTable.Active());
    EXPECT_FALSE(Tables->CoverTable.Active());
    EXPECT_TRUE(Exists(Dir.Path("MRVPB.DBF")));
    EXPECT_TRUE(Exists(Dir.Path("MRVCOV.DBF")));
}

TEST_F(RebuildTest, AFailingPackIsTriedOnceMoreAndThenGivenUp)
{
    int packs = 0;
    Tables->FaxTable.PackHook = [&](const char*) {
        ++packs;
        throw EDatabaseError("disk trouble");
    };
    EXPECT_EQ(Rebuild().size(), 8u);
    EXPECT_EQ(packs, 2);
    EXPECT_EQ(Tables->FaxTable.RecordCount(), 3u); // nothing lost
    EXPECT_EQ(Browse(Tables->FaxTable, "SUBJECT"), (std::vector<std::string>{"keep", "also kept"}));
}

TEST_F(RebuildTest, TheWindowRunsOnceShowsAFailureAndClosesEitherWay)
{
    // The cover table cannot be opened: the rebuild stops there, quietly.
    Tables->CoverTable.DatabaseName = Dir.Dir;
    ASSERT_TRUE(Tables->OpenCoverDBF());
    TTable holder; // holds the cover table against the rebuild
    Tables->CoverTable.Close();
    holder.DatabaseName = Dir.Dir;
    holder.TableName = "MRVCOV.DBF";
    holder.Open();
    {
        TRebuildInd window(*Tables);
        EXPECT_EQ(window.windowTitle(), "Rebuild Indexes");
        EXPECT_EQ(window.Label1->text(), "Please wait...");
        EXPECT_TRUE(window.WhatAmIDoing->isHidden());
        window.FormActivate();
        EXPECT_FALSE(window.WhatAmIDoing->isHidden());
        EXPECT_EQ(window.WhatAmIDoing->text(), "Rebuilding PHONE file indexes");
        EXPECT_TRUE(Ui.Messages.empty());
        EXPECT_EQ(Ui.PendingPosts(), 1u); // the close request
        window.FormActivate();            // activation runs it only once
        EXPECT_EQ(Ui.PendingPosts(), 1u);
        Ui.RunPosted();
    }
    holder.Close();

    // A step that fails is shown, and the window still closes.
    Tables->RecTable.Close();
    {
        TRebuildInd window(*Tables);
        window.FormActivate();
        ASSERT_EQ(Ui.Messages.size(), 1u);
        EXPECT_EQ(window.WhatAmIDoing->text(), "Rebuilding FAX file indexes");
        EXPECT_EQ(Ui.PendingPosts(), 1u);
        Ui.RunPosted();
    }
    EXPECT_FALSE(Tables->PhoneTable.Active());
}

TEST_F(RebuildTest, TheMenuCommandDetachesTheGridsWhileTheWindowRuns)
{
    TTableModel grid(Tables->FaxTable, FaxRecord.Columns);
    EXPECT_EQ(grid.rowCount(), 2);
    bool detached = false;
    Ui.OnProcessMessages = [&] { detached = detached || Tables->FaxTable.ControlsDisabled(); };
    // The fake poster holds posted calls: run the window's work from its first pump.
    QTimer::singleShot(0, [&] {
        while (Ui.PendingPosts() > 0)
            Ui.RunPosted();
    });
    Tables->mnuRebuildIndexesClick(nullptr);
    EXPECT_TRUE(detached);
    EXPECT_FALSE(Tables->FaxTable.ControlsDisabled());
    EXPECT_EQ(Tables->FaxTable.RecordCount(), 2u);
    EXPECT_EQ(grid.rowCount(), 2);
}

// Pictures of the window before and during the work for a person to look at:
// written only when MORVANE_SCREENSHOTS names a folder (run under xvfb-run
// with the xcb platform).
TEST_F(RebuildTest, PicturesOfTheWindowOnRequest)
{
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    TRebuildInd window(*Tables);
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + "/rebuild-waiting.png"));
    window.WhatAmIDoing->setText("Removing Received FAX records marked for deletion");
    window.WhatAmIDoing->show();
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + "/rebuild-working.png"));
}

} // namespace
