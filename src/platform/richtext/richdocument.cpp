/*
 * Keeps a text document laid out on a one-pixel image that stands for a 96-dpi device, with the
 * page's text area as Qt's page size, and the page layout beside it in twips. RTF goes in through
 * ReadRtf and out through WriteRtf; page values from outside pass Sane before they stay in
 * layout_, and ApplyPageLayout must follow for the text to flow anew. Page counting and painting
 * both start from PageStarts, which puts the page size back and completes the layout first, so the
 * two agree on where pages begin.
 */
#include "platform/richtext/richdocument.h"

#include "platform/text/cp1252.h"
#include "platform/richtext/insertpoint.h"
#include "platform/richtext/rtfreader.h"
#include "platform/richtext/rtfwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace richtext;

namespace {

constexpr int kUnchanged = -1000;
constexpr int kDefaultTabTwips = 720;

// Page sizes from a file are taken only within reason; a page always keeps a text area.
TPageLayout Sane(TPageLayout l)
{
    const TPageLayout d;
    // A side outside 1 to 44 inches gets the default instead of the nearest limit: a width of 0
    // becomes 12240.
    auto side = [](int v, int fallback) { return v >= 1440 && v <= 63360 ? v : fallback; };
    l.PageWidth = side(l.PageWidth, d.PageWidth);
    l.PageHeight = side(l.PageHeight, d.PageHeight);
    for (int* m : {&l.MarginLeft, &l.MarginRight, &l.MarginTop, &l.MarginBottom})
        *m = std::clamp(*m, 0, 63360);
    // Works because the sides are already at least 1440, which keeps the halves positive. A page
    // 1440 wide with margins of 720 has no text width; min(720, 360) gives margins of 360 and a
    // text width of 720.
    if (l.TextWidth() < 720)
        l.MarginLeft = l.MarginRight = std::min(d.MarginLeft, (l.PageWidth - 720) / 2);
    if (l.TextHeight() < 720)
        l.MarginTop = l.MarginBottom = std::min(d.MarginTop, (l.PageHeight - 720) / 2);
    return l;
}

QTextCharFormat FormatAt(const QTextDocument* doc, int pos)
{
    QTextCursor c(const_cast<QTextDocument*>(doc));
    c.setPosition(pos + 1); // a cursor reports the format of the character before it
    return c.charFormat();
}

} // namespace

// The layout keeps a plain pointer to the device. layoutDevice_ is declared before doc_, so it is
// made first and destroyed last; swapping the members would leave the layout with a dangling
// pointer.
TRichDocument::TRichDocument()
    : layoutDevice_(std::make_unique<QImage>(1, 1, QImage::Format_RGB32)), doc_(std::make_unique<QTextDocument>())
{
    const int dpm = static_cast<int>(std::lround(kLayoutDpi / 0.0254));
    layoutDevice_->setDotsPerMeterX(dpm);
    layoutDevice_->setDotsPerMeterY(dpm);
    doc_->documentLayout()->setPaintDevice(layoutDevice_.get());
    doc_->setUseDesignMetrics(true);
    doc_->setDocumentMargin(0);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    font.setStyleStrategy(QFont::NoAntialias);
    doc_->setDefaultFont(font);
    RegisterInsertPoints(doc_.get());
    ResetTextOption();
    // Setting the margin is an edit of the root frame: a new document has nothing to undo.
    doc_->clearUndoRedoStacks();
    doc_->setModified(false);
    ApplyPageLayout();
}

TRichDocument::~TRichDocument() = default;

void TRichDocument::Clear()
{
    doc_->clear();
    ResetTextOption();
}

void TRichDocument::ResetTextOption()
{
    QTextOption o = doc_->defaultTextOption();
    o.setTabStopDistance(TwipsToUnits(kDefaultTabTwips));
    doc_->setDefaultTextOption(o);
}

void TRichDocument::ApplyPageLayout()
{
    // The page is the text area without margins: the default layout gives (12240 - 1440) / 15 =
    // 720 by 960 units.
    doc_->setPageSize(QSizeF(TwipsToUnits(layout_.TextWidth()), TwipsToUnits(layout_.TextHeight())));
}

void TRichDocument::EnsurePageLayout() const
{
    const QSizeF page(TwipsToUnits(layout_.TextWidth()), TwipsToUnits(layout_.TextHeight()));
    if (doc_->pageSize() != page)
        doc_->setPageSize(page);
}

