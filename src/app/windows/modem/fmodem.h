#pragma once
// The "Finding Modem" window: probes COM1 to COM6 on a port component lent by
// the caller, one line per port, and names the first port whose modem
// answered.  It does its work once, when it is first shown; the Ok button
// appears when it is done, and the window cannot be closed before that.

#include <array>

#include <QDialog>

class QLabel;
class QPushButton;
class TFxCustomComPort;

class TFindModemForm : public QDialog {
    Q_OBJECT
public:
    explicit TFindModemForm(QWidget* parent = nullptr);

    std::array<QLabel*, 6> Lines{}; // Label1 .. Label6
    QPushButton* OkButton;
    QLabel* Label7; // the verdict
    QLabel* Label8;

    // Lent by the caller before the window is shown; never freed here.  Left
    // closed, on the COM number where the probe stopped.
    TFxCustomComPort* ProbePort = nullptr;
    // The first COM number (1..6) whose modem answered, or -1.
    int FoundPort = -1;

    void FormActivate();
    void FindModem();
    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    bool Activated = false;
    bool Done = false;
};

// The Find Modem button of the send dialog and the preferences wizard: runs
// the window on port and offers the port it found.  portIndex is the port
// list's index (COM number - 1); it changes when the user agrees.  The port
// gets its COM number back.
void RunFindModem(TFxCustomComPort& port, int& portIndex, QWidget* parent = nullptr);
// The question after the probe: true when portIndex was changed.
bool OfferFoundPort(int foundPort, int& portIndex);
