#include "platform/richtext/view/clipboard.h"

#include "platform/richtext/rtfreader.h"
#include "platform/richtext/rtfwriter.h"

#include <QMimeData>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace richtext {

namespace {

// The names other programs give RTF on the clipboard.
const QStringList& RtfMimeNames()
{
    static const QStringList names = {QString::fromLatin1(kRtfMime), QStringLiteral("text/richtext"),
                                      QStringLiteral("application/rtf"), QStringLiteral("application/x-rtf")};
    return names;
}

void PrepareLike(QTextDocument& doc, const QTextDocument* like)
{
    doc.setDefaultFont(like->defaultFont());
    doc.setDefaultTextOption(like->defaultTextOption());
    doc.setUndoRedoEnabled(false);
}

// Copies the characters of [from, to) of source, paragraph formats included, into the empty
// document out. A selection that takes a paragraph mark ends with the (empty) paragraph after it.
void CopyRange(const QTextDocument* source, int from, int to, QTextDocument& out)
{
    QTextCursor w(&out);
    bool first = true;
    for (QTextBlock b = source->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (first) {
            w.setBlockFormat(b.blockFormat());
            w.setBlockCharFormat(b.charFormat());
            first = false;
        } else {
            w.insertBlock(b.blockFormat(), b.charFormat());
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int s = std::max(from, frag.position());
            const int e = std::min(to, frag.position() + frag.length());
            if (s < e)
                w.insertText(frag.text().mid(s - frag.position(), e - s), frag.charFormat());
        }
    }
}

// Inserts the paragraphs of doc at the cursor: the first one's text joins the paragraph at the
// cursor, each further one starts a paragraph of its own format. A paste of several paragraphs
// at the start of a paragraph gives that paragraph the first one's format as well.
void InsertDocument(QTextCursor& cursor, const QTextDocument& doc)
{
    const bool atStart = cursor.atBlockStart();
    bool first = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (first) {
            if (atStart && doc.blockCount() > 1)
                cursor.setBlockFormat(b.blockFormat());
            if (cursor.block().length() == 1)
                cursor.setBlockCharFormat(b.charFormat());
            first = false;
        } else {
            cursor.insertBlock(b.blockFormat(), b.charFormat());
        }
        for (auto it = b.begin(); !it.atEnd(); ++it)
            cursor.insertText(it.fragment().text(), it.fragment().charFormat());
    }
}

bool InsertRtf(QTextCursor& cursor, const QByteArray& rtf)
{
    QTextDocument doc;
    PrepareLike(doc, cursor.document());
    if (!ReadRtf(rtf, &doc, nullptr))
        return false;
    InsertDocument(cursor, doc);
    return true;
}

} // namespace

QMimeData* MimeFromSelection(const QTextCursor& selection)
{
    if (!selection.hasSelection())
        return nullptr;
    const QTextDocument* source = selection.document();
    QTextDocument copy;
    PrepareLike(copy, source);
    CopyRange(source, selection.selectionStart(), selection.selectionEnd(), copy);

    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kRtfMime), WriteRtf(&copy, TPageLayout()));
    data->setHtml(copy.toHtml());
    QString text = selection.selectedText();
    text.remove(QChar::ObjectReplacementCharacter); // markers are no text
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    data->setText(text);
    return data;
}

bool CanInsertMime(const QMimeData* data)
{
    if (!data)
        return false;
    for (const QString& name : RtfMimeNames())
        if (data->hasFormat(name))
            return true;
    return data->hasHtml() || data->hasText();
}

bool InsertMime(QTextCursor& cursor, const QMimeData* data, const QTextCharFormat& plainFormat)
{
    if (!CanInsertMime(data))
        return false;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    bool done = false;
    for (const QString& name : RtfMimeNames()) {
        if (data->hasFormat(name) && InsertRtf(cursor, data->data(name))) {
            done = true;
            break;
        }
    }
    if (!done && data->hasHtml()) {
        // Through our own RTF: fonts, sizes, colours and paragraphs stay, tables become
        // paragraphs and pictures are left out, as in a stored document.
        QTextDocument html;
        PrepareLike(html, cursor.document());
        html.setHtml(data->html());
        done = InsertRtf(cursor, WriteRtf(&html, TPageLayout()));
    }
    if (!done && data->hasText()) {
        QString text = data->text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        text.remove(QChar::ObjectReplacementCharacter);
        cursor.insertText(text, plainFormat);
        done = true;
    }
    cursor.endEditBlock();
    return done;
}

} // namespace richtext