void TRichDocument::LoadRtf(const QByteArray& data)
{
    // Loading is not an edit: it leaves nothing to undo and the document unmodified.
    doc_->setUndoRedoEnabled(false);
    // A document without a page size is not laid out as it changes: the text
    // is laid out once, when the page size is set again after reading.
    doc_->setPageSize(QSizeF(0, 0));
    // The reader empties the document itself; a text that is not RTF goes into an emptied one.
    ResetTextOption();
    // Read into a local so that data that is not RTF leaves the present page layout in force.
    TPageLayout layout;
    if (ReadRtf(data, doc_.get(), &layout)) {
        layout_ = Sane(layout);
    } else {
        Clear();
        QString text;
        text.reserve(data.size());
        for (char c : data)
            text.append(QChar(Cp1252ToUnicode(static_cast<uint8_t>(c))));
        // The pair goes first: replacing lone returns before it would turn each CR LF into two
        // line breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
        QTextCursor(doc_.get()).insertText(text);
    }
    ApplyPageLayout();
    doc_->setUndoRedoEnabled(true);
    doc_->setModified(false);
}

QByteArray TRichDocument::SaveRtf() const
{
    return WriteRtf(doc_.get(), layout_);
}

bool TRichDocument::LoadFromFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    LoadRtf(f.readAll());
    return true;
}

bool TRichDocument::SaveToFile(const std::string& path) const
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = SaveRtf();
    // write may only fill QFile's buffer; flush brings out a failure to store the data.
    return f.write(data) == data.size() && f.flush();
}

void TRichDocument::SetPageLayout(int width, int height, int left, int right, int top, int bottom)
{
    auto set = [](int& field, int v) {
        if (v != kUnchanged)
            field = v;
    };
    set(layout_.PageWidth, width);
    set(layout_.PageHeight, height);
    set(layout_.MarginLeft, left);
    set(layout_.MarginRight, right);
    set(layout_.MarginTop, top);
    set(layout_.MarginBottom, bottom);
    // Checked once all six values are in, since a new width may fit only together with its new
    // margins.
    layout_ = Sane(layout_);
    ApplyPageLayout();
}

TParagraphProps TRichDocument::ParagraphAt(int pos) const
{
    const QTextBlockFormat f = doc_->findBlock(pos).blockFormat();
    TParagraphProps p;
    p.LeftIndent = UnitsToTwips(f.leftMargin());
    // Turns Qt's relative indent into a position: left 720 with a text indent of -360 gives 360.
    // SetIndents does the reverse.
    p.FirstIndent = UnitsToTwips(f.leftMargin() + f.textIndent());
    p.RightIndent = UnitsToTwips(f.rightMargin());
    p.SpaceBefore = UnitsToTwips(f.topMargin());
    p.SpaceAfter = UnitsToTwips(f.bottomMargin());
    // A proportional height is a percentage, not a length, so it is reported as 0 like single
    // spacing.
    if (f.lineHeightType() == QTextBlockFormat::MinimumHeight || f.lineHeightType() == QTextBlockFormat::FixedHeight)
        p.LineHeight = UnitsToTwips(f.lineHeight());
    return p;
}

void TRichDocument::SetSpacing(QTextCursor& cursor, int before, int after, int lineHeight)
{
    QTextBlockFormat f;
    f.setTopMargin(TwipsToUnits(before));
    f.setBottomMargin(TwipsToUnits(after));
    // Zero has to be written as single spacing: the merge keeps properties that f lacks, so
    // leaving it out would keep the old height.
    if (lineHeight > 0)
        f.setLineHeight(TwipsToUnits(lineHeight), QTextBlockFormat::MinimumHeight);
    else
        f.setLineHeight(0, QTextBlockFormat::SingleHeight);
    cursor.mergeBlockFormat(f);
}

namespace {

// Calls change with a cursor in each paragraph that the cursor's selection touches, as one step
// to undo.
template <typename Change> void ForEachSelectedBlock(QTextCursor& cursor, Change change)
{
    QTextDocument* doc = cursor.document();
    // The paragraph holding the selection's end is included, even if the end is at its very start.
    // The change may alter formats only; adding or removing paragraphs would upset the walk to
    // last.
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    cursor.beginEditBlock();
    for (QTextBlock b = doc->findBlock(cursor.selectionStart()); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        change(c, b.blockFormat());
        if (b == last)
            break;
    }
    cursor.endEditBlock();
}

} // namespace

