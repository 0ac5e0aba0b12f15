/*
 * Inserts, finds, measures and draws the placeholders that a merge fills in. A placeholder is kept
 * as character formats in the document: one object replacement character that carries the tag, the
 * hidden flag and the marker text, then the characters flagged as automatic text. The search
 * functions read those formats back, so there is no separate list to keep in step with edits.
 */
#include "platform/richtext/insertpoint.h"

#include "platform/richtext/richformat.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace richtext {

namespace {

QFont MarkerFont(QTextDocument* doc, const QTextFormat& format)
{
    QFont font = format.toCharFormat().font();
    // Metrics and drawing both take the font at the layout device's resolution, so the drawn
    // marker fills the width measured for it.
    if (QPaintDevice* dev = doc->documentLayout()->paintDevice())
        font = QFont(font, dev);
    return font;
}

} // namespace

QSizeF TInsertPointHandler::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    if (format.boolProperty(kInsertPointHidden))
        return {0, 0};
    const QFontMetricsF fm(MarkerFont(doc, format));
    // The object stands on the baseline: its height is the font's ascent.
    return {fm.horizontalAdvance(format.stringProperty(kInsertPointMarker)), fm.ascent()};
}

void TInsertPointHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                                     const QTextFormat& format)
{
    if (format.boolProperty(kInsertPointHidden))
        return;
    painter->save();
    painter->setFont(MarkerFont(doc, format));
    painter->setPen(Qt::red);
    painter->drawText(QPointF(rect.left(), rect.bottom()), format.stringProperty(kInsertPointMarker));
    painter->restore();
}

void RegisterInsertPoints(QTextDocument* doc)
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    if (layout->handlerForObject(kInsertPointObject))
        return;
    // The layout is the handler's parent and deletes it with itself.
    layout->registerHandler(kInsertPointObject, new TInsertPointHandler(layout));
}

void InsertInsertPoint(QTextCursor& cursor, int tag, const QString& marker, const QString& text)
{
    QTextCharFormat base = cursor.charFormat();
    // At the end of another automatic text the cursor's format carries its flag; left in, it would
    // make AutoTextLength count the new marker as part of that text.
    base.clearProperty(kInsertPointAutoText);
    base.setObjectType(QTextFormat::NoObject);
    QTextCharFormat m = base;
    m.setObjectType(kInsertPointObject);
    m.setProperty(kInsertPointTag, tag);
    m.setProperty(kInsertPointHidden, false);
    m.setProperty(kInsertPointMarker, marker);
    QTextCharFormat a = base;
    a.setProperty(kInsertPointAutoText, true);
    cursor.beginEditBlock();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), m);
    cursor.insertText(text, a);
    cursor.setCharFormat(base);
    cursor.endEditBlock();
}

int FindInsertPoint(const QTextDocument* doc, int from)
{
    for (QTextBlock b = doc->findBlock(std::max(0, from)); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.charFormat().objectType() != kInsertPointObject)
                continue;
            const int end = frag.position() + frag.length();
            // Neighbouring markers with equal formats share one fragment: for a fragment at 5 to 7
            // and from 6 the answer is 6.
            if (end > from)
                return std::max(frag.position(), from);
        }
    }
    return -1;
}

int AutoTextLength(const QTextDocument* doc, int pos)
{
    int n = 0;
    QTextCursor c(const_cast<QTextDocument*>(doc));
    const int last = doc->characterCount() - 1;
    for (int p = pos + 1; p < last; ++p) {
        c.setPosition(p + 1); // the format of the character before the cursor
        // The separator needs its own test, because at the start of a non-empty paragraph the
        // cursor reports the character after it instead.
        if (!c.charFormat().boolProperty(kInsertPointAutoText) || doc->characterAt(p) == QChar::ParagraphSeparator)
            break;
        ++n;
    }
    return n;
}

} // namespace richtext
