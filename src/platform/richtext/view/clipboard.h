// What the editor puts on the clipboard (and into a drag) and what it takes from it. A copy
// carries "text/rtf" from our own writer, so insert points and formatting survive a copy inside
// the program, besides HTML and plain text for other programs. RTF from other programs is read
// by our reader; HTML goes through the same document model, so a paste never brings in what a
// stored document could not keep.
#pragma once

#include <QTextCharFormat>

class QMimeData;
class QTextCursor;
class QTextDocument;

namespace richtext {

inline constexpr char kRtfMime[] = "text/rtf";

// The cursor's selection as "text/rtf", "text/html" and "text/plain"; null without a selection.
QMimeData* MimeFromSelection(const QTextCursor& selection);

// True when data holds something InsertMime takes.
bool CanInsertMime(const QMimeData* data);

// Inserts data at the cursor, in place of its selection, as one step to undo: RTF first, then
// HTML, then plain text in the format typing would give (plainFormat). The cursor ends after
// what was inserted. False when data held nothing to take.
bool InsertMime(QTextCursor& cursor, const QMimeData* data, const QTextCharFormat& plainFormat);

} // namespace richtext
