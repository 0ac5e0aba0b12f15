#pragma once
// The main window on a scratch data folder with recording UI services: a
// window whose modal dialogs and pending flows are answered by the test.

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/services/settings.h"
#include "app/windows/main/mainscreen.h"
#include "testing/ui/fakeui.h"
#include "testing/util/tempdir.h"

// Texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// TMainScreen with its modal dialogs and the flows of other windows in the
// test's hands. Without Q_OBJECT, so its class name stays "TMainScreen".
class TTestMainScreen : public TMainScreen {
public:
    using TMainScreen::TMainScreen;

    // Every dialog shown, by class name; Answer (when set) plays the user.
    std::vector<std::string> Shown;
    std::function<int(QDialog&)> Answer;
    int ShowModal(QDialog& dialog) override
    {
        Shown.push_back(dialog.metaObject()->className());
        return Answer ? Answer(dialog) : int(QDialog::Rejected);
    }

    // CloneMode as each New found it.
    std::vector<bool> NewCalls;
    void NewbuttonClick() override
    {
        NewCalls.push_back(CloneMode);
        TMainScreen::NewbuttonClick();
    }

    // The flows of other windows: recorded, and run as they are today unless
    // the test takes them over.
    int PreferencesCalls = 0;
    int ReceiveCalls = 0;
    bool TakeOverFlows = false;
    void mnuPreferencesClick() override
    {
        ++PreferencesCalls;
        if (!TakeOverFlows)
            TMainScreen::mnuPreferencesClick();
    }
    void ReceiveButtonClick() override
    {
        ++ReceiveCalls;
        if (!TakeOverFlows)
            TMainScreen::ReceiveButtonClick();
    }
};

class MainScreenTest : public ::testing::Test {
protected:
    void SetUp() override { AppSettings = TAppSettings(); }

    void TearDown() override
    {
        Window.reset();
        AppSettings = TAppSettings();
    }

    std::string HomePath(const std::string& name) const { return Home.File(name); }

    void WriteFile(const std::string& name, const std::string& content)
    {
        std::ofstream out(HomePath(name), std::ios::binary);
        out << content;
    }

    // A settings file that is not a first run (a port was chosen).
    void KnownPort(const std::string& extra = {}) { WriteFile("MRV.INI", "[Modem]\nComPort=0\n" + extra); }

    TTestMainScreen& Open()
    {
        Window = std::make_unique<TTestMainScreen>();
        return *Window;
    }

    testing_fx::TTempDir Home{"mainwin"};
    testing_fx::TScopedDataHome DataHome{Home.Path()};
    TFakeUi Ui;
    std::unique_ptr<TTestMainScreen> Window;
};
