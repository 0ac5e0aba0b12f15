#pragma once

// What the send tests share: a data folder of their own (MORVANE_HOME), the
// UI fakes, the settings put back afterwards, the sent-fax table with one fax
// in it, a host as the main window lends it, and the record read back with
// python3-dbf.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "app/services/faxtables.h"
#include "app/services/settings.h"
#include "app/windows/send/sendflow.h"
#include "platform/tables/tests/tabletestutil.h"
#include "testing/ui/fakeui.h"
#include "testing/util/tempdir.h"

namespace sendtest {

// The fields of one record as python3-dbf reads them: text as text, dates
// as YYYYMMDD, logicals T or F.
inline std::map<std::string, std::string> ParseDump(const std::string& dump, int record)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(dump);
    std::string line;
    int current = 0;
    while (std::getline(in, line)) {
        if (line.rfind("record ", 0) == 0) {
            current = std::atoi(line.c_str() + 7);
            continue;
        }
        if (current != record || line.size() < 2 || line[0] != ' ')
            continue;
        const size_t eq = line.find('=');
        const std::string name = line.substr(1, eq - 1), value = line.substr(eq + 1);
        if (name == "SUBJECT" || name == "RECIPIENT" || name == "PHONE" || name == "LASTRESULT" || name == "TIMESENT") {
            std::string text;
            for (size_t i = 0; i + 1 < value.size(); i += 2)
                text.push_back(static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16)));
            fields[name] = text;
        } else if (name != "RTFCOVER" && name != "RTFDOC") {
            fields[name] = value;
        }
    }
    return fields;
}

// Runs Qt's events until done() or timeoutMs have passed; true when done().
// A timer wakes the loop every few milliseconds, so that done() is looked at
// without spinning.
template <class F> bool RunEventsUntil(F done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class TSendFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::make_unique<testing_fx::TScopedDataHome>(dir_.Path());
        savedSettings_ = AppSettings;
        AppSettings = TAppSettings{};
        tables = std::make_unique<TFaxTables>();
        tables->Folder = dir_.Path();
        ASSERT_TRUE(tables->OpenFaxDBF());
        host.FaxTable = &tables->FaxTable;
        host.BuiltFaxPages = [this] { return builtPages; };
        host.SetStatus = [this](const QString& text) { statusTexts << text; };
        host.EnableButtonBar = [this](bool on) { barStates.push_back(on); };
        host.SetButtons = [this] { ++setButtonsCalls; };
    }
    void TearDown() override
    {
        tables.reset();
        AppSettings = savedSettings_;
        home_.reset();
    }

    std::string Path(const std::string& name) const { return dir_.File(name); }
    const std::string& Home() const { return dir_.Path(); }

    void AddFax(const std::string& recipient, const std::string& subject, const std::string& phone)
    {
        TTable& t = tables->FaxTable;
        t.Append();
        t.FieldByName("RECIPIENT").SetAsString(recipient);
        t.FieldByName("SUBJECT").SetAsString(subject);
        t.FieldByName("PHONE").SetAsString(phone);
        t.Post();
        t.First();
    }

    // The files a send may leave behind in the data folder.
    std::set<std::string> TemporaryFiles() const
    {
        std::set<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("MRV_", 0) == 0 || n.rfind("MRVAX", 0) == 0 || n == "MRV1.FXI" || n == "_TMP.BMP" ||
                n == "Eraseme.rtf")
                left.insert(n);
        }
        return left;
    }

    // Record 1 of "MRV.DBF" as python3-dbf reads it (the table is closed for it).
    std::map<std::string, std::string> RecordByPeer()
    {
        tables->FaxTable.Close();
        const std::string dump = RunPeer("dump", Path("MRV.DBF"));
        EXPECT_TRUE(tables->OpenFaxDBF());
        return ParseDump(dump, 1);
    }

    TFakeUi ui;
    std::unique_ptr<TFaxTables> tables;
    TSendHost host;
    int builtPages = 0;
    QStringList statusTexts;
    std::vector<bool> barStates;
    int setButtonsCalls = 0;

private:
    testing_fx::TTempDir dir_{"send"};
    std::unique_ptr<testing_fx::TScopedDataHome> home_;
    TAppSettings savedSettings_;
};

} // namespace sendtest
