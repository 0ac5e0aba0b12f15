// A cover sheet as a user would make one: a large heading, aligned "To:" / "Fax:" columns on tab
// stops, placeholders, body text in two sizes and a second page.
#pragma once

#include "platform/richtext/richdocument.h"

#include <QTextCursor>

namespace richtext::test {

inline QTextCharFormat SampleChars(double size, bool bold = false, const QString& family = "Arial")
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(size);
    if (bold)
        f.setFontWeight(QFont::Bold);
    return f;
}

// Expects an empty document, since the cursor starts at position 0. The tests find paragraphs by
// number: block 0 is the heading, 5 the body text, 6 the small print. A paragraph added or removed
// before these shifts the numbers the tests rely on.
inline void MakeSampleCover(TRichDocument& doc)
{
    QTextCursor c(doc.Document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    // A block's own character format is separate from that of the text in it, so the 28 points are
    // given to both.
    c.setBlockCharFormat(SampleChars(28, true));
    c.insertText("FAX", SampleChars(28, true));
    QTextBlockFormat columns;
    // Stops are in twips, 1440 to the inch: the first tab goes to 1 inch, and the second makes its
    // text end at 7.5 inches.
    SetTabStops(columns, {{1440, TTabKind::tkLeft}, {10800, TTabKind::tkRight}});
    c.insertBlock(columns, SampleChars(12));
    c.insertBlock(columns, SampleChars(12));
    c.insertText("To:", SampleChars(12, true));
    c.insertText("\t", SampleChars(12));
    c.setCharFormat(SampleChars(12));
    TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
    c.insertText("\tPages: 2", SampleChars(12));
    c.insertBlock(columns, SampleChars(12));
    c.insertText("Fax:", SampleChars(12, true));
    c.insertText("\t", SampleChars(12));
    TRichDocument::InsertInsertPoint(c, 2, "*", "[FAX#]");
    c.insertText("\tDate: ", SampleChars(12));
    TRichDocument::InsertInsertPoint(c, 4, "*", "[DATE]");
    // A fresh block format drops the tab stops; insertBlock without one would carry them into the
    // body text.
    c.insertBlock(QTextBlockFormat(), SampleChars(10));
    c.insertBlock(QTextBlockFormat(), SampleChars(10));
    c.insertText("Please find the quarterly figures attached. The totals on page two replace the ones "
                 "sent last week; call me if anything is unclear.",
                 SampleChars(10));
    c.insertBlock(QTextBlockFormat(), SampleChars(10));
    c.insertText("Small print in eight points, ", SampleChars(8));
    c.insertText("and a word in Times.", SampleChars(14, false, "Times New Roman"));
    TRichDocument::InsertPageBreak(c, SampleChars(10));
    c.insertText("Page two starts here.", SampleChars(16, true));
}

} // namespace richtext::test
