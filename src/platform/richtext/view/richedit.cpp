/*
 * A rich text editor widget that shows its document as page sheets or as one wrapped sheet.
 * Commands edit through a copy of cursor_ and hand it to SetCursor, which repaints and sends the
 * signals by way of CursorMoved. Changes to the text merely set geometryDirty_; EnsureGeometry
 * later sizes the document, fills geometry_ and sets the scroll bars, so code that converts
 * between viewport pixels and layout units calls it first. Painting draws the document again for
 * each visible sheet, clipped to that page. Text being composed by an input method lives in the
 * paragraph's layout, not in the document, until it is committed.
 */
#include "platform/richtext/view/richedit.h"

#include "platform/richtext/view/clipboard.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace richtext;

namespace {

// SetWordWrap and EnsureGeometry pass this for all six page measurements, to have the page size
// set on the document again without giving new ones.
constexpr int kUnchanged = -1000;
// The grey desk the sheets lie on, and their shadow.
const QColor kDeskColour(0x8c, 0x8c, 0x8c);
const QColor kShadowColour(0x50, 0x50, 0x50);
const QColor kSheetEdgeColour(0x40, 0x40, 0x40);
const QColor kPageBreakColour(0x80, 0x80, 0x80);
constexpr int kShadowOffset = 3;
// Room kept between the caret and the edge of the window when it is scrolled into view.
constexpr int kVisibleMargin = 8;
// How often the view scrolls on while the mouse is held beyond its edge, and the most it scrolls.
constexpr int kAutoScrollMs = 50;
constexpr int kAutoScrollStep = 40;
constexpr int kScrollLineStep = 20;

// The texts of the context menu and the page-break mark.
constexpr char kUndoText[] = "&Undo";
constexpr char kRedoText[] = "&Redo";
constexpr char kCutText[] = "Cu&t";
constexpr char kCopyText[] = "&Copy";
constexpr char kPasteText[] = "&Paste";
constexpr char kDeleteText[] = "&Delete";
constexpr char kSelectAllText[] = "Select &All";
constexpr char kPageBreakText[] = "Page break";

bool IsMarker(const QTextCharFormat& f)
{
    return f.objectType() == kInsertPointObject;
}

// The format of the character at pos (the paragraph's mark at the end of a paragraph).
QTextCharFormat FormatOfCharacter(QTextDocument* doc, int pos)
{
    QTextCursor c(doc);
    // The last valid position is one less than the character count, because the count includes the
    // final paragraph mark. The lower bound matters too: InsertInsertPoint may ask for the
    // character before position 0.
    c.setPosition(std::clamp(pos, 0, doc->characterCount() - 1));
    if (c.atBlockEnd())
        return c.block().charFormat();
    // QTextCursor reports the format of the character before it, so the cursor has to step over
    // the wanted character first.
    c.movePosition(QTextCursor::NextCharacter);
    return c.charFormat();
}

// A character format that plain text may carry: no marker object, no insert-point properties.
QTextCharFormat AsText(QTextCharFormat f)
{
    if (IsMarker(f)) {
        f.setObjectType(QTextFormat::NoObject);
        for (int p : {kInsertPointTag, kInsertPointHidden, kInsertPointMarker})
            f.clearProperty(p);
    }
    return f;
}

// Also drops the automatic-text property, for text that must not be counted as part of an insert
// point's contents. AsText alone keeps that property, which TypingFormat needs inside automatic
// text.
QTextCharFormat WithoutAutoText(QTextCharFormat f)
{
    f = AsText(f);
    f.clearProperty(kInsertPointAutoText);
    return f;
}

// One row of the table that turns a standard key into a cursor movement. HandleMove takes the
// first row that matches, and IsEditingKey reads the same table, so a new row works in both. Page
// up and down are not here, because QTextCursor has no movement that depends on the height of the
// window.
struct TMove {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation op;
    QTextCursor::MoveMode mode;
};

const TMove kMoves[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::NextCharacter, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::PreviousCharacter, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::NextWord, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::NextCharacter, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, QTextCursor::KeepAnchor},
    {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
};

// Ctrl with L, E, R or J aligns the paragraph, as word processors have it.
Qt::Alignment AlignmentKey(QKeyEvent* e)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+L is left for others. The empty alignment
    // returned otherwise counts as false, which is how IsEditingKey and keyPressEvent test the
    // result.
    if (e->modifiers() != Qt::ControlModifier)
        return {};
    switch (e->key()) {
    case Qt::Key_L: return Qt::AlignLeft;
    case Qt::Key_E: return Qt::AlignHCenter;
    case Qt::Key_R: return Qt::AlignRight;
    case Qt::Key_J: return Qt::AlignJustify;
    default: return {};
    }
}

// Text typed as text: Alt with a letter is the window's mnemonic, Ctrl with one a command.
bool IsTypedText(QKeyEvent* e)
{
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Keys the editor takes before any shortcut of its window does.
bool IsEditingKey(QKeyEvent* e)
{
    // Belongs together with the branches of keyPressEvent: a command added there needs an entry
    // here as well, or a window shortcut on the same key takes it before the editor sees a key
    // press.
    static const QKeySequence::StandardKey kKeys[] = {
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Cut,
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::SelectAll,
        QKeySequence::Bold,
        QKeySequence::Italic,
        QKeySequence::Underline,
        QKeySequence::Delete,
        QKeySequence::Backspace,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage,
        QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage,
        QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator,
    };
    for (QKeySequence::StandardKey k : kKeys)
        if (e->matches(k))
            return true;
    for (const TMove& m : kMoves)
        if (e->matches(m.key))
            return true;
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_Y)
        return true;
    return AlignmentKey(e) || IsTypedText(e);
}

} // namespace

// cursor_ and walk_ are built from the document inside doc_. Members are initialised in the order
// of their declaration, so doc_ has to be declared before both of them.
TRichEdit::TRichEdit(QWidget* parent) : QAbstractScrollArea(parent), cursor_(doc_.Document()), walk_(doc_.Document())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    // paintEvent fills the exposed area itself, so a background filled beforehand would be painted
    // twice.
    viewport()->setAutoFillBackground(false);
    // The scroll bar stays: with wrap on, one that came and went would change the width lines
    // are broken at, and with it whether it is needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setSingleStep(kScrollLineStep);
    verticalScrollBar()->setSingleStep(kScrollLineStep);

    QTextDocument* d = doc_.Document();
    // On the screen text is smoothed; a page drawn for the fax is black and white whatever the
    // font says, since its painter draws without antialiasing.
    QFont font = d->defaultFont();
    font.setStyleStrategy(QFont::PreferAntialias);
    d->setDefaultFont(font);
    // The geometry is marked out of date before Changed goes out, so a listener that asks for a
    // page count or a position gets one computed from the new text.
    connect(d, &QTextDocument::contentsChanged, this, [this] {
        OnContentsChanged();
        emit Changed();
    });
    // The layout may announce a new size while EnsureGeometry is still running. Setting a flag
    // here, rather than recomputing at once, avoids calling back into it and lets several changes
    // share one computation.
    connect(d->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        geometryDirty_ = true;
        viewport()->update();
    });
    connect(d->documentLayout(), &QAbstractTextDocumentLayout::update, viewport(), [this] { viewport()->update(); });
    connect(d, &QTextDocument::undoAvailable, this, &TRichEdit::UndoAvailable);
    connect(d, &QTextDocument::redoAvailable, this, &TRichEdit::RedoAvailable);
}

