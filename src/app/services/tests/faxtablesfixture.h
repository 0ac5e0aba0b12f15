/*
 * Gives each test a new TFaxTables on a scratch folder, with the environment variable pointing to
 * the same place. Nothing is opened here: a test calls the Open method it needs first, and AddSent
 * relies on FaxTable being open.
 */
#pragma once
// The program's four tables in a scratch data folder, with the UI fakes: the
// fixture of the tables' tests and of the rebuild window's.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/faxtables.h"
#include "platform/tables/tests/tabletestutil.h"
#include "testing/ui/fakeui.h"

class FaxTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("MORVANE_HOME", Dir.Dir.c_str(), 1);
        Tables = std::make_unique<TFaxTables>();
        Tables->Folder = Dir.Dir;
    }
    void TearDown() override
    {
        // The tables go while the variable is still set and the folder still exists.
        Tables.reset();
        ::unsetenv("MORVANE_HOME");
    }
    void AddSent(const std::string& subject, TDbfDate date, const std::string& time, bool sent = false)
    {
        TTable& t = Tables->FaxTable;
        t.Append();
        t.FieldByName("SUBJECT").SetAsString(subject);
        t.FieldByName("DATESENT").SetAsDate(date);
        t.FieldByName("TIMESENT").SetAsString(time);
        t.FieldByName("SENT").SetAsBoolean(sent);
        t.Post();
    }
    std::vector<std::string> Browse(TTable& t, const char* field)
    {
        std::vector<std::string> out;
        // Follows the active order and leaves the table at its end.
        for (t.First(); !t.Eof(); t.Next())
            out.push_back(t.FieldByName(field).AsString());
        return out;
    }
    TScratchDir Dir;
    TFakeUi Ui;
    std::unique_ptr<TFaxTables> Tables;
};
