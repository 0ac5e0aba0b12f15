#pragma once

// What the receive-mode tests share: a host that stands in for the main
// window (its received-fax table in a folder of the test's own, the status
// line, the Receive command and the calls of SetButtons recorded), and the
// data folder.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "app/services/faxtables.h"
#include "app/windows/receive/receivehost.h"
#include "testing/util/tempdir.h"

// A data folder (MORVANE_HOME) for one test, under TMPDIR, removed at the end;
// the previous MORVANE_HOME comes back.
class TTestHome {
public:
    TTestHome() : home_(dir_.Path()) {}

    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // The receive folder, made on first use.
    std::string ReceiveFolder() const;

private:
    testing_fx::TTempDir dir_{"receive"};
    testing_fx::TScopedDataHome home_;
};

class TTestHost : public IReceiveHost {
public:
    // The received-fax table is opened (made) in folder.
    explicit TTestHost(const std::string& folder);
    ~TTestHost() override;

    TReceiveModeState State;
    TFaxTables FaxTables;
    QWidget Window;
    QStringList StatusLines; // every text of the status line, in order
    QString Caption = QStringLiteral("&Receive");
    QString Hint = QStringLiteral("Start receiving faxes");
    int SetButtonsCalls = 0;
    int IncomingShown = 0;
    std::function<void()> OnSetButtons;

    TReceiveModeState& ReceiveState() override { return State; }
    TFaxTables& Tables() override { return FaxTables; }
    void ShowIncomingFaxes() override;
    void SetStatusText(const QString& text) override { StatusLines << text; }
    void SetReceiveCommand(const QString& caption, const QString& hint) override;
    void SetButtons() override;
    QWidget* HostWindow() override { return &Window; }

    QString Status() const { return StatusLines.isEmpty() ? QString() : StatusLines.back(); }

    // The received-fax records in list order (newest first), as
    // "FROM|PAGES|FAXFILE|DATEREC|TIMEREC".
    std::vector<std::string> Records();
};
