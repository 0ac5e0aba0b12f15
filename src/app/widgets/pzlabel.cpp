/*
 * Turns a caption with backslash escapes into word-wrapped, styled text and paints it on a widget.
 * TranslateEscapes rewrites the caption into text mixed with markers and LFs, LayoutCaption cuts
 * that into lines, and Walk measures or draws a line through an IPZCanvas. The canvas carries the
 * current style: Walk leaves it changed, so a style runs on into the next line, while Width puts
 * it back. PaintCaption lays the caption out twice, first to measure and then to draw. The widget
 * stores the raw caption, so the escapes are translated anew at every paint.
 */
#include "app/widgets/pzlabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr QChar kLineFeed = QChar(10);
constexpr QChar kEscapedBackslash = QChar(0);

struct TColourEscape {
    const char* name;
    QColor colour;
};

// In the order of their marker letters "k" to "|".
const TColourEscape kColours[] = {
    {"Black", QColor(0, 0, 0)},        {"Maroon", QColor(128, 0, 0)},     {"Green", QColor(0, 128, 0)},
    {"Olive", QColor(128, 128, 0)},    {"Navy", QColor(0, 0, 128)},       {"Purple", QColor(128, 0, 128)},
    {"Teal", QColor(0, 128, 128)},     {"Gray", QColor(128, 128, 128)},   {"Silver", QColor(192, 192, 192)},
    {"Red", QColor(255, 0, 0)},        {"Lime", QColor(0, 255, 0)},       {"Yellow", QColor(255, 255, 0)},
    {"Blue", QColor(0, 0, 255)},       {"Fuchsia", QColor(255, 0, 255)},  {"Aqua", QColor(0, 255, 255)},
    {"LtGray", QColor(192, 192, 192)}, {"DkGray", QColor(128, 128, 128)}, {"White", QColor(255, 255, 255)},
};
// Entry n of kColours has the letter 'k' + n: Navy, at 4, is 'o' and White, at 17, is '|'. The
// next letter is the colour reset, so the table cannot grow without moving that.
constexpr char kFirstColourLetter = 'k';
constexpr char kColourReset = '}';

QString Marker(char letter)
{
    return QString(kStyleMarker) + QLatin1Char(letter);
}

// Every occurrence, looking again from the start after each replacement, so
// that a replacement which joins its neighbours into a new match is seen too.
void ReplaceAll(QString& s, const QString& from, const QString& to, Qt::CaseSensitivity cs)
{
    // The replacement must not contain the searched text, or the loop would never end. With CR LF
    // turned into LF, the text CR CR LF becomes CR LF and then a single LF.
    qsizetype i;
    while ((i = s.indexOf(from, 0, cs)) >= 0)
        s.replace(i, from.size(), to);
}

// Applies the marker at s[i] (character 1) and answers the index after it.
// A marker cut off at the end of the text has no letter and does nothing.
qsizetype ApplyMarker(IPZCanvas& canvas, const QString& s, qsizetype i, const TPZFontState& labelFont)
{
    if (i + 1 >= s.size())
        return i + 1;
    // Changing a copy of the current state leaves the other properties as earlier markers set
    // them.
    TPZFontState st = canvas.State();
    const char16_t letter = s[i + 1].unicode();
    switch (letter) {
    case 'd': st.Bold = true; break;
    case 'e': st.Bold = false; break;
    case 'f': st.Italic = true; break;
    case 'g': st.Italic = false; break;
    case 'h': st.Underline = true; break;
    case 'i': st.Underline = false; break;
    case 'j':
        st.Bold = labelFont.Bold;
        st.Italic = labelFont.Italic;
        st.Underline = labelFont.Underline;
        break;
    case kColourReset: st.Color = labelFont.Color; break;
    default:
        // An unknown letter changes nothing, but the marker is still stepped over, so neither of
        // its characters is drawn.
        if (letter >= kFirstColourLetter && letter < kFirstColourLetter + std::size(kColours))
            st.Color = kColours[letter - kFirstColourLetter].colour;
        break;
    }
    canvas.SetState(st);
    return i + 2;
}

// Walks a piece run by run, drawing each run unless only measuring, and
// applying its markers as it goes; answers the width.
int Walk(IPZCanvas& canvas, const QString& piece, int x, int y, bool draw, const TPZFontState& labelFont)
{
    int width = 0;
    qsizetype i = 0;
    while (i < piece.size()) {
        qsizetype end = i;
        while (end < piece.size() && piece[end] != kStyleMarker && piece[end] != kLineFeed)
            ++end;
        if (end > i) {
            const QString run = piece.mid(i, end - i);
            if (draw)
                canvas.TextOut(x + width, y, run);
            // Measured in the style the preceding markers set, so a bold run counts with its bold
            // width. The sum so far is also the next run's offset from x.
            width += canvas.TextWidth(run);
        }
        if (end >= piece.size())
            break;
        i = piece[end] == kStyleMarker ? ApplyMarker(canvas, piece, end, labelFont) : end + 1;
    }
    return width;
}

