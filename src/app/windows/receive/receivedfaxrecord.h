#pragma once

// The record of a received fax in the received-fax table.

#include <string>

#include <QDateTime>

class TTable;

// The most pages the PAGES field (two digits) can show; a longer fax keeps
// all its pages in its file.
inline constexpr int kMaxListedPages = 99;

// Appends the record of a fax received into faxFile: DATEREC and TIMEREC
// ("hh:nn") from at, FROM as the sender gave it, PAGES, and FAXFILE the bare
// file name.  When the table refuses it the unfinished record is dropped, so
// nothing half-made is listed, and the table's exception reaches the caller.
void AppendReceivedFax(TTable& recTable, const QDateTime& at, const std::string& from, int pages,
                       const std::string& faxFile);
