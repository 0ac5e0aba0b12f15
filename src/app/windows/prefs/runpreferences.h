#pragma once
// The Preferences command: the settings into the wizard, the wizard shown
// modally, and on OK the settings back and the settings file written.

#include <functional>

class QDialog;
class QWidget;

// Runs the wizard over owner with showModal (the owner's way of showing a
// modal dialog; exec() when empty). firstRun: no serial port was ever chosen.
// True when the settings were taken and written. A write failure and entries
// that are no whole numbers are told to the user; the other settings are
// taken all the same.
bool RunPreferences(QWidget* owner, bool firstRun, const std::function<int(QDialog&)>& showModal = {});
