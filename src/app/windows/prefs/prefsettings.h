#pragma once
// Which setting each control of the wizard shows, and how: one row per
// setting, read into its control before the wizard is shown and taken back
// from it when the user finishes.

#include <array>
#include <vector>

#include <QString>

struct TAppSettings;
class TPreferences;
class QWidget;

struct TPrefSetting {
    const char* Section;
    const char* Key;
    const char* Control; // the wizard's control, by its object name
    void (*To)(const TAppSettings& settings, TPreferences& wizard);
    // False when the control holds no whole number: the setting stays as it was.
    bool (*From)(const TPreferences& wizard, TAppSettings& settings);
};

// The 25 settings of the wizard, in the order of its pages.
extern const std::array<TPrefSetting, 25> kPrefSettings;

QWidget* SettingControl(const TPreferences& wizard, const TPrefSetting& row);

void SettingsToControls(const TAppSettings& settings, TPreferences& wizard);
// Every row back into settings; the rows whose entries were refused (their
// settings kept).
std::vector<const TPrefSetting*> ControlsToSettings(const TPreferences& wizard, TAppSettings& settings);
// What the user is told about refused rows, one line each: the entry, the
// field's label and the value the setting keeps (settings as they are after
// ControlsToSettings). Empty when none was refused.
QString RefusedEntriesText(const TPreferences& wizard, const TAppSettings& settings,
                           const std::vector<const TPrefSetting*>& refused);

// A control's state as text (an item index, a list entry, a text, a check
// mark), to see whether the user changed anything.
QString ControlState(const QWidget* control);
