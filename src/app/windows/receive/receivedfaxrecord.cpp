/*
 * Adds one row to the received-fax table, complete or not at all: Post finishes it, and a failure
 * before that cancels it and passes the exception on.
 */
#include "app/windows/receive/receivedfaxrecord.h"

#include <algorithm>

#include "platform/files/paths.h"
#include "platform/tables/table.h"

void AppendReceivedFax(TTable& recTable, const QDateTime& at, const std::string& from, int pages,
                       const std::string& faxFile)
{
    const QDate day = at.date();
    recTable.Append();
    try {
        recTable.FieldByName("DATEREC").SetAsDate(TDbfDate{day.year(), day.month(), day.day()});
        recTable.FieldByName("TIMEREC").SetAsString(at.time().toString(QStringLiteral("hh:mm")).toStdString());
        recTable.FieldByName("FROM").SetAsString(from);
        // Kept within 0 to 99: 120 pages are listed as 99, and -1 as 0.
        recTable.FieldByName("PAGES").SetAsInteger(std::clamp(pages, 0, kMaxListedPages));
        recTable.FieldByName("FAXFILE").SetAsString(ExtractFileName(faxFile));
        recTable.Post();
    } catch (...) {
        recTable.Cancel();
        throw;
    }
}
