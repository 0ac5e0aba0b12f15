// The header line of sent pages: its parts by what the user filled in, and
// the date and time in English whatever the desktop's language.

#include "app/windows/send/sendheader.h"
#include "app/windows/send/sendfax.h"
#include "testing/ui/fakeui.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>

namespace {

const QDateTime kWhen(QDate(2026, 12, 19), QTime(9, 30));

} // namespace

TEST(SendHeader, ItsPartsFollowNameAndId)
{
    struct {
        const char* what;
        std::string name, id, header;
    } cases[] = {
        {"name and id", "Ann Lee", "555 0199", "Page $P of $N, Sent by Ann Lee, $I  on 19 Dec 2026 at 09:30am"},
        {"name only", "Ann Lee", "", "Page $P of $N, Sent by Ann Lee, on 19 Dec 2026 at 09:30am"},
        {"id only", "", "555 0199", "Page $P of $N, Sent by  $I  on 19 Dec 2026 at 09:30am"},
        {"neither", "", "", "Page $P of $N, Sent  on 19 Dec 2026 at 09:30am"},
        {"a name of two blanks", "  ", "", "Page $P of $N, Sent   , on 19 Dec 2026 at 09:30am"},
        {"blanks in both", " ", " ", "Page $P of $N, Sent  , $I  on 19 Dec 2026 at 09:30am"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeHeaderLine(c.name, c.id, kWhen), c.header) << c.what;
}

TEST(SendHeader, TwelveHourTimeAndEnglishMonthsInAnyLocale)
{
    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end. The checks between are EXPECTs, which don't return early and skip that.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct {
        // Hour 0 reads as 12am and hour 12 as 12pm; 13:07 becomes 01:07pm, with the zero kept.
        QTime time;
        const char* text;
    } times[] = {
        {QTime(0, 15), "12:15am"}, {QTime(9, 5), "09:05am"},  {QTime(11, 59), "11:59am"},
        {QTime(12, 0), "12:00pm"}, {QTime(13, 7), "01:07pm"}, {QTime(23, 59), "11:59pm"},
    };
    for (const auto& t : times)
        EXPECT_EQ(HeaderTimeText(t.time), t.text) << t.text;
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // May, October and December are abbreviated differently in German, so a locale-dependent month
    // name would fail here. The day has no leading zero.
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(HeaderDateText(QDate(2027, m, 3)), std::string("3 ") + months[m - 1] + " 2027");
    QLocale::setDefault(saved);
}

TEST(SendHeader, TheDialogBuildsItFromItsEditsAndTheClock)
{
    TFakeUi ui;
    // Fixes the time that BuildHeader picks up: 17:45 must come out as 05:45pm.
    ui.Time = QDateTime(QDate(2027, 3, 1), QTime(17, 45));
    TSendFaxForm form;
    form.sfusername->setText("Ann Lee");
    form.sfStationID->setText("555 0199");
    form.BuildHeader();
    EXPECT_EQ(form.HeaderText, "Page $P of $N, Sent by Ann Lee, $I  on 1 Mar 2027 at 05:45pm");
}
