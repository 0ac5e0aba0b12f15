/*
 * Converts a table field's Windows-1252 text to a QString and back, passing through UTF-8 both
 * ways.
 */
#include "platform/tables/qt/fieldtext.h"

#include "platform/text/cp1252.h"

QString FieldText(TTable& table, const char* field)
{
    return QString::fromStdString(Cp1252ToUtf8(table.FieldByName(field).AsString()));
}

void StoreText(TTable& table, const char* field, const QString& text)
{
    table.FieldByName(field).SetAsString(Utf8ToCp1252(text.toStdString()));
}
