// Insert points: placeholders made of a marker (an inline object) and an automatic text (a tagged
// run of characters) that a merge replaces.
#pragma once

#include <QObject>
#include <QString>
#include <QTextObjectInterface>

class QTextCursor;
class QTextDocument;

namespace richtext {

// Draws and measures the marker objects. A hidden marker takes no room and draws nothing.
class TInsertPointHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit TInsertPointHandler(QObject* parent = nullptr) : QObject(parent) {}
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};

// Registers the marker handler with the document's layout (once per layout).
void RegisterInsertPoints(QTextDocument* doc);

// Inserts at the cursor a marker with the given tag and marker text, followed by the automatic
// text, both in the cursor's character format.
void InsertInsertPoint(QTextCursor& cursor, int tag, const QString& marker, const QString& text);

// The position of the first marker at or after position from, or -1.
int FindInsertPoint(const QTextDocument* doc, int from);

// The number of characters of automatic text that follow the marker at position pos.
int AutoTextLength(const QTextDocument* doc, int pos);

} // namespace richtext
