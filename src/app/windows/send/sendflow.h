#pragma once

// The main window's Send command: builds the fax file of the current sent
// fax, opens the send dialog preset from the settings and the record, and
// when the dialog has closed stores the outcome in the record, deletes the
// file and keeps the dialog's values as the new settings.
//
// The main window lends what the command needs through a TSendHost, so that
// the command is tested without it.

#include <functional>
#include <string>

#include <QDateTime>
#include <QString>

class QWidget;
class TSendFaxForm;
class TTable;
struct TAppSettings;

struct TSendHost {
    // The sent-fax table, at the fax to send.
    TTable* FaxTable = nullptr;
    // Builds the fax file of the current record: its full name, or "" when
    // the fax is blank (the builder has told the user).  May raise.
    std::function<std::string()> CreateFaxFile;
    // Pages of the file last built.
    std::function<int()> BuiltFaxPages;
    // The main window's status line and button bar, and its enabling rule.
    std::function<void(const QString& text)> SetStatus;
    std::function<void(bool enabled)> EnableButtonBar;
    std::function<void()> SetButtons;
    // The window the dialog is centred over.
    QWidget* Window = nullptr;
    // Shows the dialog modally; exec() unless a test drives the dialog.
    std::function<int(TSendFaxForm& form)> RunDialog;
};

// The record's fields as the dialog's caption shows them.
QString SendCaption(const std::string& recipient, const std::string& subject);

// The settings into the dialog's controls, and back.  A dial figure that is
// not a whole number keeps its setting.
void PresetSendForm(TSendFaxForm& form, const TAppSettings& settings);
void CopyBackSettings(const TSendFaxForm& form, TAppSettings& settings);

// The most pages the record's PAGES field can hold.
int MaxRecordPages(TTable& faxTable);

// The outcome into the current record: PAGES, LASTRESULT and, when sentAt is
// valid, SENT with the date and "hh:mm" time of sentAt.
void StoreSendOutcome(TTable& faxTable, int pages, const QString& result, const QDateTime& sentAt);

void SendButtonClick(TSendHost& host);