void TRichDocument::SetIndents(QTextCursor& cursor, int first, int left, int right)
{
    ForEachSelectedBlock(cursor, [&](QTextCursor& c, const QTextBlockFormat& before) {
        // Qt keeps the first line's indent relative to the left indent.
        QTextBlockFormat f = before;
        f.setLeftMargin(TwipsToUnits(left));
        f.setRightMargin(TwipsToUnits(right));
        f.setTextIndent(TwipsToUnits(first - left));
        KeepTabStops(f, before);
        c.setBlockFormat(f);
    });
}

std::vector<TTabStop> TRichDocument::TabStopsAt(int pos) const
{
    return TabStops(doc_->findBlock(pos).blockFormat());
}

void TRichDocument::SetTabStops(QTextCursor& cursor, const std::vector<TTabStop>& stops)
{
    ForEachSelectedBlock(cursor, [&](QTextCursor& c, const QTextBlockFormat& before) {
        QTextBlockFormat f = before;
        // Without the qualifier the name would find this class's own SetTabStops.
        richtext::SetTabStops(f, stops);
        c.setBlockFormat(f);
    });
}

void TRichDocument::InsertPageBreak(QTextCursor& cursor, const QTextCharFormat& format)
{
    QTextBlockFormat breakFormat;
    breakFormat.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.beginEditBlock();
    // insertBlock would otherwise delete the selected text.
    cursor.clearSelection();
    const QTextBlockFormat original = cursor.blockFormat();
    const QTextCharFormat originalChars = cursor.blockCharFormat();
    // In the middle of a paragraph the text is split first: "ab|cd" becomes "ab", an empty
    // paragraph and "cd", with the caret before "cd".
    if (cursor.positionInBlock() > 0)
        cursor.insertBlock(original, cursor.charFormat());
    // The caret is at the start of a paragraph now: an empty one goes in front of it.
    cursor.insertBlock(original, originalChars);
    QTextCursor empty(cursor.block().previous());
    empty.setBlockFormat(breakFormat);
    empty.setBlockCharFormat(format);
    cursor.endEditBlock();
}

void TRichDocument::InsertInsertPoint(QTextCursor& cursor, int tag, const QString& marker, const QString& text)
{
    richtext::InsertInsertPoint(cursor, tag, marker, text);
}

void TRichDocument::MergeInsertPoints(const TInsertPointText& text)
{
    int pos = 0;
    while ((pos = FindInsertPoint(doc_.get(), pos)) >= 0) {
        const QTextCharFormat marker = FormatAt(doc_.get(), pos);
        int len = AutoTextLength(doc_.get(), pos);
        QTextCursor c(doc_.get());
        // Selects the automatic text without the marker; with none, the selection is empty and the
        // new text goes right after the marker.
        c.setPosition(pos + 1);
        c.setPosition(pos + 1 + len, QTextCursor::KeepAnchor);
        const std::optional<QString> t = text(marker.intProperty(kInsertPointTag), c.selectedText());
        if (t) {
            QTextCharFormat format;
            // The new text looks like the first character of the old; without one it takes the
            // marker's look, stripped of what makes it an object and flagged so that the next
            // merge finds it.
            if (len > 0) {
                format = FormatAt(doc_.get(), pos + 1);
            } else {
                format = marker;
                format.setObjectType(QTextFormat::NoObject);
                for (int p : {kInsertPointTag, kInsertPointHidden, kInsertPointMarker})
                    format.clearProperty(p);
                format.setProperty(kInsertPointAutoText, true);
            }
            c.insertText(*t, format);
            len = static_cast<int>(t->size());
        }
        // Steps over the marker and its text, so an inserted text is not searched: a marker at 4
        // given 6 characters continues at 11.
        pos += 1 + len;
    }
}

void TRichDocument::SetInsertPointMarkersHidden(bool hidden)
{
    QTextCharFormat f;
    f.setProperty(kInsertPointHidden, hidden);
    QTextCursor c(doc_.get());
    c.beginEditBlock();
    // Only the hidden flag is merged in and the text keeps its length, so going on at pos + 1
    // reaches each marker, also adjoining ones.
    for (int pos = 0; (pos = FindInsertPoint(doc_.get(), pos)) >= 0; ++pos) {
        c.setPosition(pos);
        c.setPosition(pos + 1, QTextCursor::KeepAnchor);
        c.mergeCharFormat(f);
    }
    c.endEditBlock();
}

int TRichDocument::InsertPointCount() const
{
    int n = 0;
    for (int pos = 0; (pos = FindInsertPoint(doc_.get(), pos)) >= 0; ++pos)
        ++n;
    return n;
}