TRichEdit::~TRichEdit() = default;

// ---- view ----

double TRichEdit::Scale() const
{
    // Pixels per layout unit. Where the screen's logical resolution equals kLayoutDpi, a zoom of
    // 150 gives 1.5; a screen of twice that resolution gives 3.
    return zoom_ / 100.0 * logicalDpiX() / kLayoutDpi;
}

void TRichEdit::SetZooming(int percent)
{
    // Clamping comes before the comparison, so asking for more than the largest zoom when it is
    // already set changes nothing and sends no signal.
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    if (percent == zoom_)
        return;
    zoom_ = percent;
    geometryDirty_ = true;
    // The scroll bars need their new ranges before the caret is scrolled into view; with the old
    // ranges the wanted value could be cut off.
    EnsureGeometry();
    EnsureCaretVisible();
    viewport()->update();
    emit ZoomingChanged(zoom_);
}

void TRichEdit::SetWordWrap(bool on)
{
    if (on == wordWrap_)
        return;
    wordWrap_ = on;
    // Word wrap leaves the document with a text width and no page height. Setting the page layout
    // again gives it pages once more; the opposite change is made by ApplyWrapWidth when the
    // geometry is next computed.
    if (!on)
        doc_.SetPageLayout(kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged);
    geometryDirty_ = true;
    EnsureGeometry();
    EnsureCaretVisible();
    viewport()->update();
}

void TRichEdit::SetPageLayout(int width, int height, int left, int right, int top, int bottom)
{
    doc_.SetPageLayout(width, height, left, right, top, bottom);
    geometryDirty_ = true;
    viewport()->update();
}

// Marks the whole text as changed so that the layout breaks every line again, although no
// character is different.
void TRichEdit::Reformat()
{
    QTextDocument* d = Document();
    d->markContentsDirty(0, d->characterCount());
    geometryDirty_ = true;
    EnsureGeometry();
    viewport()->update();
}

void TRichEdit::Repaint()
{
    viewport()->update();
}

// A fresh cursor stands at position 0. The view is not asked to follow it, since both scroll bars
// are put to their start here anyway.
void TRichEdit::CaretToStart()
{
    SetCursor(QTextCursor(Document()), false);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void TRichEdit::Clear()
{
    // The composing text goes first, while cursor_ still stands in the paragraph that shows it.
    // The word walk is restarted as well, because its cursors refer to text that is gone.
    ClearPreedit();
    doc_.Clear();
    walk_.Restart();
    walkWord_ = QTextCursor();
    SetCursor(QTextCursor(Document()));
}

// The room for text in layout units. A viewport 824 pixels wide at scale 2 gives (824 - 24) / 2 =
// 400. The lower bound of 1 keeps the width positive when the window is narrower than its padding.
double TRichEdit::WrapWidthUnits() const
{
    return std::max(1.0, (viewport()->width() - 2 * kWrapPadding) / Scale());
}

void TRichEdit::ApplyWrapWidth()
{
    // setTextWidth makes Qt lay the document out again, so it is called only for a real
    // difference. It also leaves the page height at -1, which is why a height of 0 or more shows
    // that pages are still set.
    QTextDocument* d = Document();
    const double w = WrapWidthUnits();
    // Without a page height the layout makes no pages: lines run on below each other.
    if (std::abs(d->pageSize().width() - w) > 0.01 || d->pageSize().height() >= 0)
        d->setTextWidth(w);
}

void TRichEdit::OnContentsChanged()
{
    geometryDirty_ = true;
    viewport()->update();
}

// Brings document, geometry_ and scroll bars into step, in that order: the document needs its
// width or page size before its height or page count can be asked for, and the scroll ranges come
// from the finished geometry. Returns at once when nothing has changed, so it is cheap to call
// before every conversion.
void TRichEdit::EnsureGeometry()
{
    if (!geometryDirty_)
        return;
    QTextDocument* d = Document();
    const TPageLayout& layout = doc_.PageLayout();
    if (wordWrap_) {
        ApplyWrapWidth();
    } else {
        const QSizeF page(TwipsToUnits(layout.TextWidth()), TwipsToUnits(layout.TextHeight()));
        if (d->pageSize() != page)
            doc_.SetPageLayout(kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged);
    }
    const double height = d->documentLayout()->documentSize().height();
    if (wordWrap_) {
        // The sheet fills the window even when the text is short. For a viewport 624 high at scale
        // 2 this is 300 units, and SetSheet turns that back into 300 * 2 + 24 = 624 pixels, so
        // there is nothing to scroll.
        const double least = (viewport()->height() - 2 * kWrapPadding) / Scale();
        geometry_.SetSheet(viewport()->width(), std::max(height, least), Scale());
    } else {
        geometry_.SetPages(layout, Scale(), doc_.PageCount());
    }
    // Cleared after the document was resized, because the layout's size signal sets the flag again
    // during that work. It is cleared before the scroll bars change, since showing or hiding the
    // horizontal one can resize the viewport and lead back into this method.
    geometryDirty_ = false;
    UpdateScrollBars();
}

void TRichEdit::UpdateScrollBars()
{
    const QSizeF content = geometry_.ContentSize();
    const QSize vp = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // Rounded up so that a last fraction of a pixel can be reached: content 1000.2 wide in a
    // viewport of 600 gives a range of 0 to 401. Content that fits gives 0 to 0.
    h->setRange(0, std::max(0, static_cast<int>(std::ceil(content.width())) - vp.width()));
    h->setPageStep(vp.width());
    v->setRange(0, std::max(0, static_cast<int>(std::ceil(content.height())) - vp.height()));
    v->setPageStep(vp.height());
}

// What has to be added to content pixels to get viewport pixels. Content narrower than the window
// is centred, and rounding down keeps it on a whole pixel: 601 in 800 starts at 99. Otherwise the
// scroll bar decides; vertically it always does, so short content stays at the top.
QPointF TRichEdit::ContentOffset() const
{
    const double contentWidth = geometry_.ContentSize().width();
    const double x = contentWidth < viewport()->width() ? std::floor((viewport()->width() - contentWidth) / 2)
                                                        : -horizontalScrollBar()->value();
    return QPointF(x, -verticalScrollBar()->value());
}

void TRichEdit::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    geometryDirty_ = true;
    EnsureGeometry();
}

void TRichEdit::scrollContentsBy(int, int)
{
    // No pixels are shifted on the screen. The next paint reads the scroll bars through
    // ContentOffset and draws everything at its new place.
    viewport()->update();
}

QSize TRichEdit::sizeHint() const
{
    return QSize(640, 480);
}

int TRichEdit::PageCount()
{
    EnsureGeometry();
    return geometry_.PageCount();
}

QRectF TRichEdit::SheetRect(int page)
{
    EnsureGeometry();
    return geometry_.SheetRect(page).translated(ContentOffset());
}

QPointF TRichEdit::DocumentToViewport(QPointF doc)
{
    EnsureGeometry();
    return geometry_.DocumentToContent(doc) + ContentOffset();
}

QPointF TRichEdit::ViewportToDocument(QPointF p)
{
    EnsureGeometry();
    return geometry_.ContentToDocument(p - ContentOffset());
}

