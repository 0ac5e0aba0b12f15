#pragma once

// A table field's text as the windows show and edit it: the tables hold
// Windows-1252, the windows Unicode.

#include <QString>

#include "platform/tables/table.h"

// The field's text; a field that does not exist raises as FieldByName does.
QString FieldText(TTable& table, const char* field);
// Stores text in the field; a character Windows-1252 cannot hold becomes '?'.
void StoreText(TTable& table, const char* field, const QString& text);
