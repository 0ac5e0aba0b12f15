/*
 * Plays a receive session by hand: start and abort calls are recorded, and the test fires the
 * events itself, which do nothing where no handler is set.
 */
#include "testing/receive/scriptedreceivefax.h"

#include <fstream>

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
    // Cleared after the handler, which can therefore still read the name.
    if (code == lcReceiveOk || code == lcReceiveSkip || code == lcReceiveFail)
        File.clear();
}

void TScriptedReceiveComponent::Finish(int32_t code)
{
    // Set first, so the handler already finds the session ended.
    Running = false;
    if (OnFaxFinish)
        OnFaxFinish(code);
}

std::string TScriptedReceiveComponent::BeginFile(const std::string& name)
{
    File = Folder + "/" + name;
    // The temporary stream closes with this statement, so the bytes are written before the return.
    std::ofstream(File, std::ios::binary) << "FXI10\x1a partial";
    return File;
}

std::function<std::unique_ptr<IReceiveComponent>(TFxCustomComPort&)> ScriptedComponent(TScriptedReceiveComponent*& made)
{
    return [&made](TFxCustomComPort&) {
        auto c = std::make_unique<TScriptedReceiveComponent>();
        // A borrowed pointer, valid while the caller keeps the component; `made` itself must
        // outlive the maker.
        made = c.get();
        return std::unique_ptr<IReceiveComponent>(std::move(c));
    };
}