bool TRichDocument::IsEmpty() const
{
    return doc_->isEmpty();
}

int TRichDocument::TextLength() const
{
    return doc_->characterCount() - 1;
}

QStringList TRichDocument::ParagraphTexts() const
{
    QStringList list;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        QString text;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            if (f.objectType() == kInsertPointObject) {
                // Equal markers side by side form one fragment, with one character for each, so
                // the text is repeated by the length.
                if (!f.boolProperty(kInsertPointHidden))
                    for (int i = 0; i < frag.length(); ++i)
                        text += f.stringProperty(kInsertPointMarker);
            } else {
                text += frag.text();
            }
        }
        list.append(text);
    }
    return list;
}

std::vector<TRichDocument::PageStart> TRichDocument::PageStarts() const
{
    EnsurePageLayout();
    doc_->documentLayout()->documentSize(); // finishes the layout
    const double pageHeight = doc_->pageSize().height();
    std::vector<PageStart> starts;
    int line = 0;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* l = b.layout();
        for (int i = 0; i < l->lineCount(); ++i, ++line) {
            // Lines never cross a page boundary: a line that would is moved to the next page.
            const double y = l->position().y() + l->lineAt(i).y();
            // The 0.1 absorbs rounding in line positions: at a height of 960, a line at 959.95
            // belongs to page 1.
            const int page = static_cast<int>(std::floor((y + 0.1) / pageHeight));
            // A page without a line start gets no entry, so an entry's index can differ from its
            // page number.
            if (starts.empty() || starts.back().page < page)
                starts.push_back({page, line});
        }
    }
    return starts;
}

int TRichDocument::PageCount() const
{
    return std::max<int>(1, static_cast<int>(PageStarts().size()));
}

int TRichDocument::PaintPage(QImage& target, const QRect& area, int startLine, double dotsPerInch,
                             int zoomPercent) const
{
    const std::vector<PageStart> starts = PageStarts();
    size_t index = 0;
    while (index + 1 < starts.size() && starts[index + 1].line <= startLine)
        ++index;
    const int page = starts.empty() ? 0 : starts[index].page;
    const int next = index + 1 < starts.size() ? starts[index + 1].line : 0;

    const QRect clip = area.intersected(target.rect());
    const double scale = dotsPerInch * zoomPercent / 100.0 / kLayoutDpi;
    // The next page is reported even when nothing is drawn, so a loop over pages still advances.
    if (clip.isEmpty() || scale <= 0)
        return next;

    QImage buffer(clip.size(), QImage::Format_RGB32);
    // With the layout's resolution on the buffer, fonts keep their laid-out size and the painter's
    // scale does the enlarging.
    const int dpm = static_cast<int>(std::lround(kLayoutDpi / 0.0254));
    buffer.setDotsPerMeterX(dpm);
    buffer.setDotsPerMeterY(dpm);
    buffer.fill(Qt::white);
    {
        const QSizeF text = doc_->pageSize();
        QPainter p(&buffer);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        // An area that starts at -10 is clipped to 0; shifting by -10 keeps the text where the
        // area puts it.
        p.translate(area.left() - clip.left(), area.top() - clip.top());
        p.scale(scale, scale);
        p.translate(0, -page * text.height());
        // Only this page's lines; text may run on into the right margin, as on paper.
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(-TwipsToUnits(layout_.MarginLeft), page * text.height(), TwipsToUnits(layout_.PageWidth),
                          text.height());
        ctx.palette.setColor(QPalette::Text, Qt::black);
        p.setClipRect(ctx.clip);
        doc_->documentLayout()->draw(&p, ctx);
    }

    const bool mono = target.format() == QImage::Format_Mono || target.format() == QImage::Format_MonoLSB;
    int black = 1;
    if (mono) {
        if (target.colorCount() < 2)
            target.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // In a one-bit image the pixel value is a colour index; take the darker entry.
        black = qGray(target.color(0)) < qGray(target.color(1)) ? 0 : 1;
    }
    for (int y = 0; y < buffer.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(buffer.constScanLine(y));
        for (int x = 0; x < buffer.width(); ++x) {
            // Light pixels leave the target as it was. Coloured text turns black if dark enough:
            // the markers' pure red has grey 87.
            if (qGray(row[x]) >= 128)
                continue;
            if (mono)
                target.setPixel(clip.left() + x, clip.top() + y, black);
            else
                target.setPixelColor(clip.left() + x, clip.top() + y, Qt::black);
        }
    }
    return next;
}
