#pragma once
// The wizard on a scratch data folder with recording UI services, and the
// user's part played by the test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/windows/prefs/pref.h"
#include "app/windows/prefs/prefsettings.h"
#include "app/windows/prefs/runpreferences.h"
#include "testing/ui/fakeui.h"
#include "testing/util/tempdir.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The settings record of the program, clean before and after each test.
class TCleanSettings {
public:
    TCleanSettings() { AppSettings = TAppSettings(); }
    ~TCleanSettings() { AppSettings = TAppSettings(); }
};

// The wizard as the command shows it, but not modal: the test plays the user
// and reads what the wizard did. What the user does runs while it is shown.
// The result is the modal result the wizard ended with, or -1 when it is
// still open.
inline int PlayWizard(TPreferences& wizard, const std::function<void(TPreferences&)>& user)
{
    wizard.show();
    QApplication::processEvents();
    user(wizard);
    return wizard.isVisible() ? -1 : wizard.result();
}

// The whole command, with the user's part.
inline bool RunWizard(bool firstRun, const std::function<void(TPreferences&)>& user, int* result = nullptr)
{
    return RunPreferences(nullptr, firstRun, [&](QDialog& dialog) {
        const int r = PlayWizard(dynamic_cast<TPreferences&>(dialog), user);
        if (result)
            *result = r;
        // The user left it open: as if the window were closed.
        return r < 0 ? int(mrCancel) : r;
    });
}

// Presses a button that runs a modem dialog (Form) modally; the dialog does
// its work (its posted activation) and is closed with its Ok button. Gives
// the dialog's label texts as they were at the end.
template <class Form> QStringList RunModemDialog(TFakeUi& ui, QPushButton* button)
{
    QStringList seen;
    QTimer::singleShot(0, [&] {
        ui.RunPosted();
        auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "no dialog";
            return;
        }
        for (QLabel* l : form->template findChildren<QLabel*>())
            seen << l->text();
        form->OkButton->click();
    });
    button->click();
    return seen;
}

class PrefsTest : public ::testing::Test {
protected:
    // A wizard with the settings put in, as the command makes it.
    std::unique_ptr<TPreferences> Make(bool firstRun = false)
    {
        auto w = std::make_unique<TPreferences>();
        w->FirstRun = firstRun;
        SettingsToControls(AppSettings, *w);
        w->MarkUnchanged();
        return w;
    }

    std::string HomePath(const std::string& name) const { return Home.File(name); }

    TCleanSettings Clean;
    testing_fx::TTempDir Home{"prefs"};
    testing_fx::TScopedDataHome DataHome{Home.Path()};
    TFakeUi Ui;
};