// Finds the document position for a point in viewport pixels: first the paragraph by its top edge,
// then the line in it, then the character in the line. Points outside the text are pulled to the
// nearest page by ViewportToDocument, so some position comes back in any case.
int TRichEdit::HitTest(QPointF viewportPoint)
{
    const QPointF p = ViewportToDocument(viewportPoint);
    QTextDocument* d = Document();
    // Called for its effect. Qt's own layout works lazily and finishes the whole text before it
    // can tell the size, so the line positions read below are up to date.
    d->documentLayout()->documentSize();
    // The last paragraph that starts at or above the point; in it the last line that does.
    // A point below the lines of a page lands on that page's last line, never on the next page.
    auto top = [](const QTextBlock& b) {
        const QTextLayout* l = b.layout();
        return l->position().y() + (l->lineCount() > 0 ? l->lineAt(0).y() : 0);
    };
    // A binary search, which relies on paragraphs lying one below the other in the order of their
    // numbers. The middle is rounded up because lo may be set to it: with lo 3 and hi 4, rounding
    // down would pick 3 again and never end.
    int lo = 0, hi = d->blockCount() - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (top(d->findBlockByNumber(mid)) <= p.y())
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock b = d->findBlockByNumber(lo);
    const QTextLayout* l = b.layout();
    if (l->lineCount() == 0)
        return b.position();
    int n = 0;
    while (n + 1 < l->lineCount() && l->position().y() + l->lineAt(n + 1).y() <= p.y())
        ++n;
    const QTextLine line = l->lineAt(n);
    // xToCursor expects x relative to the paragraph's layout and answers with a position inside
    // the paragraph, so the one is subtracted before and the other added after.
    return b.position() + line.xToCursor(p.x() - l->position().x());
}

// The caret's place in layout units, with no width; CaretRect turns it into pixels. A position
// past the end is looked up in the last paragraph, and a paragraph without lines yet gets the
// height of the default font, so there is a usable rectangle even then.
QRectF TRichEdit::DocumentCaretRect(int position)
{
    QTextDocument* d = Document();
    d->documentLayout()->documentSize();
    QTextBlock b = d->findBlock(position);
    if (!b.isValid())
        b = d->lastBlock();
    const QTextLayout* l = b.layout();
    int rel = position - b.position();
    // The layout's lines contain the composing text, but document positions do not count it. With
    // the caret at offset 5 and the input method's own cursor at 2, the caret is drawn at offset
    // 7.
    if (!preedit_.isEmpty() && position == cursor_.position())
        rel += preeditCursor_;
    QTextLine line = l->lineForTextPosition(rel);
    if (!line.isValid() && l->lineCount() > 0)
        line = l->lineAt(l->lineCount() - 1);
    if (!line.isValid())
        return QRectF(l->position(), QSizeF(0, QFontMetricsF(d->defaultFont()).height()));
    return QRectF(l->position().x() + line.cursorToX(rel), l->position().y() + line.y(), 0, line.height());
}

QRectF TRichEdit::CaretRect()
{
    EnsureGeometry();
    const QRectF r = DocumentCaretRect(cursor_.position());
    const QPointF top = DocumentToViewport(r.topLeft());
    // The caret grows with the scale but never gets thinner than a pixel: at scale 1.6 it is 2
    // pixels wide, at 0.4 it is 1.
    return QRectF(top, QSizeF(std::max(1.0, std::round(Scale())), r.height() * Scale()));
}

// Takes a rectangle in viewport pixels and scrolls by no more than is missing. A bottom edge at
// 600.5 in a viewport 600 high lacks 8.5 pixels with the margin, rounded away from zero to 9. The
// rectangle is out of date afterwards, so a caller that goes on has to compute it again.
void TRichEdit::EnsureVisible(const QRectF& r)
{
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const QSize vp = viewport()->size();
    if (r.bottom() + kVisibleMargin > vp.height())
        v->setValue(v->value() + static_cast<int>(std::ceil(r.bottom() + kVisibleMargin - vp.height())));
    if (r.top() - kVisibleMargin < 0)
        v->setValue(v->value() + static_cast<int>(std::floor(r.top() - kVisibleMargin)));
    if (h->maximum() > 0) {
        if (r.right() + kVisibleMargin > vp.width())
            h->setValue(h->value() + static_cast<int>(std::ceil(r.right() + kVisibleMargin - vp.width())));
        if (r.left() - kVisibleMargin < 0)
            h->setValue(h->value() + static_cast<int>(std::floor(r.left() - kVisibleMargin)));
    }
}

void TRichEdit::EnsureCaretVisible()
{
    // Before the viewport has a width there is nothing to scroll into view, and a conversion would
    // be based on an empty window.
    if (viewport()->width() <= 0)
        return;
    EnsureVisible(CaretRect());
}

// ---- painting ----

void TRichEdit::paintEvent(QPaintEvent* e)
{
    EnsureGeometry();
    QPainter p(viewport());
    const QRect exposed = e->rect();
    p.fillRect(exposed, kDeskColour);
    const QPointF offset = ContentOffset();
    const double scale = geometry_.Scale();

    QAbstractTextDocumentLayout::PaintContext ctx;
    // The sheet is paper, whatever colours the desktop uses: text without a colour is black.
    ctx.palette = palette();
    ctx.palette.setColor(QPalette::Text, Qt::black);
    if (cursor_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = cursor_;
        // The selection stays plain to see while a dialog over the editor (the spell check)
        // has the focus.
        sel.format.setBackground(palette().color(QPalette::Active, QPalette::Highlight));
        sel.format.setForeground(palette().color(QPalette::Active, QPalette::HighlightedText));
        ctx.selections.append(sel);
    }

    for (int page = 0; page < geometry_.PageCount(); ++page) {
        const QRectF sheet = geometry_.SheetRect(page).translated(offset);
        // The shadow sticks out to the right and below, so it is counted in; otherwise a strip
        // exposed just beside a sheet would lose it.
        if (!sheet.adjusted(0, 0, kShadowOffset, kShadowOffset).intersects(exposed))
            continue;
        if (geometry_.Paged()) {
            p.fillRect(sheet.translated(kShadowOffset, kShadowOffset), kShadowColour);
            p.fillRect(sheet, Qt::white);
            p.setPen(kSheetEdgeColour);
            // The one-pixel outline is drawn around the sheet, not on it.
            p.drawRect(sheet.adjusted(-1, -1, 0, 0));
        } else {
            p.fillRect(sheet, Qt::white);
        }
        const QRectF clip = geometry_.PageClip(page);
        // The page's first layout unit, which must land on the sheet's text origin. With a text
        // height of 1000 the second page starts at 1000. With word wrap the clip begins at a
        // negative y, in the padding above the text, so there the origin is 0 and not the top of
        // the clip.
        const double top = geometry_.Paged() ? clip.top() : 0;
        p.save();
        // Qt applies these steps to a point from the last to the first: the page's top is taken
        // off, the units become pixels, and the result is moved to the text origin on the screen.
        p.translate(geometry_.TextOrigin(page) + offset);
        p.scale(scale, scale);
        p.translate(0, -top);
        const QRectF exposedDoc = p.transform().inverted().mapRect(QRectF(exposed));
        // The layout holds the text of the whole document, so the painter's clip keeps the
        // neighbouring pages off this sheet. The clip in the context is narrowed to the exposed
        // part as well, which lets the layout pass over text that needs no painting.
        ctx.clip = clip.intersected(exposedDoc);
        p.setClipRect(clip);
        Document()->documentLayout()->draw(&p, ctx);
        p.restore();
    }
    if (!geometry_.Paged())
        PaintPageBreakMarks(p, exposed);

    // While something is dragged over the editor, the place where it would drop is drawn instead
    // of the caret, without blinking and whether or not the editor has the focus.
    const bool caret = hasFocus() && caretOn_ && dropPosition_ < 0;
    if (caret || dropPosition_ >= 0) {
        const QRectF r = dropPosition_ >= 0 ? QRectF(DocumentToViewport(DocumentCaretRect(dropPosition_).topLeft()),
                                                     QSizeF(1, DocumentCaretRect(dropPosition_).height() * scale))
                                            : CaretRect();
        p.fillRect(QRectF(std::floor(r.left()), r.top(), std::max(1.0, std::round(scale)), r.height()), Qt::black);
    }
}

