// The RTF reader: the documents' own RTF and what other word processors write.
#pragma once

#include "platform/richtext/richformat.h"

#include <QByteArray>

class QTextDocument;

namespace richtext {

// True when the data begins like an RTF document ("{\rtf").
bool LooksLikeRtf(const QByteArray& data);

// Replaces the content of doc with the RTF document in data and sets *layout (when given) from its
// page size and margins (values the data leaves out keep the defaults). Control words we do not know
// and groups marked "\*" are skipped, so foreign RTF reads as its text with the formatting we know.
// Returns false, leaving doc untouched, when data is not RTF.
bool ReadRtf(const QByteArray& data, QTextDocument* doc, TPageLayout* layout);

} // namespace richtext
