/*
 * Loads AppSettings into a wizard, shows it modally and, when it ends with mrOk, stores the
 * entries and writes the settings file. Any other result leaves AppSettings as it was.
 */
#include "app/windows/prefs/runpreferences.h"

#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/windows/prefs/pref.h"
#include "app/windows/prefs/prefsettings.h"
#include "app/windows/prefs/preftexts.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

#include <exception>

bool RunPreferences(QWidget* owner, bool firstRun, const std::function<int(QDialog&)>& showModal)
{
    TPreferences wizard(owner);
    wizard.FirstRun = firstRun;
    SettingsToControls(AppSettings, wizard);
    // Has to follow the loading: otherwise the loaded values would count as the user's changes and
    // Cancel would ask about them.
    wizard.MarkUnchanged();
    CenterOnMainScreen(&wizard);
    const int result = showModal ? showModal(wizard) : wizard.exec();
    if (result != mrOk)
        return false;

    // Changes AppSettings at once, so the entries stay in force even when writing fails below.
    const auto refused = ControlsToSettings(wizard, AppSettings);
    bool written = true;
    try {
        WriteSettings();
    } catch (const std::exception& e) {
        // The settings stay in memory; the old file is whole.
        ShowMessageBox(QString::fromStdString(Cp1252ToUtf8(e.what())), QString::fromLatin1(preftexts::kSaveCaption),
                       mfOk | mfIconError);
        written = false;
    }
    // Refused entries do not affect the result; only a failed write makes it false.
    if (!refused.empty())
        ShowMessageBox(RefusedEntriesText(wizard, AppSettings, refused), QString::fromLatin1(preftexts::kSaveCaption),
                       mfOk | mfIconWarning);
    return written;
}
