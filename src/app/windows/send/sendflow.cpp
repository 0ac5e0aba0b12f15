/*
 * Carries out the send command for the current record of the fax table: it has the fax file built,
 * checks the page count against what the record can hold, runs the send dialog and stores what
 * happened. Settings go into the controls before the dialog is shown and come back out after it
 * closes, whatever the result. The built file is removed once the dialog is over or the fax is
 * refused. The outcome is posted before the settings are written, and a failure of either is shown
 * without stopping the other.
 */
#include "app/windows/send/sendflow.h"

#include "app/services/modemport.h"
#include "app/services/settings.h"
#include "app/windows/send/radiogroup.h"
#include "app/windows/send/sendfax.h"
#include "platform/text/cp1252.h"
#include "platform/tables/qt/fieldtext.h"
#include "platform/tables/table.h"
#include "platform/ui/uiservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <cstdio>

namespace {

const char kErrorCreatingFile[] = "Error creating fax file";
const char kTooManyPages[] = "This fax has %1 pages; at most %2 pages can be sent as one fax.";
// Failures that reach the command from below are shown as the program's own.
const char kFailureCaption[] = "Morvane";

QString ShownText(const std::string& text)
{
    return QString::fromStdString(Cp1252ToUtf8(text));
}

std::string EngineText(const QString& text)
{
    return Utf8ToCp1252(text.toStdString());
}

void ShowFailure(const std::exception& e)
{
    ShowMessageBox(ShownText(e.what()), kFailureCaption, mfOk | mfIconError);
}

// Text that is no number from 0 to 65535 leaves the setting alone: with 60 stored, "abc" or
// "70000" keeps 60.
void KeepNumber(const QLineEdit* edit, int& setting)
{
    uint16_t n = 0;
    if (ParseDialNumber(edit->text(), n))
        setting = n;
}

void RemoveFile(const std::string& name)
{
    if (!name.empty())
        std::remove(name.c_str());
}

// The dialog's part of the command: from opening it to the values it leaves.
struct TDialogOutcome {
    QString Result;
    QDateTime SentAt;
};

// The caller has already checked that FaxTable is there and has a record. InitialPhone and the
// presets must be in place before the dialog runs, since the form takes the number over on its
// first showing. Result and time are copied out because the form ends with this function.
TDialogOutcome RunSendDialog(TSendHost& host, const std::string& file)
{
    TTable& table = *host.FaxTable;
    TSendFaxForm form(host.Window);
    CenterOnMainScreen(&form);
    form.FaxFileName = file;
    form.setWindowTitle(
        SendCaption(table.FieldByName("RECIPIENT").AsString(), table.FieldByName("SUBJECT").AsString()));
    form.InitialPhone = FieldText(table, "PHONE");
    PresetSendForm(form, AppSettings);
    CenterOnMainScreen(&form);
    if (host.SetStatus)
        host.SetStatus({});
    Ui().Pump->ProcessMessages();
    if (host.RunDialog)
        host.RunDialog(form);
    else
        form.exec();
    TDialogOutcome outcome{form.SendResult, form.SentAt};
    if (host.EnableButtonBar)
        host.EnableButtonBar(true);
    // Runs for a cancelled dialog too, so edits to the settings outlive a send that never
    // happened.
    CopyBackSettings(form, AppSettings);
    return outcome;
}

} // namespace

QString SendCaption(const std::string& recipient, const std::string& subject)
{
    return QStringLiteral("Send Fax: [") + ShownText(recipient) + QStringLiteral(" - ") + ShownText(subject) +
           QStringLiteral("]");
}

void PresetSendForm(TSendFaxForm& form, const TAppSettings& s)
{
    // The setting holds the position, the port component the number: 0 checks Com1 and sets number
    // 1.
    form.ComPort->SetItemIndex(s.Modem.ComPort);
    try {
        form.FxComPort1.SetComNumber(s.Modem.ComPort + 1);
    } catch (...) {
        // Not open yet: a number is only stored.
    }
    form.sfusername->setText(ShownText(s.User.Name));
    form.sfStationID->setText(ShownText(s.User.Fax));
    form.sfDialPrefix->setText(ShownText(s.Dialing.DialPrefix));
    form.sfModemInit->setText(ShownText(s.Modem.InitString));
    form.sfDialAttempts->setText(QString::number(s.Dialing.DialAttempts));
    form.sfRetryWait->setText(QString::number(s.Dialing.RetryWait));
    form.sfTimeOut->setText(QString::number(s.Dialing.Timeout));
    form.sfFaxClass->SetItemIndex(s.Modem.FaxClass);
    form.sfToneOrPulse->SetItemIndex(s.Dialing.ToneOrPulse);
    form.CheckBlindDial->setChecked(s.Dialing.BlindDial);
    form.CheckIgnoreBusy->setChecked(s.Dialing.IgnoreBusy);
    form.DisablePrefix->setChecked(s.User.PrefixDisable);
    form.UseECM->setChecked(s.Dialing.ECM);
    form.TransferRate->setCurrentIndex(BpsToRateIndex(s.Modem.MaximumBPS));
}

