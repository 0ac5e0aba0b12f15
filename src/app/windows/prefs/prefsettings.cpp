/*
 * Carries settings between TAppSettings and the wizard's controls through one table,
 * kPrefSettings, whose rows pair a loading function with a storing one. SettingsToControls runs
 * the loading side before the wizard is shown; ControlsToSettings runs the storing side afterwards
 * and collects the rows that refused their entry. RefusedEntriesText turns those rows into
 * messages and has to see the settings after that second step, since it quotes the values they
 * kept. ControlState works apart from the table and reduces a control to comparable text.
 */
#include "app/windows/prefs/prefsettings.h"

#include "app/services/modemport.h"
#include "app/services/settings.h"
#include "app/windows/prefs/pref.h"
#include "app/windows/prefs/prefradiogroup.h"
#include "app/windows/prefs/preftexts.h"
#include "platform/ini/inifile.h"
#include "platform/text/cp1252.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Settings hold Windows-1252 text; the controls hold Unicode.
void SetText(QLineEdit* edit, const std::string& text)
{
    // The conversion gives UTF-8, which is what fromStdString expects; Windows-1252 bytes passed
    // straight in would garble accented letters.
    edit->setText(QString::fromStdString(Cp1252ToUtf8(text)));
}

// The way back from SetText. TakeNumber reads through it too, so numbers are parsed from the same
// Windows-1252 form as the texts.
std::string TextOf(const QLineEdit* edit)
{
    // toStdString yields UTF-8, so the conversion has to come after it.
    return Utf8ToCp1252(edit->text().toStdString());
}

// Shows a number in a form TakeNumber can read back.
void SetNumber(QLineEdit* edit, int value)
{
    // QString::number ignores the user's locale: 1200 becomes "1200" without a grouping mark,
    // whatever the regional settings are.
    edit->setText(QString::number(value));
}

// A whole number as the settings file reads one; blanks around it are no fault.
bool TakeNumber(const QLineEdit* edit, int& value)
{
    // The rows pass the setting itself as value, so keeping the old number on a refusal rests on
    // ParseIniInteger leaving value alone when it returns false.
    return ParseIniInteger(StripBlanks(TextOf(edit)), value);
}

// Entry 0 of the list is the fallback, so the list has to be filled, with its default entry first,
// before this runs.
void SelectPrinter(QComboBox* list, const std::string& name)
{
    // The whole name must match, case included: "office" does not find "Office" and ends on entry
    // 0.
    const int i = list->findText(QString::fromStdString(Cp1252ToUtf8(name)), Qt::MatchExactly);
    list->setCurrentIndex(i < 0 ? 0 : i);
}

// A group with no item checked shows a setting it has no item for; that
// setting stays.
void TakeIndex(const TPrefRadioGroup* group, int& value, int offset = 0)
{
    // The offset serves settings that do not count from 0. AnswerOnRing 1 is loaded as index 0 and
    // stored as 0 + 1 = 1; a stored 5 asks for index 4, which three items do not have, so
    // ItemIndex is -1 and the 5 survives.
    if (group->ItemIndex() >= 0)
        value = group->ItemIndex() + offset;
}

using P = TPreferences;
using S = TAppSettings;

} // namespace

