#pragma once

// Printing on arrival: each received fax that is to be printed joins a queue,
// and the queue prints one fax at a time, one fax page to a sheet without
// header or footer, with the printer status window and its Abort.  A print
// never starts while another runs (the viewer's, or one of these whose status
// window lets the message loop run and so lets the next fax arrive): it waits
// for its turn instead of failing.

#include <deque>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "faximage/fxfaxprn.h"
#include "faximage/qt/fxfaxprinterstatus.h"

class QWidget;

class TArrivalPrints : public QObject {
    Q_OBJECT
public:
    // statusParent: the window the print status window belongs to.
    explicit TArrivalPrints(QWidget* statusParent, QObject* parent = nullptr);
    ~TArrivalPrints() override;

    // Queues faxFile (a full name) for the printer named by printer: a name of
    // the system's list, or "Default Windows Printer" for the system's default.
    // A printer that is not there leaves the current one in use.
    void Add(const std::string& faxFile, const std::string& printer);

    size_t Waiting() const { return queue_.size(); }
    bool Running() const { return running_; }

    // The status window goes after the printer that names it.
    TFxFaxPrinterStatus FxFaxPrinterStatus1;
    TFxFaxPrinter fxFaxPrinter1;

private:
    struct TJob {
        std::string FaxFile;
        std::string Printer;
    };
    void Schedule();
    void RunQueue();
    void Print(const TJob& job);

    std::deque<TJob> queue_;
    bool running_ = false;
    bool scheduled_ = false;
    QTimer retry_;
    QPointer<QWidget> statusParent_;
};
