#pragma once

// COM numbers on scripted modems (virtual time) for the receive-mode tests:
// a modem that answers "OK" to the commands it is given, one that says
// nothing, or a device that is not there.  The modems stay behind this header
// (their clock and the desktop services' clock share a name).

#include <memory>
#include <string>
#include <vector>

class TScriptedModemLine {
public:
    virtual ~TScriptedModemLine() = default;
    virtual void Answer(const std::string& command) = 0;  // with "OK"
    virtual std::vector<std::string> Commands() const = 0;
};

class TScriptedPorts {
public:
    TScriptedPorts();
    ~TScriptedPorts();
    TScriptedPorts(const TScriptedPorts&) = delete;
    TScriptedPorts& operator=(const TScriptedPorts&) = delete;

    // A modem on COMn answering the given commands ("" in the list: none).
    std::shared_ptr<TScriptedModemLine> ModemOn(int com, const std::vector<std::string>& answered);
    // A modem on COMn that never answers.
    std::shared_ptr<TScriptedModemLine> SilentModemOn(int com);
    // COMn's device is not there.
    void MissingOn(int com);
    int Opens() const;
    int Closes() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