// clang-format off
const std::array<TPrefSetting, 25> kPrefSettings = {{
    {"Modem", "ComPort", "ComPort",
     [](const S& s, P& p) { p.ComPort->SetItemIndex(s.Modem.ComPort); },
     [](const P& p, S& s) { TakeIndex(p.ComPort, s.Modem.ComPort); return true; }},
    {"Dialing", "ToneOrPulse", "ToneOrPulse",
     [](const S& s, P& p) { p.ToneOrPulse->SetItemIndex(s.Dialing.ToneOrPulse); },
     [](const P& p, S& s) { TakeIndex(p.ToneOrPulse, s.Dialing.ToneOrPulse); return true; }},
    {"Resetting", "String", "ResetString",
     [](const S& s, P& p) { SetText(p.ResetString, s.Resetting.String); },
     [](const P& p, S& s) { s.Resetting.String = TextOf(p.ResetString); return true; }},
    {"Resetting", "AfterString", "ResetAfterString",
     [](const S& s, P& p) { SetText(p.ResetAfterString, s.Resetting.AfterString); },
     [](const P& p, S& s) { s.Resetting.AfterString = TextOf(p.ResetAfterString); return true; }},
    {"Modem", "FaxClass", "FaxClass",
     [](const S& s, P& p) { p.FaxClass->SetItemIndex(s.Modem.FaxClass); },
     [](const P& p, S& s) { TakeIndex(p.FaxClass, s.Modem.FaxClass); return true; }},
    {"Modem", "MaximumBPS", "TransferRate",
     [](const S& s, P& p) { p.TransferRate->setCurrentIndex(BpsToRateIndex(s.Modem.MaximumBPS)); },
     [](const P& p, S& s) { s.Modem.MaximumBPS = RateIndexToBps(p.TransferRate->currentIndex()); return true; }},
    {"Modem", "InitString", "ModemInit",
     [](const S& s, P& p) { SetText(p.ModemInit, s.Modem.InitString); },
     [](const P& p, S& s) { s.Modem.InitString = TextOf(p.ModemInit); return true; }},
    {"User", "Name", "Name",
     [](const S& s, P& p) { SetText(p.Name, s.User.Name); },
     [](const P& p, S& s) { s.User.Name = TextOf(p.Name); return true; }},
    {"User", "Fax", "FaxNumber",
     [](const S& s, P& p) { SetText(p.FaxNumber, s.User.Fax); },
     [](const P& p, S& s) { s.User.Fax = TextOf(p.FaxNumber); return true; }},
    {"Dialing", "ECM", "UseECM",
     [](const S& s, P& p) { p.UseECM->setChecked(s.Dialing.ECM); },
     [](const P& p, S& s) { s.Dialing.ECM = p.UseECM->isChecked(); return true; }},
    {"Dialing", "DialPrefix", "DialPrefix",
     [](const S& s, P& p) { SetText(p.DialPrefix, s.Dialing.DialPrefix); },
     [](const P& p, S& s) { s.Dialing.DialPrefix = TextOf(p.DialPrefix); return true; }},
    {"Dialing", "DialAttempts", "DialAttempts",
     [](const S& s, P& p) { SetNumber(p.DialAttempts, s.Dialing.DialAttempts); },
     [](const P& p, S& s) { return TakeNumber(p.DialAttempts, s.Dialing.DialAttempts); }},
    {"Dialing", "RetryWait", "RetryWait",
     [](const S& s, P& p) { SetNumber(p.RetryWait, s.Dialing.RetryWait); },
     [](const P& p, S& s) { return TakeNumber(p.RetryWait, s.Dialing.RetryWait); }},
    {"Dialing", "Timeout", "TimeOut",
     [](const S& s, P& p) { SetNumber(p.TimeOut, s.Dialing.Timeout); },
     [](const P& p, S& s) { return TakeNumber(p.TimeOut, s.Dialing.Timeout); }},
    {"Dialing", "BlindDial", "CheckBlindDial",
     [](const S& s, P& p) { p.CheckBlindDial->setChecked(s.Dialing.BlindDial); },
     [](const P& p, S& s) { s.Dialing.BlindDial = p.CheckBlindDial->isChecked(); return true; }},
    {"Dialing", "IgnoreBusy", "CheckIgnoreBusy",
     [](const S& s, P& p) { p.CheckIgnoreBusy->setChecked(s.Dialing.IgnoreBusy); },
     [](const P& p, S& s) { s.Dialing.IgnoreBusy = p.CheckIgnoreBusy->isChecked(); return true; }},
    {"Modem", "FaxClassReceive", "FaxClassReceive",
     [](const S& s, P& p) { p.FaxClassReceive->SetItemIndex(s.Modem.FaxClassReceive); },
     [](const P& p, S& s) { TakeIndex(p.FaxClassReceive, s.Modem.FaxClassReceive); return true; }},
    {"Modem", "MaximumBPSReceive", "TransferRateReceive",
     [](const S& s, P& p) { p.TransferRateReceive->setCurrentIndex(BpsToRateIndex(s.Modem.MaximumBPSReceive)); },
     [](const P& p, S& s) {
         // The setting holds the rate, not the list position, so the order of the list's entries
         // and the two conversion functions have to agree.
         s.Modem.MaximumBPSReceive = RateIndexToBps(p.TransferRateReceive->currentIndex());
         return true;
     }},
    {"Modem", "InitStringReceive", "ModemInitReceive",
     [](const S& s, P& p) { SetText(p.ModemInitReceive, s.Modem.InitStringReceive); },
     [](const P& p, S& s) { s.Modem.InitStringReceive = TextOf(p.ModemInitReceive); return true; }},
    {"Receive", "AnswerOnRing", "AnswerOnRing",
     [](const S& s, P& p) { p.AnswerOnRing->SetItemIndex(s.Receive.AnswerOnRing - 1); },
     [](const P& p, S& s) { TakeIndex(p.AnswerOnRing, s.Receive.AnswerOnRing, 1); return true; }},
    {"Receive", "AtStartup", "ReceiveAtStartup",
     [](const S& s, P& p) { p.ReceiveAtStartup->setChecked(s.Receive.AtStartup); },
     [](const P& p, S& s) { s.Receive.AtStartup = p.ReceiveAtStartup->isChecked(); return true; }},
    {"Receive", "ECMReceive", "UseECMReceive",
     [](const S& s, P& p) { p.UseECMReceive->setChecked(s.Receive.ECMReceive); },
     [](const P& p, S& s) { s.Receive.ECMReceive = p.UseECMReceive->isChecked(); return true; }},
    {"Receive", "Wav", "WaveFileEdit",
     [](const S& s, P& p) { SetText(p.WaveFileEdit, s.Receive.Wav); },
     [](const P& p, S& s) { s.Receive.Wav = TextOf(p.WaveFileEdit); return true; }},
    {"Receive", "PrintOnReceipt", "PrintFaxOnReceipt",
     [](const S& s, P& p) { p.PrintFaxOnReceipt->setChecked(s.Receive.PrintOnReceipt); },
     [](const P& p, S& s) { s.Receive.PrintOnReceipt = p.PrintFaxOnReceipt->isChecked(); return true; }},
    {"Receive", "PrintOnReceiptPrinter", "PrintFaxOnReceiptPrinter",
     [](const S& s, P& p) { SelectPrinter(p.PrintFaxOnReceiptPrinter, s.Receive.PrintOnReceiptPrinter); },
     [](const P& p, S& s) {
         // The entry's text is stored, not its position, so a printer added or removed later does
         // not shift the choice. A name that was not in the list has been shown as entry 0, and
         // that entry's text is what gets stored here.
         s.Receive.PrintOnReceiptPrinter = Utf8ToCp1252(p.PrintFaxOnReceiptPrinter->currentText().toStdString());
         return true;
     }},
}};
// clang-format on

