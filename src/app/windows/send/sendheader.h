#pragma once

// The header line drawn at the top of every sent page.  The engine replaces
// "$P", "$N" and "$I" on each page by the page number, the page count and our
// station identifier; the user's name and the date and time of sending are
// written in as plain text.  Dates use English month names whatever the
// desktop's language: the line is drawn in the fax font, which has ASCII only.

#include <string>

#include <QDateTime>

// "d mmm yyyy": "19 Dec 2026".
std::string HeaderDateText(const QDate& date);
// "hh:mmam/pm", the 12-hour clock: "09:30am", "12:05pm", "12:15am".
std::string HeaderTimeText(const QTime& time);

// "Page $P of $N, Sent " ["by "] [name ","] [" $I "] " on " date " at " time;
// "by " when name and id together hold more than blanks.  name and id are
// Windows-1252.
std::string MakeHeaderLine(const std::string& name, const std::string& id, const QDateTime& when);
