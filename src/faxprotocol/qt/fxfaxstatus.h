#pragma once

// The standard fax status window: what a running call is doing (the status
// text), who is at the other end, the speed and resolution agreed, the page
// and byte progress with a progress bar, and for a send the dial attempt and
// the wait between attempts.  Its Cancel button (and Esc, and the close
// request) ends the call through the fax component's AbortSession.
//
// The window is not modal: it comes up with the first status of a call and
// goes at the last one.  Given the window that owns the fax component as
// parent, it takes input even while that window is shown modally.

#include <QDialog>

#include "faxprotocol/fxfax.h"

class QLabel;
class QProgressBar;
class QPushButton;

// What the window shows, read from the component in one go.
struct TFaxStatusFigures {
    QString Status;
    QString RemoteId;
    QString Speed;      // "14400 bps", empty before the call is up
    QString Resolution; // "Fine" or "Normal", likewise
    QString Page;       // "1 of 2"; the cover sheet is page 0
    QString Bytes;      // "1024 of 8000"
    int Percent = 0;    // of the page sent or received
    bool Sending = false;
    QString DialAttempt; // "1 of 3" (send only)
    QString RetryWait;   // "60 seconds" (send only)
};

// The figures of fax as the window shows them.
TFaxStatusFigures ReadStatusFigures(const TFxAbstractFax& fax);

class TFxFaxStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TFxFaxStatusForm(QWidget* parent = nullptr);

    void ShowFigures(const TFaxStatusFigures& figures);
    // Places the window as position asks.
    void PlaceWindow(TPosition position);

    QLabel* StatusLabel = nullptr;
    QLabel* RemoteIdLabel = nullptr;
    QLabel* SpeedLabel = nullptr;
    QLabel* ResolutionLabel = nullptr;
    QLabel* PageLabel = nullptr;
    QLabel* BytesLabel = nullptr;
    QLabel* DialAttemptLabel = nullptr;
    QLabel* RetryWaitLabel = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;

signals:
    void CancelRequested();

protected:
    // Esc and the close request mean Cancel: the window goes when the call ends.
    void reject() override;

private:
    QLabel* DialAttemptCaption = nullptr;
    QLabel* RetryWaitCaption = nullptr;
};

class TFxFaxStatus : public TFxAbstractFaxStatus {
public:
    explicit TFxFaxStatus(TFxComponentOwner* Owner = nullptr, QWidget* parent = nullptr);
    ~TFxFaxStatus() override;

    // First: the window comes up; Last: it goes; every call refreshes it.
    void UpdateDisplay(bool First, bool Last) override;

    TFxFaxStatusForm* Form() const { return form_; }

protected:
    void CreateDisplay() override;
    void DestroyDisplay() override;
    bool HasDisplay() const override { return form_ != nullptr; }
    void ApplyDisplayOptions() override;

private:
    QWidget* parent_;
    TFxFaxStatusForm* form_ = nullptr;
};
