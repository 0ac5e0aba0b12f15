#pragma once

// The receive component as receive mode uses it: set up from the settings,
// started and aborted, asked for its figures while its events run.  The
// program's one is the fax engine's TFxReceiveFax on the main window's port,
// its notices brought to the user-interface thread by the Qt bridge; tests put
// a scripted one in its place to play event sequences a modem cannot provoke.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "faxprotocol/faxsession.h"

class TFxCustomComPort;

class IReceiveComponent {
public:
    virtual ~IReceiveComponent() = default;

    virtual void SetFaxClass(TFaxClass value) = 0;
    virtual void SetStationID(const std::string& value) = 0;
    virtual void SetAnswerOnRing(uint16_t value) = 0;
    virtual void SetDesiredBPS(uint16_t value) = 0;
    virtual void SetDesiredECM(bool value) = 0;
    virtual std::string ModemInit() const = 0;
    virtual void SetModemInit(const std::string& value) = 0;
    virtual void SetDestinationDir(const std::string& value) = 0;

    // Raises the engine's exception when the session cannot start.
    virtual void StartReceiveSession() = 0;
    // Ends the call of a running session; the end arrives as events.
    virtual void AbortSession() = 0;
    virtual bool SessionRunning() const = 0;

    // The file being received (empty between calls).
    virtual std::string FaxFile() const = 0;
    virtual uint16_t StatusCode() const = 0;
    virtual std::string StatusText(int code) const = 0;
    virtual std::string RemoteStationID() const = 0;
    virtual uint16_t ProgressPageNumber() const = 0;

    // The events, on the user-interface thread.
    std::function<void(bool& Accept)> OnFaxAccept;
    std::function<void(bool First, bool Last)> OnFaxStatus;
    std::function<void(int32_t ErrorCode)> OnFaxError;
    std::function<void(TFaxLogCode LogCode)> OnFaxLog;
    std::function<void(int32_t ErrorCode)> OnFaxFinish;
};

// Makes the receive component that receive mode uses on its port.
using TReceiveComponentMaker = std::function<std::unique_ptr<IReceiveComponent>(TFxCustomComPort& port)>;

// The engine's receive component on port, with the window-definition values
// of the main window's one: station id "FX RcvFax", extension "FXI", constant
// status, counted file names.
std::unique_ptr<IReceiveComponent> MakeFxReceiveComponent(TFxCustomComPort& port);