QWidget* SettingControl(const TPreferences& wizard, const TPrefSetting& row)
{
    // Searches all descendants by object name and gives null when none matches. The To and From
    // functions use the wizard's members instead, so a misspelt Control does not disturb loading
    // or storing; it shows up only where a control is looked up through its row.
    return wizard.findChild<QWidget*>(QString::fromLatin1(row.Control));
}

// Overwrites whatever the controls held before.
void SettingsToControls(const TAppSettings& settings, TPreferences& wizard)
{
    // The size of kPrefSettings must equal its number of rows: with a larger size the rest would
    // be zero-initialised, and this loop would call a null To.
    for (const TPrefSetting& row : kPrefSettings)
        row.To(settings, wizard);
}

// A refused row does not stop the pass; the rows after it are still stored.
std::vector<const TPrefSetting*> ControlsToSettings(const TPreferences& wizard, TAppSettings& settings)
{
    // The pointers lead into kPrefSettings, which lives as long as the program, so the caller may
    // keep them.
    std::vector<const TPrefSetting*> refused;
    for (const TPrefSetting& row : kPrefSettings)
        if (!row.From(wizard, settings))
            refused.push_back(&row);
    // Only DialAttempts, RetryWait and Timeout can appear here, as the other rows return true.
    return refused;
}

namespace {

// The label that names a control: its buddy's text without the mnemonic and
// the closing colon.
QString FieldName(const TPreferences& wizard, const QWidget* control)
{
    // The search covers labels on all pages, whether shown or hidden.
    for (const QLabel* label : wizard.findChildren<QLabel*>()) {
        if (label->buddy() != control)
            continue;
        // This is a copy, so the label on screen keeps its mnemonic and colon.
        QString name = label->text();
        // The mnemonic goes first, then one closing colon: "Dial &attempts:" becomes "Dial
        // attempts".
        name.remove(QLatin1Char('&'));
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        return name;
    }
    // Without a label the object name stands in, so the message still names the field.
    return control->objectName();
}

} // namespace

// With "abc" in the attempts field and a kept value of 4 the line reads: "abc" is not a whole
// number: Dial attempts stays 4.
QString RefusedEntriesText(const TPreferences& wizard, const TAppSettings& settings,
                           const std::vector<const TPrefSetting*>& refused)
{
    if (refused.empty())
        return QString();
    // The kept value as the settings file spells it: the rows name their keys.
    TIniFile file(std::string{});
    // The file is just a buffer for looking up spelled values, so auto flush is off before
    // anything is put into it.
    file.SetAutoFlush(false);
    // All settings are written once, so the loop can look up any row by its section and key.
    WriteSettings(file, settings);
    QStringList lines;
    for (const TPrefSetting* row : refused) {
        // qobject_cast gives null for a null pointer as well as for another kind of control; both
        // lead to an empty entry text below.
        const auto* edit = qobject_cast<const QLineEdit*>(SettingControl(wizard, *row));
        // The three texts go into one arg call, which replaces the markers together. With chained
        // calls a "%2" typed by the user would be taken for a marker.
        lines << QString::fromLatin1(preftexts::kNotANumber)
                     .arg(edit ? edit->text() : QString(), FieldName(wizard, SettingControl(wizard, *row)),
                          QString::fromStdString(Cp1252ToUtf8(file.ReadString(row->Section, row->Key, ""))));
    }
    return lines.join(QLatin1Char('\r'));
}

// The result is meant for comparing with an earlier state of the same control. A line edit
// compares as typed: " 4" differs from "4" although TakeNumber accepts both.
QString ControlState(const QWidget* control)
{
    if (const auto* group = qobject_cast<const TPrefRadioGroup*>(control))
        return QString::number(group->ItemIndex());
    if (const auto* list = qobject_cast<const QComboBox*>(control))
        return list->currentText();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (const auto* check = qobject_cast<const QCheckBox*>(control))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Other kinds of control give the same empty text at all times, so a change in one would not
    // be noticed; a new kind needs its own branch above.
    return QString();
}