void TRichEdit::PaintPageBreakMarks(QPainter& p, const QRect& exposed)
{
    // With word wrap there are no pages to see: a paragraph that starts one gets a dashed line.
    QTextDocument* d = Document();
    const QRectF sheet = geometry_.SheetRect(0).translated(ContentOffset());
    QFont font = p.font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.8));
    p.setFont(font);
    // Starts with the second paragraph, since a break before the first one separates nothing.
    for (QTextBlock b = d->begin().next(); b.isValid(); b = b.next()) {
        if (!(b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            continue;
        const double y = std::floor(DocumentToViewport(QPointF(0, b.layout()->position().y())).y()) - 2;
        // The label stands above its line, so a line slightly outside the exposed area may still
        // have a label that reaches into it. The 20 pixels allow for that.
        if (y < exposed.top() - 20 || y > exposed.bottom() + 20)
            continue;
        p.setPen(QPen(kPageBreakColour, 1, Qt::DashLine));
        p.drawLine(QPointF(sheet.left() + 2, y), QPointF(sheet.right() - 2, y));
        p.setPen(kPageBreakColour);
        const QFontMetrics fm(font);
        p.drawText(QPointF(sheet.right() - 4 - fm.horizontalAdvance(kPageBreakText), y - 2), kPageBreakText);
    }
}

// ---- caret and selection ----

void TRichEdit::SetTextCursor(const QTextCursor& cursor)
{
    // A cursor of another document is ignored: its positions mean nothing here, and cursor_ must
    // stay on this document.
    if (cursor.document() == Document())
        SetCursor(cursor);
}

// The old position, anchor and format are read before cursor_ is replaced, because CursorMoved
// compares them with the new ones to decide which signals to send. Callers pass false for
// ensureVisible where the view must not jump, as during mouse selection.
void TRichEdit::SetCursor(const QTextCursor& cursor, bool ensureVisible)
{
    const int oldPos = cursor_.position();
    const int oldAnchor = cursor_.anchor();
    const QTextCharFormat oldFormat = CurrentCharFormat();
    cursor_ = cursor;
    CursorMoved(oldPos, oldAnchor, oldFormat);
    if (ensureVisible)
        EnsureCaretVisible();
}

// A bare caret going from 3 to 4 sends CursorPositionChanged but not SelectionChanged. Stretching
// it to a selection from 3 to 5 sends both, and CopyAvailable too, since there was no selection
// before. The blink restarts so that a caret just moved can be seen at once.
void TRichEdit::CursorMoved(int oldPos, int oldAnchor, const QTextCharFormat& oldFormat)
{
    RestartBlink();
    viewport()->update();
    const bool hadSelection = oldPos != oldAnchor;
    if (cursor_.position() != oldPos)
        emit CursorPositionChanged();
    if (cursor_.position() != oldPos || cursor_.anchor() != oldAnchor)
        if (hadSelection || cursor_.hasSelection())
            emit SelectionChanged();
    if (hadSelection != cursor_.hasSelection())
        emit CopyAvailable(cursor_.hasSelection());
    const QTextCharFormat now = CurrentCharFormat();
    if (now != oldFormat)
        emit CurrentCharFormatChanged(now);
}

// Both ends are kept inside the document and a negative length counts as 0. In a document holding
// "abc" the last position is 3, so a start of 2 with a length of 10 selects just the "c".
void TRichEdit::SetSelection(int start, int length)
{
    const int last = Document()->characterCount() - 1;
    QTextCursor c(Document());
    c.setPosition(std::clamp(start, 0, last));
    c.setPosition(std::clamp(start + std::max(0, length), 0, last), QTextCursor::KeepAnchor);
    SetCursor(c);
}

void TRichEdit::ReplaceSelection(const QString& text)
{
    // Read before the removal, while the replaced text can still be asked for its format. The edit
    // block makes removal and insertion one step to undo.
    const QTextCharFormat f = CurrentCharFormat();
    QTextCursor c = cursor_;
    c.beginEditBlock();
    c.removeSelectedText();
    c.insertText(text, f);
    c.endEditBlock();
    SetCursor(c);
}

// The flash time covers a full cycle of on and off, so each phase lasts half of it: 1000 ms gives
// a timer of 500. A time of 0 means that the caret does not blink; it then stays on.
void TRichEdit::RestartBlink()
{
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TRichEdit::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == blink_.timerId()) {
        caretOn_ = !caretOn_;
        // Repaints just the caret, with 2 pixels around it for the rounding done when it is drawn.
        viewport()->update(CaretRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    } else if (e->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else if (e->timerId() == autoScroll_.timerId()) {
        const QRect vp = viewport()->rect();
        const QPoint m = lastMouse_;
        // Scrolls faster the further the mouse is from the edge. One pixel beyond gives 0 + 1 = 1,
        // so the smallest distance still moves; 30 gives 16, and 200 is held at 40.
        auto step = [](int beyond) {
            return std::clamp(beyond / 2 + (beyond > 0 ? 1 : -1), -kAutoScrollStep, kAutoScrollStep);
        };
        if (m.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + step(m.y()));
        else if (m.y() > vp.bottom())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + step(m.y() - vp.bottom()));
        if (m.x() < 0)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + step(m.x()));
        else if (m.x() > vp.right())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + step(m.x() - vp.right()));
        // The text has moved under a resting mouse, so the selection is stretched to what now lies
        // at the nearest edge. The view must not follow the caret here, or it would work against
        // the scrolling just done.
        QTextCursor c = cursor_;
        c.setPosition(HitTest(QPointF(std::clamp(m.x(), 0, vp.right()), std::clamp(m.y(), 0, vp.bottom()))),
                      QTextCursor::KeepAnchor);
        SetCursor(c, false);
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void TRichEdit::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    RestartBlink();
    viewport()->update();
}

void TRichEdit::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    blink_.stop();
    viewport()->update();
}

// ---- writing attributes ----

QTextCharFormat TRichEdit::TypingFormat() const
{
    QTextDocument* d = cursor_.document();
    const int pos = cursor_.position();
    // The result depends on both neighbours of the caret. Between a marker and its automatic text,
    // typed characters join that text; behind the last automatic character they do not, because
    // the next character is not automatic or the paragraph ends there.
    const QTextCharFormat after = FormatOfCharacter(d, pos);
    // This is the format of the character before the caret, or one set on the cursor by
    // MergeCurrentCharFormat for the next character typed.
    QTextCharFormat f = cursor_.charFormat();
    if (IsMarker(f)) {
        // Right behind a marker: in its automatic text when that follows, else plain text.
        f = after.boolProperty(kInsertPointAutoText) && !cursor_.atBlockEnd() ? AsText(after) : WithoutAutoText(f);
    } else if (f.boolProperty(kInsertPointAutoText) &&
               (cursor_.atBlockEnd() || !after.boolProperty(kInsertPointAutoText))) {
        // Typing extends an insert point's automatic text only inside it, not at its end.
        f.clearProperty(kInsertPointAutoText);
    }
    // Text always says its font and size, as the stored form does.
    if (f.fontFamilies().toStringList().value(0).isEmpty())
        f.setFontFamilies(QStringList{d->defaultFont().family()});
    if (f.fontPointSize() <= 0)
        f.setFontPointSize(d->defaultFont().pointSizeF());
    return AsText(f);
}