void CopyBackSettings(const TSendFaxForm& form, TAppSettings& s)
{
    s.Modem.ComPort = form.ComPort->ItemIndex();
    s.Dialing.ECM = form.UseECM->isChecked();
    s.User.Name = EngineText(form.sfusername->text());
    s.User.Fax = EngineText(form.sfStationID->text());
    s.Dialing.DialPrefix = EngineText(form.sfDialPrefix->text());
    s.Modem.InitString = EngineText(form.sfModemInit->text());
    s.Modem.MaximumBPS = RateIndexToBps(form.TransferRate->currentIndex());
    KeepNumber(form.sfDialAttempts, s.Dialing.DialAttempts);
    KeepNumber(form.sfRetryWait, s.Dialing.RetryWait);
    KeepNumber(form.sfTimeOut, s.Dialing.Timeout);
    s.Modem.FaxClass = form.sfFaxClass->ItemIndex();
    s.Dialing.ToneOrPulse = form.sfToneOrPulse->ItemIndex();
    s.Dialing.BlindDial = form.CheckBlindDial->isChecked();
    s.Dialing.IgnoreBusy = form.CheckIgnoreBusy->isChecked();
    s.User.PrefixDisable = form.DisablePrefix->isChecked();
}

// The largest count that fits the width of PAGES: a width of 3 gives 10 * 10 * 10 - 1 = 999.
int MaxRecordPages(TTable& faxTable)
{
    int most = 1;
    for (int i = 0; i < faxTable.FieldByName("PAGES").Size(); ++i)
        most *= 10;
    return most - 1;
}

// Without a valid sentAt the three sent fields stay as they are, so a cancelled or failed attempt
// does not unmark a fax that went out earlier.
void StoreSendOutcome(TTable& faxTable, int pages, const QString& result, const QDateTime& sentAt)
{
    faxTable.Edit();
    try {
        faxTable.FieldByName("PAGES").SetAsInteger(pages);
        faxTable.FieldByName("LASTRESULT").SetAsString(EngineText(result));
        if (sentAt.isValid()) {
            const QDate d = sentAt.date();
            faxTable.FieldByName("SENT").SetAsBoolean(true);
            faxTable.FieldByName("DATESENT").SetAsDate(TDbfDate{d.year(), d.month(), d.day()});
            faxTable.FieldByName("TIMESENT").SetAsString(sentAt.time().toString(QStringLiteral("hh:mm")).toStdString());
        }
        faxTable.Post();
    } catch (...) {
        // Ends the edit begun above, so the table is not left in the middle of it when the caller
        // shows the error.
        faxTable.Cancel();
        throw;
    }
}

void SendButtonClick(TSendHost& host)
{
    TTable* table = host.FaxTable;
    if (!table || !table->Active() || table->IsEmpty() || table->QueryRecCount() == 0) {
        Ui().Beeper->Beep();
        return;
    }
    // Needed on each way out from here on: the cursor is set busy just below, and again by the
    // dialog when it closes.
    const auto restore = [&] {
        Ui().Cursor->SetBusy(false);
        if (host.SetStatus)
            host.SetStatus({});
    };
    Ui().Cursor->SetBusy(true);
    Ui().Pump->ProcessMessages();
    std::string file;
    try {
        file = host.CreateFaxFile();
    } catch (const std::exception& e) {
        restore();
        ShowFailure(e);
        return;
    }
    if (file.empty()) {
        restore();
        ShowInformation(kErrorCreatingFile);
        return;
    }
    const int pages = host.BuiltFaxPages ? host.BuiltFaxPages() : 0;
    try {
        const int most = MaxRecordPages(*table);
        if (pages > most) {
            // The record could not say how many pages went out: refused before dialling.
            RemoveFile(file);
            restore();
            ShowInformation(QString(kTooManyPages).arg(pages).arg(most));
            return;
        }
        TDialogOutcome outcome;
        try {
            outcome = RunSendDialog(host, file);
        } catch (...) {
            // The file already exists when the dialog fails, so it is removed here before the
            // outer handler shows the error.
            RemoveFile(file);
            throw;
        }
        // What happened is kept first; only then the settings, whose file may
        // refuse to be written.
        RemoveFile(file);
        // Has its own handler so that a record that cannot be posted still lets the buttons be
        // refreshed and the settings written.
        try {
            StoreSendOutcome(*table, pages, outcome.Result, outcome.SentAt);
        } catch (const std::exception& e) {
            ShowFailure(e);
        }
        if (host.SetButtons)
            host.SetButtons();
        try {
            WriteSettings();
        } catch (const std::exception& e) {
            ShowFailure(e);
        }
    } catch (const std::exception& e) {
        restore();
        ShowFailure(e);
        return;
    }
    restore();
}
