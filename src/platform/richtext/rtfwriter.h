// The RTF writer: the form the documents are stored in (memo fields, "Eraseme.rtf").
#pragma once

#include "platform/richtext/richformat.h"

#include <QByteArray>

class QTextDocument;

namespace richtext {

// The whole document as RTF in code page 1252: font and colour tables, page size and margins,
// one \pard paragraph per block and one {\plain ...} group per run of characters. An insert point
// is written as the marker's run with \inspnt<tag> (and \v when hidden) and its automatic text's
// run with \inaut.
QByteArray WriteRtf(const QTextDocument* doc, const TPageLayout& layout);

} // namespace richtext