// For a selection the first selected character speaks for all. A selection that begins in bold
// therefore counts as bold, and ToggleBold takes bold off the whole of it.
QTextCharFormat TRichEdit::CurrentCharFormat() const
{
    if (!cursor_.hasSelection())
        return TypingFormat();
    return AsText(FormatOfCharacter(cursor_.document(), cursor_.selectionStart()));
}

// Weight, italic and underline are written even when they are off, so that they clear what was
// there. Font, size and colour are passed on only if the given format has them; otherwise the text
// keeps its own.
void TRichEdit::SetCurrentCharFormat(const QTextCharFormat& format)
{
    // Every attribute a writing attribute has, set explicitly, so that it replaces.
    QTextCharFormat m;
    if (format.hasProperty(QTextFormat::FontFamilies))
        m.setFontFamilies(format.fontFamilies().toStringList());
    if (format.fontPointSize() > 0)
        m.setFontPointSize(format.fontPointSize());
    m.setFontWeight(format.fontWeight() >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
    m.setFontItalic(format.fontItalic());
    m.setFontUnderline(format.fontUnderline());
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        m.setForeground(format.foreground());
    MergeCurrentCharFormat(m);
}

// Applies attributes to the selection, or to what is typed next when there is none. Merging
// changes just the properties it is given, so leaving the automatic-text property out keeps
// selected characters in or out of an insert point as they were. CursorMoved is called even though
// the caret stays, to announce the changed format.
void TRichEdit::MergeCurrentCharFormat(const QTextCharFormat& format)
{
    const QTextCharFormat modifier = WithoutAutoText(format);
    const int oldPos = cursor_.position();
    const int oldAnchor = cursor_.anchor();
    const QTextCharFormat oldFormat = CurrentCharFormat();
    if (cursor_.hasSelection()) {
        cursor_.mergeCharFormat(modifier);
    } else {
        // What is typed next; an empty paragraph's mark takes it too, so the line has its height.
        QTextCharFormat next = TypingFormat();
        next.merge(modifier);
        // The length counts the paragraph mark, so 1 means that the paragraph is empty.
        if (cursor_.block().length() == 1)
            cursor_.mergeBlockCharFormat(modifier);
        cursor_.setCharFormat(next);
    }
    CursorMoved(oldPos, oldAnchor, oldFormat);
}

Qt::Alignment TRichEdit::Alignment() const
{
    return cursor_.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
}

// Merging reaches each paragraph the selection touches and leaves their other settings alone.
// Vertical flags are masked off here and in Alignment, so the two can be compared directly.
void TRichEdit::SetAlignment(Qt::Alignment alignment)
{
    QTextBlockFormat f;
    f.setAlignment(alignment & Qt::AlignHorizontal_Mask);
    cursor_.mergeBlockFormat(f);
    EnsureCaretVisible();
}

void TRichEdit::ToggleBold()
{
    QTextCharFormat f;
    // DemiBold and heavier count as bold, the same border as in SetCurrentCharFormat, but only
    // Normal or Bold is ever written.
    f.setFontWeight(CurrentCharFormat().fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
    MergeCurrentCharFormat(f);
}

void TRichEdit::ToggleItalic()
{
    QTextCharFormat f;
    f.setFontItalic(!CurrentCharFormat().fontItalic());
    MergeCurrentCharFormat(f);
}

void TRichEdit::ToggleUnderline()
{
    QTextCharFormat f;
    f.setFontUnderline(!CurrentCharFormat().fontUnderline());
    MergeCurrentCharFormat(f);
}

// ---- paragraphs ----

void TRichEdit::InsertParagraph(const QTextCharFormat& format, bool startsPage)
{
    QTextCursor c = cursor_;
    if (startsPage) {
        TRichDocument::InsertPageBreak(c, WithoutAutoText(format));
    } else {
        // The new paragraph copies the settings of the current one. The page break has to be taken
        // out of that copy, or splitting a paragraph that starts a page would start another page.
        QTextBlockFormat b = c.blockFormat();
        b.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        c.insertBlock(b, WithoutAutoText(format));
    }
    SetCursor(c);
}

TParagraphProps TRichEdit::CurrentParagraph() const
{
    return doc_.ParagraphAt(cursor_.position());
}

void TRichEdit::SetSpacing(int before, int after, int lineHeight)
{
    // The settings are applied through a copy and the caret keeps its position in the text. Its
    // line may have moved on the screen, though, so it is scrolled into view; SetIndents does the
    // same.
    QTextCursor c = cursor_;
    TRichDocument::SetSpacing(c, before, after, lineHeight);
    EnsureCaretVisible();
}

void TRichEdit::SetIndents(int first, int left, int right)
{
    QTextCursor c = cursor_;
    TRichDocument::SetIndents(c, first, left, right);
    EnsureCaretVisible();
}

std::vector<TTabStop> TRichEdit::TabStops() const
{
    return doc_.TabStopsAt(cursor_.position());
}

void TRichEdit::SetTabStops(const std::vector<TTabStop>& stops)
{
    QTextCursor c = cursor_;
    TRichDocument::SetTabStops(c, stops);
}

// ---- insert points ----

void TRichEdit::InsertInsertPoint(int tag, const QString& marker, const QString& text)
{
    // Taken before the selection is removed, as the format belongs to the replaced text.
    const QTextCharFormat f = WithoutAutoText(CurrentCharFormat());
    QTextCursor c = cursor_;
    c.beginEditBlock();
    c.removeSelectedText();
    // Never inside another insert point's automatic text: that one would lose its tail.
    QTextDocument* d = Document();
    // Moves on while the caret is between two characters of automatic text, or between a marker
    // and its text. With a marker at 4 and text at 5 to 7, a caret at 6 moves to 8, while a caret
    // at 4, in front of the marker, stays.
    while (!c.atBlockEnd() && FormatOfCharacter(d, c.position()).boolProperty(kInsertPointAutoText) &&
           (FormatOfCharacter(d, c.position() - 1).boolProperty(kInsertPointAutoText) ||
            IsMarker(FormatOfCharacter(d, c.position() - 1))) &&
           c.position() > 0)
        c.movePosition(QTextCursor::NextCharacter);
    // Set after the loop, because moving a cursor makes it forget a format given to it.
    c.setCharFormat(f);
    TRichDocument::InsertInsertPoint(c, tag, marker, text);
    c.endEditBlock();
    SetCursor(c);
}

void TRichEdit::MergeInsertPoints(const TInsertPointText& text)
{
    doc_.MergeInsertPoints(text);
    geometryDirty_ = true;
    viewport()->update();
}

void TRichEdit::SetInsertPointMarkersHidden(bool hidden)
{
    doc_.SetInsertPointMarkersHidden(hidden);
    geometryDirty_ = true;
    viewport()->update();
}

// ---- editing commands ----

bool TRichEdit::CanUndo() const
{
    return doc_.Document()->isUndoAvailable();
}
bool TRichEdit::CanRedo() const
{
    return doc_.Document()->isRedoAvailable();
}

bool TRichEdit::CanPaste() const
{
    return CanInsertMime(QGuiApplication::clipboard()->mimeData());
}

void TRichEdit::Undo()
{
    // The layout's composing text must be gone before the text changes under it. The copied cursor
    // then comes back from undo at the place of the change, so the view shows what was undone.
    ClearPreedit();
    QTextCursor c = cursor_;
    Document()->undo(&c);
    SetCursor(c);
}

void TRichEdit::Redo()
{
    ClearPreedit();
    QTextCursor c = cursor_;
    Document()->redo(&c);
    SetCursor(c);
}

void TRichEdit::Copy()
{
    // With nothing to copy the clipboard keeps what it holds. Otherwise the clipboard takes over
    // the data object and deletes it in time.
    if (QMimeData* data = MimeFromSelection(cursor_))
        QGuiApplication::clipboard()->setMimeData(data);
}

void TRichEdit::Cut()
{
    if (!cursor_.hasSelection())
        return;
    Copy();
    DeleteSelection();
}

void TRichEdit::Paste()
{
    QTextCursor c = cursor_;
    if (InsertFromMime(QGuiApplication::clipboard()->mimeData(), c))
        SetCursor(c);
}

// Inserts at the given cursor and leaves it to the caller to adopt that cursor. Paste, the middle
// mouse button and a drop all come through here. The result tells whether anything was inserted.
bool TRichEdit::InsertFromMime(const QMimeData* data, QTextCursor& at)
{
    // Plain text takes the attributes typing would have at that place.
    const QTextCursor saved = cursor_;
    // CurrentCharFormat and TypingFormat look at cursor_, so it stands at the target for a moment.
    // Assigning it directly, not through SetCursor, keeps this from sending signals, and it is put
    // back before the text changes.
    cursor_ = at;
    const QTextCharFormat plain = at.hasSelection() ? CurrentCharFormat() : TypingFormat();
    cursor_ = saved;
    return InsertMime(at, data, plain);
}

void TRichEdit::DeleteSelection()
{
    QTextCursor c = cursor_;
    c.removeSelectedText();
    SetCursor(c);
}

void TRichEdit::SelectAll()
{
    QTextCursor c(Document());
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The caret goes to the end of the text, but the view stays where the user is reading.
    SetCursor(c, false);
}

// The entries are enabled for the state at this moment, so a menu is built for each use and not
// kept. It is a child of the editor; contextMenuEvent has it deleted as soon as it closes.
QMenu* TRichEdit::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, void (TRichEdit::*slot)()) {
        QAction* a = menu->addAction(QString::fromLatin1(text), this, slot);
        a->setShortcut(key);
        a->setEnabled(enabled);
    };
    const bool selection = cursor_.hasSelection();
    add(kUndoText, QKeySequence::Undo, CanUndo(), &TRichEdit::Undo);
    add(kRedoText, QKeySequence::Redo, CanRedo(), &TRichEdit::Redo);
    menu->addSeparator();
    add(kCutText, QKeySequence::Cut, selection, &TRichEdit::Cut);
    add(kCopyText, QKeySequence::Copy, selection, &TRichEdit::Copy);
    add(kPasteText, QKeySequence::Paste, CanPaste(), &TRichEdit::Paste);
    add(kDeleteText, QKeySequence::Delete, selection, &TRichEdit::DeleteSelection);
    menu->addSeparator();
    add(kSelectAllText, QKeySequence::SelectAll, !doc_.IsEmpty(), &TRichEdit::SelectAll);
    return menu;
}

