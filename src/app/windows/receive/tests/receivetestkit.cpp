#include "receivetestkit.h"

#include <filesystem>
#include <fstream>

#include "platform/serial/fxcomport.h"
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

void TScriptedReceiveComponent::StartReceiveSession()
{
    Calls.push_back("start");
    if (RefuseStart)
        throw std::runtime_error("the session cannot start");
    Running = !EndsAtStart;
}

void TScriptedReceiveComponent::AbortSession()
{
    Calls.push_back("abort");
    if (ThrowOnAbort)
        throw std::runtime_error("the abort failed");
    if (!AbortEndsLater)
        Running = false;
}

bool TScriptedReceiveComponent::Accept()
{
    bool accept = false;
    if (OnFaxAccept)
        OnFaxAccept(accept);
    return accept;
}

void TScriptedReceiveComponent::FireStatus(bool first, bool last)
{
    if (OnFaxStatus)
        OnFaxStatus(first, last);
}

void TScriptedReceiveComponent::Error(int32_t code)
{
    if (OnFaxError)
        OnFaxError(code);
}

void TScriptedReceiveComponent::Log(TFaxLogCode code)
{
    if (OnFaxLog)
        OnFaxLog(code);
    if (code == lcReceiveOk || code == lcReceiveSkip || code == lcReceiveFail)
        File.clear();
}

void TScriptedReceiveComponent::Finish(int32_t code)
{
    Running = false;
    if (OnFaxFinish)
        OnFaxFinish(code);
}

std::string TScriptedReceiveComponent::BeginFile(const std::string& name)
{
    File = Folder + "/" + name;
    std::ofstream(File, std::ios::binary) << "FXI10\x1a partial";
    return File;
}

std::function<std::unique_ptr<IReceiveComponent>(TFxCustomComPort&)> ScriptedComponent(TScriptedReceiveComponent*& made)
{
    return [&made](TFxCustomComPort&) {
        auto c = std::make_unique<TScriptedReceiveComponent>();
        made = c.get();
        return std::unique_ptr<IReceiveComponent>(std::move(c));
    };
}