int Width(IPZCanvas& canvas, const QString& piece, const TPZFontState& labelFont)
{
    // A line is measured several times before it is drawn, and each time must start from the style
    // the previous line ended in.
    const TPZFontState saved = canvas.State();
    const int w = Walk(canvas, piece, 0, 0, false, labelFont);
    canvas.SetState(saved);
    return w;
}

// The text up to and including the first blank or LF; the rest when there is neither.
QString NextWord(const QString& text, qsizetype& pos)
{
    qsizetype end = pos;
    while (end < text.size() && text[end] != QLatin1Char(' ') && text[end] != kLineFeed)
        ++end;
    // The separator stays with its word, so an empty word can only mean the end of the text: "ab
    // cd" gives "ab ", "cd" and then "".
    if (end < text.size())
        ++end;
    const QString word = text.mid(pos, end - pos);
    pos = end;
    return word;
}

} // namespace

QString TranslateEscapes(const QString& caption)
{
    QString s = caption;
    const Qt::CaseSensitivity exact = Qt::CaseSensitive, blind = Qt::CaseInsensitive;
    // This must come first. Two backslashes and a B become character 0 and a B, which no later
    // search matches, and the last step makes that a backslash and a B to be shown as text.
    ReplaceAll(s, QStringLiteral("\\\\"), QString(kEscapedBackslash), exact);
    const struct {
        const char* escape;
        char letter;
    } styles[] = {{"\\B", 'd'}, {"\\b", 'e'}, {"\\I", 'f'}, {"\\i", 'g'}, {"\\U", 'h'}, {"\\u", 'i'}};
    for (const auto& e : styles)
        ReplaceAll(s, QLatin1String(e.escape), Marker(e.letter), exact);
    ReplaceAll(s, QStringLiteral("\\N"), Marker('j'), blind);
    // "\cNavy" goes before "\cN" is looked for.
    for (size_t c = 0; c < std::size(kColours); ++c)
        ReplaceAll(s, QStringLiteral("\\c") + QLatin1String(kColours[c].name), Marker(char(kFirstColourLetter + c)),
                   blind);
    ReplaceAll(s, QStringLiteral("\\cN"), Marker(kColourReset), blind);
    // The pairs go before the single CR; otherwise CR LF would become two line breaks.
    ReplaceAll(s, QStringLiteral("\r\n"), QString(kLineFeed), exact);
    ReplaceAll(s, QStringLiteral("\n\r"), QString(kLineFeed), exact);
    ReplaceAll(s, QStringLiteral("\r"), QString(kLineFeed), exact);
    ReplaceAll(s, QStringLiteral("\\lb"), QString(kLineFeed), blind);
    s.replace(kEscapedBackslash, QLatin1Char('\\'));
    return s;
}

TPZRect LayoutCaption(IPZCanvas& canvas, const QString& caption, const TPZFontState& labelFont, TPZRect r,
                      TPZHorzAlignment align, bool measureOnly)
{
    TPZRect bounds;
    const QString text = TranslateEscapes(caption);
    canvas.SetState(labelFont);
    // Taken once in the label's own style; every line advances by this height, whatever its
    // markers say.
    const int h = canvas.TextHeight(QStringLiteral("A"));
    const int available = r.Right - r.Left;

    qsizetype pos = 0;
    QString word = NextWord(text, pos);
    while (!word.isEmpty()) {
        QString line;
        if (Width(canvas, word, labelFont) > available) {
            // A word wider than the label is broken between characters, never inside a marker.
            line = word;
            // What does not fit becomes the next word. With characters 10 wide and 35 available,
            // "abcdef" leaves "abc" on this line and "def" for the next.
            word.clear();
            while (!line.isEmpty() && Width(canvas, line, labelFont) > available) {
                word.prepend(line.back());
                line.chop(1);
                // The character just moved was a marker's letter, so its character 1 must follow,
                // or the letter would show up as text.
                if (!line.isEmpty() && line.back() == kStyleMarker) {
                    word.prepend(line.back());
                    line.chop(1);
                }
            }
            if (line.isEmpty()) {
                line = word; // not even one character fits: the line overflows
                word = NextWord(text, pos);
            }
        } else {
            do {
                // The first word always passes, having just been found to fit, so every line uses
                // up some text. An LF can only end a word, so a line holding one is complete.
                if (Width(canvas, line + word, labelFont) > available || line.contains(kLineFeed))
                    break;
                line += word;
                word = NextWord(text, pos);
            } while (!word.isEmpty());
        }
        // Taken before the trailing blank is cut, because PaintCaption wraps again at this width
        // and "ab " must still fit there.
        bounds.Right = std::max(bounds.Right, Width(canvas, line, labelFont));
        if (!line.isEmpty() && (line.back() == kLineFeed || line.back() == QLatin1Char(' ')))
            line.chop(1);
        const int w = Width(canvas, line, labelFont);
        int x = r.Left;
        if (align == haRight)
            x = r.Right - w;
        else if (align == haCenter)
            x = r.Left + available / 2 - w / 2;
        // Needed when only measuring too: it carries the line's markers over to the next line.
        Walk(canvas, line, x, r.Top, !measureOnly, labelFont);
        r.Top += h;
        bounds.Bottom += h;
    }
    canvas.SetState(labelFont);
    return bounds;
}