// ---- word walk ----

void TRichEdit::SetWordLetters(TWordWalk::TLetters letters)
{
    walk_.SetLetters(std::move(letters));
}

void TRichEdit::RestartWordWalk()
{
    walk_.Restart();
    walkWord_ = QTextCursor();
}

// Steps the walk on and remembers the word for SelectWalkWord. An empty string means that there is
// no further word. The remembered cursor belongs to the document, so it follows the word when text
// before it changes.
QString TRichEdit::NextWord()
{
    walkWord_ = walk_.Next();
    return walkWord_.isNull() ? QString() : walkWord_.selectedText();
}

void TRichEdit::SelectWalkWord()
{
    if (walkWord_.isNull())
        return;
    SetCursor(walkWord_, false);
    // The whole word in view; where it is wider than the window, its start.
    auto word = [this] {
        // Spans from the start of the word to the caret, which SetCursor has just put at the other
        // end. It is a function because scrolling shifts viewport positions: after the first
        // EnsureVisible it has to be computed again.
        const QPointF start = DocumentToViewport(DocumentCaretRect(walkWord_.selectionStart()).topLeft());
        return QRectF(start, CaretRect().bottomRight()).normalized();
    };
    EnsureVisible(word());
    const QRectF r = word();
    EnsureVisible(QRectF(r.topLeft(), QSizeF(1, r.height())));
}

// ---- keyboard ----

