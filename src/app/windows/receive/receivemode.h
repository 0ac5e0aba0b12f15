#pragma once

// Receive mode: the main window's one toggling command that opens the port,
// checks that a modem answers, sets the receive component up from the
// settings and starts it (stopping undoes all of it); the handlers of the
// component's events; the record of every fax received, the sound on arrival
// and printing on receipt.  It owns the port, the receive component, the fax
// printer with its status window and the notice window, and reaches the main
// window only through IReceiveHost.
//
// Unattended receiving is where a fax program loses faxes, so no handler
// waits for the user: a failed reception removes its partial file at once and
// its message is shown after the handler has returned, and prints run from a
// queue, never from inside a handler.

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

#include "app/windows/receive/arrivalprints.h"
#include "app/windows/receive/receivecomponent.h"
#include "app/windows/receive/receivehost.h"
#include "app/windows/receive/startfax.h"
#include "platform/serial/fxcomport.h"

class TReceiveMode : public QObject {
    Q_OBJECT
public:
    // makeComponent: the receive component on FxComPort1; empty gives the
    // engine's own.
    explicit TReceiveMode(IReceiveHost& host, TReceiveComponentMaker makeComponent = {}, QObject* parent = nullptr);
    ~TReceiveMode() override;

    // The folder new faxes are received into (the main window's "receive").
    void SetReceiveFolder(const std::string& folder);

    // Starts receive mode when it is off, stops it when it is on.  A click
    // while a start or stop is still under way is ignored.
    void ReceiveButtonClick();

    // The receive component's events.
    void FxReceiveFax1FaxAccept(bool& Accept);
    void FxReceiveFax1FaxStatus(bool First, bool Last);
    void FxReceiveFax1FaxError(int32_t ErrorCode);
    void FxReceiveFax1FaxLog(TFaxLogCode LogCode);
    // PagesReceived and the status line from the component.
    void UpdateValues();
    // Posted once a fax has arrived: the sound.
    void UMFaxReceived();

    TFxComPort FxComPort1;
    TArrivalPrints Prints;
    IReceiveComponent& FxReceiveFax1() const { return *component_; }
    TStartingFaxForm* StartingFaxForm() const { return startingFaxForm_; }

private:
    void StartReceiveMode();
    void StopReceiveMode();
    void WaitForSessionEnd();
    void SessionFinished();
    void FaxReceived();
    void FaxFailed();
    // An information box once the message loop gets to it, never inside a handler.
    void ShowLater(const QString& text);
    void SetStatus(const char* text);

    IReceiveHost& host_;
    // Declared after the port: the component stops its session before the
    // port goes.
    std::unique_ptr<IReceiveComponent> component_;
    QPointer<TStartingFaxForm> startingFaxForm_;
    bool toggling_ = false;
    bool finished_ = false;
};
