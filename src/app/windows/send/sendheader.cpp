/*
 * Builds the header text for a sent fax: the line builder joins the user's name, the page and
 * identifier tokens, and the date and time from the two formatters above it.
 */
#include "app/windows/send/sendheader.h"

#include "app/services/settings.h"

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string TwoDigits(int n)
{
    return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
}

} // namespace

std::string HeaderDateText(const QDate& date)
{
    // month() counts from 1, so December (12) takes entry 11; the date must be valid.
    return std::to_string(date.day()) + " " + kMonths[date.month() - 1] + " " + std::to_string(date.year());
}

std::string HeaderTimeText(const QTime& time)
{
    const int h = time.hour() % 12;
    return TwoDigits(h == 0 ? 12 : h) + ":" + TwoDigits(time.minute()) + (time.hour() < 12 ? "am" : "pm");
}

std::string MakeHeaderLine(const std::string& name, const std::string& id, const QDateTime& when)
{
    std::string header = "Page $P of $N, Sent ";
    if (!StripBlanks(name + id).empty())
        header += "by ";
    if (!name.empty())
        header += name + ",";
    // Here id just decides whether the token is written; the two blanks before "on" come from both
    // pieces.
    if (!id.empty())
        header += " $I ";
    header += " on " + HeaderDateText(when.date()) + " at " + HeaderTimeText(when.time());
    return header;
}