bool TRichEdit::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (IsEditingKey(k)) {
            // Accepting this event tells Qt to deliver the key as an ordinary key press instead of
            // triggering a shortcut of the window.
            k->accept();
            return true;
        }
    } else if (e->type() == QEvent::KeyPress) {
        // A tab is text here; Ctrl+Tab leaves the editor.
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget would use Tab to move the focus before keyPressEvent saw it, so the plain key is
        // handed over directly.
        if (k->key() == Qt::Key_Tab &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool TRichEdit::HandleMove(QKeyEvent* e)
{
    if (e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::MoveToPreviousPage) ||
        e->matches(QKeySequence::SelectNextPage) || e->matches(QKeySequence::SelectPreviousPage)) {
        const bool down = e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage);
        const bool select = e->matches(QKeySequence::SelectNextPage) || e->matches(QKeySequence::SelectPreviousPage);
        PageMove(down ? 1 : -1, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        return true;
    }
    for (const TMove& m : kMoves) {
        if (!e->matches(m.key))
            continue;
        QTextCursor c = cursor_;
        // Left and right without Shift end a selection at its edge.
        if (m.mode == QTextCursor::MoveAnchor && c.hasSelection() &&
            (m.op == QTextCursor::NextCharacter || m.op == QTextCursor::PreviousCharacter)) {
            // With 3 to 8 selected, Right puts the caret at 8 and Left at 3, wherever in the
            // selection the caret was, instead of moving one character on from it.
            c.setPosition(m.op == QTextCursor::NextCharacter ? c.selectionEnd() : c.selectionStart());
        } else {
            c.movePosition(m.op, m.mode);
        }
        SetCursor(c);
        return true;
    }
    return false;
}

void TRichEdit::PageMove(int direction, QTextCursor::MoveMode mode)
{
    const QRectF caret = CaretRect();
    // Nine tenths of the window, so that some lines stay in sight for orientation.
    const int step = static_cast<int>(viewport()->height() * 0.9) * direction;
    QScrollBar* v = verticalScrollBar();
    const int before = v->value();
    v->setValue(before + step);
    // The scroll bar stops at its limits, so the view may move less than asked, and the caret
    // makes up the difference. In a window 600 high the step is 540: with the caret at 300 and a
    // scroll of 400 the target is 440; with a scroll of only 100 it is 740, below the window, and
    // the caret goes to the end.
    const int moved = v->value() - before;
    // Where the caret was on the screen, in the text that scrolled there; at either end of the
    // document the caret goes to its first or last line.
    QPointF target(caret.left(), caret.center().y() + step - moved);
    QTextCursor c = cursor_;
    if (moved != step && direction > 0 && target.y() > viewport()->height())
        c.movePosition(QTextCursor::End, mode);
    else if (moved != step && direction < 0 && target.y() < 0)
        c.movePosition(QTextCursor::Start, mode);
    else
        c.setPosition(HitTest(target), mode);
    SetCursor(c);
}

void TRichEdit::InsertTyped(const QString& text)
{
    const QTextCharFormat f = CurrentCharFormat();
    QTextCursor c = cursor_;
    if (c.hasSelection()) {
        c.beginEditBlock();
        c.removeSelectedText();
        c.insertText(text, f);
        c.endEditBlock();
    } else {
        // Not in an edit block: characters typed one after the other are undone together.
        c.insertText(text, f);
    }
    SetCursor(c);
}

void TRichEdit::keyPressEvent(QKeyEvent* e)
{
    // Done before any branch, as most keys move the caret or change the text, and the composing
    // text is looked up by the caret's paragraph.
    ClearPreedit();
    if (e->matches(QKeySequence::Undo)) {
        Undo();
    } else if (e->matches(QKeySequence::Redo) || (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_Y)) {
        Redo();
    } else if (e->matches(QKeySequence::Cut)) {
        Cut();
    } else if (e->matches(QKeySequence::Copy)) {
        Copy();
    } else if (e->matches(QKeySequence::Paste)) {
        Paste();
    } else if (e->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (e->matches(QKeySequence::Bold)) {
        ToggleBold();
    } else if (e->matches(QKeySequence::Italic)) {
        ToggleItalic();
    } else if (e->matches(QKeySequence::Underline)) {
        ToggleUnderline();
    } else if (const Qt::Alignment a = AlignmentKey(e)) {
        SetAlignment(a);
    } else if (HandleMove(e)) {
    } else if (e->matches(QKeySequence::Delete) || e->matches(QKeySequence::Backspace) ||
               e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord) ||
               (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))) {
        // An existing selection is deleted as it is, whichever of these keys was pressed. The word
        // keys otherwise select as far as the next or previous word border first, and that
        // selection is then removed in the same way.
        QTextCursor c = cursor_;
        if (!c.hasSelection()) {
            if (e->matches(QKeySequence::DeleteEndOfWord))
                c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
            else if (e->matches(QKeySequence::DeleteStartOfWord))
                c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        }
        if (c.hasSelection())
            c.removeSelectedText();
        else if (e->matches(QKeySequence::Delete))
            c.deleteChar();
        else
            c.deletePreviousChar();
        SetCursor(c);
    } else if (e->matches(QKeySequence::InsertParagraphSeparator)) {
        // The new paragraph keeps the format of its predecessor but never starts a page itself.
        QTextBlockFormat b = cursor_.blockFormat();
        // The predecessor's settings are copied, so a page break in them would otherwise be
        // repeated.
        b.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        const QTextCharFormat f = WithoutAutoText(CurrentCharFormat());
        QTextCursor c = cursor_;
        c.beginEditBlock();
        c.removeSelectedText();
        c.insertBlock(b, f);
        c.endEditBlock();
        SetCursor(c);
    } else if (e->matches(QKeySequence::InsertLineSeparator)) {
        InsertTyped(QString(QChar::LineSeparator));
    } else if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (e->modifiers() & Qt::ShiftModifier)
            focusNextPrevChild(false);
        else
            InsertTyped(QStringLiteral("\t"));
    } else if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        // Reached with Ctrl or Alt held, or for Backtab, the key Qt reports for Shift+Tab. Backtab
        // and Shift go to the previous widget, the rest to the next.
        focusNextPrevChild(!(e->modifiers() & Qt::ShiftModifier) && e->key() != Qt::Key_Backtab);
    } else if (IsTypedText(e)) {
        InsertTyped(e->text());
    } else {
        // An ignored key travels on to the parent widget, so the window can still use it.
        e->ignore();
        return;
    }
    e->accept();
}

// ---- input methods ----

void TRichEdit::ClearPreedit()
{
    if (preedit_.isEmpty())
        return;
    // The composing text is searched in the caret's paragraph, so this has to run before the caret
    // goes to another one. The document itself never held that text; marking the paragraph as
    // changed makes its lines be laid out without it.
    const QTextBlock b = cursor_.block();
    b.layout()->setPreeditArea(-1, QString());
    b.layout()->clearFormats();
    preedit_.clear();
    preeditCursor_ = 0;
    Document()->markContentsDirty(b.position(), b.length());
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // The event carries the complete new state of the composing text, so the old one is dropped
    // first and offsets count the document's own characters again.
    ClearPreedit();
    if (e->replacementLength() > 0 || !e->commitString().isEmpty()) {
        QTextCursor c = cursor_;
        if (e->replacementLength() > 0) {
            // The start is relative to the caret. With the caret at 10, a start of -3 and a length
            // of 3 select 7 to 10, which the committed text then replaces, or which is deleted if
            // nothing is committed.
            c.setPosition(c.position() + e->replacementStart());
            c.setPosition(c.position() + e->replacementLength(), QTextCursor::KeepAnchor);
            SetCursor(c, false);
        }
        if (!e->commitString().isEmpty())
            InsertTyped(e->commitString());
        else
            DeleteSelection();
    }
    if (!e->preeditString().isEmpty()) {
        if (cursor_.hasSelection())
            DeleteSelection();
        preedit_ = e->preeditString();
        // The caret stands behind the composing text unless a Cursor attribute below names another
        // place.
        preeditCursor_ = static_cast<int>(preedit_.size());
        const QTextBlock b = cursor_.block();
        QTextLayout* l = b.layout();
        // Attributes count from the start of the composing text, the layout from the start of the
        // paragraph. With the caret at offset 5, an attribute starting at 2 is formatted from 7.
        const int at = cursor_.position() - b.position();
        l->setPreeditArea(at, preedit_);
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute& a : e->attributes()) {
            if (a.type == QInputMethodEvent::Cursor) {
                preeditCursor_ = a.start;
            } else if (a.type == QInputMethodEvent::TextFormat) {
                const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
                if (f.isValid())
                    formats.append({at + a.start, a.length, f});
            }
        }
        l->setFormats(formats);
        // The document has not changed, so the layout has to be told that this paragraph needs its
        // lines broken again.
        Document()->markContentsDirty(b.position(), b.length());
    }
    EnsureCaretVisible();
    viewport()->update();
    e->accept();
}

