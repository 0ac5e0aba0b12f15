#pragma once

// A receive component for tests of receive mode: it records what it is told
// and plays the events a test gives it as the engine's component would (the
// file name is forgotten after the log codes that end a fax), so that event
// sequences a modem cannot provoke can be played in order.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/windows/receive/receivecomponent.h"

// A receive component that records what it is told and plays the events a
// test gives it, as the engine's would: the file name is forgotten after the
// log codes that end a fax.
class TScriptedReceiveComponent : public IReceiveComponent {
public:
    std::vector<std::string> Calls; // "start", "abort", "class 2", "init ATZ", ...
    // Thrown by StartReceiveSession when set.
    bool RefuseStart = false;
    bool ThrowOnAbort = false;
    // The abort leaves the session running until Finish, as the engine's
    // hang-up does.
    bool AbortEndsLater = false;
    // The session ends during its start (a set-up that failed), as the
    // engine's does without raising.
    bool EndsAtStart = false;

    std::string File;
    uint16_t Status = 0;
    std::string StatusTextValue = "Waiting for incoming call";
    std::string Remote;
    uint16_t Page = 0;
    bool Running = false;

    void SetFaxClass(TFaxClass value) override { Calls.push_back("class " + std::to_string(value)); }
    void SetStationID(const std::string& value) override { Calls.push_back("station " + value); }
    void SetAnswerOnRing(uint16_t value) override { Calls.push_back("rings " + std::to_string(value)); }
    void SetDesiredBPS(uint16_t value) override { Calls.push_back("bps " + std::to_string(value)); }
    void SetDesiredECM(bool value) override { Calls.push_back(std::string("ecm ") + (value ? "1" : "0")); }
    std::string ModemInit() const override { return init_; }
    void SetModemInit(const std::string& value) override
    {
        Calls.push_back("init " + value);
        if (!value.empty())
            init_ = value;
    }
    void SetDestinationDir(const std::string& value) override { Folder = value; }
    void StartReceiveSession() override;
    void AbortSession() override;
    bool SessionRunning() const override { return Running; }

    std::string FaxFile() const override { return File; }
    uint16_t StatusCode() const override { return Status; }
    std::string StatusText(int) const override { return StatusTextValue; }
    std::string RemoteStationID() const override { return Remote; }
    uint16_t ProgressPageNumber() const override { return Page; }

    // The events.
    bool Accept();
    void FireStatus(bool first, bool last);
    void Error(int32_t code);
    void Log(TFaxLogCode code);
    void Finish(int32_t code);

    // A new call's file in the folder, as the engine makes it, with bytes in it.
    std::string BeginFile(const std::string& name);

    std::string Folder;

private:
    std::string init_ = "ATZ";
};

// A maker for TReceiveMode that keeps a pointer to the scripted component.
std::function<std::unique_ptr<IReceiveComponent>(TFxCustomComPort&)>
ScriptedComponent(TScriptedReceiveComponent*& made);
