/*
 * Gives receive-mode tests a host backed by a real received-fax table, with the other host calls
 * recorded. ShowIncomingFaxes goes through SetButtons, which may change the table's order before
 * it runs the test's hook. Records reads the same table back as text.
 */
#include "receivetestkit.h"

#include <filesystem>

#include "platform/tables/table.h"

std::string TTestHome::ReceiveFolder() const
{
    const std::string folder = File("receive");
    std::filesystem::create_directories(folder);
    return folder;
}

TTestHost::TTestHost(const std::string& folder)
{
    FaxTables.Folder = folder;
    if (!FaxTables.OpenRecFaxDBF())
        throw std::runtime_error("the received-fax table cannot be opened in " + folder);
    Window.resize(592, 383);
}

TTestHost::~TTestHost() = default;

void TTestHost::ShowIncomingFaxes()
{
    ++IncomingShown;
    SetButtons();
}

void TTestHost::SetReceiveCommand(const QString& caption, const QString& hint)
{
    Caption = caption;
    Hint = hint;
}

void TTestHost::SetButtons()
{
    ++SetButtonsCalls;
    // As the main window does: the list follows its tag once it has records.
    TTable& t = FaxTables.RecTable;
    // An order already chosen is kept. A table standing just past its last record is left alone
    // too: with no records that position is 0 + 1 = 1.
    if (t.Active() && t.RecNo() != t.RecordCount() + 1 && t.IndexOrd() == 0)
        t.SetOrder(t.TagArea("DATETIME"));
    if (OnSetButtons)
        OnSetButtons();
}

std::vector<std::string> TTestHost::Records()
{
    std::vector<std::string> out;
    TTable& t = FaxTables.RecTable;
    if (!t.Active())
        return out;
    // The order stays set afterwards, so calling this also affects what a later SetButtons finds.
    t.SetOrder(t.TagArea("DATETIME"));
    for (uint32_t recno : t.VisibleRecords()) {
        t.WithRecord(recno, [&] {
            out.push_back(t.FieldByName("FROM").AsString() + "|" + std::to_string(t.FieldByName("PAGES").AsInteger()) +
                          "|" + t.FieldByName("FAXFILE").AsString() + "|" + t.FieldByName("DATEREC").AsDate().Dtos() +
                          "|" + t.FieldByName("TIMEREC").AsString());
        });
    }
    return out;
}
