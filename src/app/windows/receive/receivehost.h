#pragma once

// What receive mode needs of the main window: the state the window keeps for
// it, the received-fax table, the status line, the Receive command's caption
// and hint, the page switch to the incoming list and the enabling rule.  The
// main window implements it; tests use a small recording host.

#include <string>

#include <QString>

class QWidget;
class TFaxTables;

// The main window's receive-mode fields.
struct TReceiveModeState {
    bool ReceiveMode = false;    // receive mode is on
    bool ReceivingNow = false;   // a call is being received
    int PagesReceived = 0;       // page number last reported
    int LastFaxError = 0;        // last code of the error event, 0 none
    std::string ReceivedFaxFile; // full name of the file being received
};

class IReceiveHost {
public:
    virtual ~IReceiveHost() = default;

    virtual TReceiveModeState& ReceiveState() = 0;
    // The received-fax table lives here (RecTable, RecTableCloseAndOpen).
    virtual TFaxTables& Tables() = 0;
    // Shows the incoming list (tab and page 1) and runs SetButtons.
    virtual void ShowIncomingFaxes() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The Receive button's (and menu item's) caption and hint.
    virtual void SetReceiveCommand(const QString& caption, const QString& hint) = 0;
    virtual void SetButtons() = 0;
    // The main window: parent of the notice and the print status windows.
    virtual QWidget* HostWindow() = 0;
};