QVariant TRichEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Asking for a rectangle may first bring the geometry up to date, which a const method could
    // not do.
    auto* self = const_cast<TRichEdit*>(this);
    const QTextBlock b = cursor_.block();
    switch (query) {
    case Qt::ImEnabled: return true;
    // The conversion gives viewport coordinates; input methods expect those of the widget, so the
    // viewport's own position is added.
    case Qt::ImCursorRectangle: return self->CaretRect().translated(viewport()->pos());
    case Qt::ImAnchorRectangle: {
        const QRectF r = self->DocumentCaretRect(cursor_.anchor());
        return QRectF(self->DocumentToViewport(r.topLeft()), QSizeF(1, r.height() * Scale()))
            .translated(viewport()->pos());
    }
    case Qt::ImFont: {
        QFont f = CurrentCharFormat().font();
        // The input method's window should match the text on the screen: 12 points at a zoom of
        // 150 are reported as 18.
        f.setPointSizeF(std::max(1.0, f.pointSizeF() * zoom_ / 100.0));
        return f;
    }
    // Positions are given within the paragraph because the surrounding text below is that
    // paragraph alone. For a paragraph starting at 100, a caret at 104 is reported as 4.
    case Qt::ImCursorPosition: return cursor_.position() - b.position();
    case Qt::ImAnchorPosition: return cursor_.anchor() - b.position();
    case Qt::ImSurroundingText: return b.text();
    case Qt::ImCurrentSelection: return cursor_.selectedText();
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- mouse ----

void TRichEdit::mousePressEvent(QMouseEvent* e)
{
    ClearPreedit();
    const QPointF pos = e->position();
    lastMouse_ = pos.toPoint();
    if (e->button() == Qt::MiddleButton) {
        const QClipboard* cb = QGuiApplication::clipboard();
        // Only some platforms, such as X11, have a selection clipboard that the middle button
        // pastes from. The text goes to the clicked place and leaves the caret alone if nothing
        // could be inserted.
        if (cb->supportsSelection()) {
            QTextCursor c(Document());
            c.setPosition(HitTest(pos));
            if (InsertFromMime(cb->mimeData(QClipboard::Selection), c))
                SetCursor(c);
        }
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // A third press soon after a double click, and close to it, selects the paragraph. The
    // paragraph mark is not part of that selection.
    if (tripleClick_.isActive() &&
        (pos.toPoint() - tripleClickPos_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClick_.stop();
        QTextCursor c = cursor_;
        c.movePosition(QTextCursor::StartOfBlock);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        SetCursor(c, false);
        return;
    }
    const int hit = HitTest(pos);
    if (e->modifiers() & Qt::ShiftModifier) {
        QTextCursor c = cursor_;
        c.setPosition(hit, QTextCursor::KeepAnchor);
        SetCursor(c, false);
        selecting_ = true;
    } else if (cursor_.hasSelection() && hit >= cursor_.selectionStart() && hit < cursor_.selectionEnd()) {
        // A press on selected text may begin a drag or be a simple click, so the selection is kept
        // for now. mouseMoveEvent starts the drag once the mouse has gone far enough; otherwise
        // mouseReleaseEvent puts the caret here.
        maybeDrag_ = true;
        pressPos_ = pos.toPoint();
    } else {
        QTextCursor c(Document());
        c.setPosition(hit);
        SetCursor(c, false);
        selecting_ = true;
    }
}

void TRichEdit::mouseMoveEvent(QMouseEvent* e)
{
    lastMouse_ = e->position().toPoint();
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (maybeDrag_) {
        if ((lastMouse_ - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Reset before exec, which does not return until the drag is over, so that later mouse
        // movements are not taken for another drag.
        maybeDrag_ = false;
        auto* drag = new QDrag(this);
        drag->setMimeData(MimeFromSelection(cursor_));
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move into another widget takes the text away; a move inside this one was done by
        // the drop already.
        if (done == Qt::MoveAction && drag->target() != viewport() && drag->target() != this)
            DeleteSelection();
        return;
    }
    if (!selecting_)
        return;
    QTextCursor c = cursor_;
    c.setPosition(HitTest(e->position()), QTextCursor::KeepAnchor);
    SetCursor(c, false);
    // A mouse held still outside the window sends no more movements, so a timer carries on the
    // scrolling. Coming back inside, or letting go of the button, stops it.
    if (viewport()->rect().contains(lastMouse_))
        autoScroll_.stop();
    else if (!autoScroll_.isActive())
        autoScroll_.start(kAutoScrollMs, this);
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* e)
{
    autoScroll_.stop();
    if (maybeDrag_ && e->button() == Qt::LeftButton) {
        QTextCursor c(Document());
        c.setPosition(HitTest(e->position()));
        SetCursor(c, false);
    }
    maybeDrag_ = false;
    selecting_ = false;
    QClipboard* cb = QGuiApplication::clipboard();
    // Where there is a selection clipboard, the text is offered when the button is released and
    // not at each movement on the way.
    if (cursor_.hasSelection() && cb->supportsSelection())
        cb->setMimeData(MimeFromSelection(cursor_), QClipboard::Selection);
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    QTextCursor c(Document());
    c.setPosition(HitTest(e->position()));
    c.select(QTextCursor::WordUnderCursor);
    SetCursor(c, false);
    // Place and time are kept for mousePressEvent, which recognises a triple click by them.
    tripleClickPos_ = e->position().toPoint();
    tripleClick_.start(QApplication::doubleClickInterval(), this);
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* e)
{
    if (e->reason() == QContextMenuEvent::Mouse) {
        // A click outside the selection moves the caret there first.
        const int hit = HitTest(e->pos());
        if (!cursor_.hasSelection() || hit < cursor_.selectionStart() || hit > cursor_.selectionEnd()) {
            QTextCursor c(Document());
            c.setPosition(hit);
            SetCursor(c, false);
        }
    }
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the keyboard, the menu appears below the caret, as the mouse may be somewhere
    // else.
    const QPoint at = e->reason() == QContextMenuEvent::Mouse
                          ? e->globalPos()
                          : viewport()->mapToGlobal(CaretRect().bottomLeft().toPoint());
    menu->popup(at);
}

// ---- drag and drop ----

void TRichEdit::dragEnterEvent(QDragEnterEvent* e)
{
    if (!CanInsertMime(e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // paintEvent draws the drop mark here; a position of -1 means that nothing is being dragged
    // over the editor.
    dropPosition_ = HitTest(e->position());
    viewport()->update();
}

void TRichEdit::dragMoveEvent(QDragMoveEvent* e)
{
    if (!CanInsertMime(e->mimeData())) {
        e->ignore();
        return;
    }
    dropPosition_ = HitTest(e->position());
    // The editor's own text cannot be dropped into itself, so such a place is refused while the
    // mark still follows the mouse.
    const bool inside = e->source() == this && cursor_.hasSelection() && dropPosition_ > cursor_.selectionStart() &&
                        dropPosition_ < cursor_.selectionEnd();
    if (inside)
        e->ignore();
    else
        e->acceptProposedAction();
    viewport()->update();
}

void TRichEdit::dragLeaveEvent(QDragLeaveEvent*)
{
    dropPosition_ = -1;
    viewport()->update();
}

void TRichEdit::dropEvent(QDropEvent* e)
{
    dropPosition_ = -1;
    const int at = HitTest(e->position());
    const bool own = e->source() == this;
    const bool move = own && e->dropAction() == Qt::MoveAction;
    // Here the edges of the selection count as well, so text let go right where it came from stays
    // unchanged.
    if (own && cursor_.hasSelection() && at >= cursor_.selectionStart() && at <= cursor_.selectionEnd()) {
        e->ignore();
        viewport()->update();
        return;
    }
    QTextCursor target(Document());
    target.setPosition(at);
    // A second cursor holds the old selection and follows the insertion. With 4 to 7 selected and
    // dropped at 0, three new characters shift it to 7 to 10, so the right text is removed.
    // Insertion and removal share one edit block and are undone together.
    QTextCursor moved = cursor_;
    target.beginEditBlock();
    const bool done = InsertFromMime(e->mimeData(), target);
    if (done && move)
        moved.removeSelectedText();
    target.endEditBlock();
    if (!done) {
        e->ignore();
        return;
    }
    // Anything that is not a move within the editor is reported as a copy, so another program
    // keeps its text. For an own move, mouseMoveEvent sees that the target was this editor and
    // does not delete a second time.
    e->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
    SetCursor(target);
    setFocus();
}