void PaintCaption(IPZCanvas& canvas, const QString& caption, const TPZFontState& labelFont, const TPZRect& client,
                  TPZHorzAlignment horz, TPZVertAlignment vert)
{
    // With characters 10 wide, "ab cd" in a client 35 wide wraps after "ab " and measures 30.
    // Centred, the block moves by 17 - 15 = 2, and the second layout puts "ab" another 15 - 10 = 5
    // further in, at 7.
    TPZRect b = LayoutCaption(canvas, caption, labelFont, client, horz, true);
    int dx = 0, dy = 0;
    if (horz == haRight)
        dx = client.Right - b.Right;
    else if (horz == haCenter)
        dx = client.Right / 2 - b.Right / 2;
    if (vert == vaBottom)
        dy = client.Bottom - b.Bottom;
    else if (vert == vaCenter)
        dy = client.Bottom / 2 - b.Bottom / 2;
    b = {b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy};
    LayoutCaption(canvas, caption, labelFont, b, horz, false);
}

namespace {

// The label's canvas on a QPainter.
class TPainterCanvas : public IPZCanvas {
public:
    TPainterCanvas(QPainter& p, const QFont& font) : p_(p), font_(font) { SetState(state_); }

    TPZFontState State() const override { return state_; }
    void SetState(const TPZFontState& s) override
    {
        state_ = s;
        // Starting from the label's font each time keeps its family and size and lets a style be
        // switched off again.
        QFont f = font_;
        f.setBold(s.Bold);
        f.setItalic(s.Italic);
        f.setUnderline(s.Underline);
        p_.setFont(f);
        p_.setPen(s.Color);
    }
    int TextWidth(const QString& text) override { return p_.fontMetrics().horizontalAdvance(text); }
    int TextHeight(const QString&) override { return p_.fontMetrics().height(); }
    void TextOut(int x, int y, const QString& text) override
    {
        // QPainter places text by its baseline, so the ascent turns the top edge into that.
        p_.drawText(QPoint(x, y + p_.fontMetrics().ascent()), text);
    }

private:
    QPainter& p_;
    QFont font_;
    TPZFontState state_;
};

} // namespace

// The fill colour is read from the palette once, here; a later palette change does not alter it.
TPZLabel::TPZLabel(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::Window))
{
    resize(65, 17);
}

void TPZLabel::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

void TPZLabel::SetHorzAlignment(TPZHorzAlignment a)
{
    if (a != horz_) {
        horz_ = a;
        update();
    }
}

void TPZLabel::SetVertAlignment(TPZVertAlignment a)
{
    if (a != vert_) {
        vert_ = a;
        update();
    }
}

void TPZLabel::SetTransparent(bool on)
{
    if (on != transparent_) {
        transparent_ = on;
        // The attribute promises Qt that paintEvent covers every pixel, which holds only while it
        // fills the background. It must change together with transparent_.
        setAttribute(Qt::WA_OpaquePaintEvent, !on);
        update();
    }
}

void TPZLabel::SetColor(const QColor& c)
{
    if (c != color_) {
        color_ = c;
        update();
    }
}

TPZFontState TPZLabel::LabelFont() const
{
    const QFont f = font();
    // Read at each paint, so a new font or palette colour is also what the resets go back to.
    return {f.bold(), f.italic(), f.underline(), palette().color(foregroundRole())};
}

void TPZLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const TPZRect client{0, 0, width(), height()};
    if (!transparent_)
        p.fillRect(rect(), color_);
    TPainterCanvas canvas(p, font());
    PaintCaption(canvas, caption_, LabelFont(), client, horz_, vert_);
}

void TPZLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TPZLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left button pressed on the label and released inside it; dragging out
    // before the release cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    // Emitted last, when pressed_ is already cleared and the base class has had the event.
    if (click)
        emit Click();
}

void TPZLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's base handler calls mousePressEvent, which sets pressed_ again, so the second release of
    // a double click emits another Click after DblClick.
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}
