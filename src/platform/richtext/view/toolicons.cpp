/*
 * Draws the toolbar's icons in code, with no image files. ToolIcon paints the requested icon once
 * for each of four pixel sizes and gathers the pixmaps in one QIcon. Draw picks the shapes for the
 * icon and builds them from the helpers for letters, text lines, arrows and sheets of paper.
 * Coordinates are fractions of the side length s, so one description serves every size. The
 * helpers share the painter and, apart from Arrow, leave their pen or brush set on it, so each
 * shape sets what it needs before drawing.
 */
#include "platform/richtext/view/toolicons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace richtext {

namespace {

const QColor kInk(0x30, 0x30, 0x30);
const QColor kPaper(0xfb, 0xfb, 0xf6);

void Letter(QPainter& p, const QRectF& r, const QString& text, bool bold, bool italic, bool underline,
            const char* family = "DejaVu Sans")
{
    QFont f(QString::fromLatin1(family));
    // The letter is sized from its box, not from the icon: a box 16 high gives 12 pixels, as 12.48
    // is cut to a whole number.
    f.setPixelSize(static_cast<int>(r.height() * 0.78));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(r, Qt::AlignCenter, text);
}

// Lines of text in the given alignment: 0 left, 1 right, 2 justified, 3 centred.
void Lines(QPainter& p, double s, int align)
{
    const double lengths[] = {1.0, 0.6, 0.85, 0.5, 1.0};
    const double left = s * 0.12, width = s * 0.76;
    for (int i = 0; i < 5; ++i) {
        // Justified lines run the full width except the last, which stops at 0.55 as a paragraph's
        // end does. The other alignments share the ragged lengths and differ only in x: at s = 16
        // the second line is about 7.3 wide and starts at 1.9 on the left, 6.8 on the right or 4.4
        // centred.
        const double len = align == 2 ? (i == 4 ? 0.55 : 1.0) : lengths[i];
        const double w = width * len;
        double x = left;
        if (align == 1)
            x = left + width - w;
        else if (align == 3)
            x = left + (width - w) / 2;
        p.fillRect(QRectF(x, s * (0.17 + i * 0.15), w, s * 0.07), kInk);
    }
}

void Arrow(QPainter& p, double s, bool redo)
{
    p.save();
    if (redo) {
        // Shift and flip together turn x into s - x, so the arrow tip at 0.12 s lands at 0.88 s.
        // The flip alone would put the drawing left of the pixmap. The save and restore around the
        // body keep the mirroring from later drawing.
        p.translate(s, 0);
        p.scale(-1, 1);
    }
    QPen pen(kInk, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath arc;
    arc.moveTo(s * 0.3, s * 0.42);
    arc.cubicTo(s * 0.55, s * 0.2, s * 0.92, s * 0.35, s * 0.82, s * 0.72);
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(s * 0.12, s * 0.36);
    head.lineTo(s * 0.42, s * 0.2);
    head.lineTo(s * 0.42, s * 0.6);
    head.closeSubpath();
    // The head is filled without an outline, as the thick round pen of the arc would swell it and
    // blunt its corners.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(head);
    p.restore();
}

void Page(QPainter& p, const QRectF& r)
{
    // Pen widths follow the sheet but never fall below one pixel: a sheet 8 wide would otherwise
    // get 0.89.
    p.setPen(QPen(kInk, std::max(1.0, r.width() / 9)));
    p.setBrush(kPaper);
    p.drawRect(r);
    p.setPen(QPen(kInk, std::max(1.0, r.width() / 14)));
    for (int i = 1; i <= 3; ++i) {
        const double y = r.top() + r.height() * i / 4.5 + r.height() * 0.1;
        p.drawLine(QPointF(r.left() + r.width() * 0.2, y), QPointF(r.right() - r.width() * 0.2, y));
    }
}

// There is no default case, so an icon without a case of its own comes out blank. Only tiColour
// uses the colour argument.
void Draw(QPainter& p, double s, TToolIcon icon, const QColor& colour)
{
    const QRectF all(0, 0, s, s);
    switch (icon) {
    case TToolIcon::tiNormal: Letter(p, all, "A", false, false, false, "DejaVu Serif"); break;
    case TToolIcon::tiBold: Letter(p, all, "B", true, false, false); break;
    case TToolIcon::tiItalic: Letter(p, all, "I", false, true, false, "DejaVu Serif"); break;
    case TToolIcon::tiUnderline: Letter(p, all, "U", false, false, true); break;
    case TToolIcon::tiAlignLeft: Lines(p, s, 0); break;
    case TToolIcon::tiAlignRight: Lines(p, s, 1); break;
    case TToolIcon::tiAlignJustify: Lines(p, s, 2); break;
    case TToolIcon::tiAlignCenter: Lines(p, s, 3); break;
    case TToolIcon::tiColour:
        // The box is moved up and shortened to end at 0.8 s, which lifts the letter to make room
        // for the colour bar starting at 0.78 s.
        Letter(p, QRectF(0, -s * 0.1, s, s * 0.9), "A", true, false, false);
        p.fillRect(QRectF(s * 0.12, s * 0.78, s * 0.76, s * 0.16), colour);
        break;
    case TToolIcon::tiUndo: Arrow(p, s, false); break;
    case TToolIcon::tiRedo: Arrow(p, s, true); break;
    case TToolIcon::tiCopy:
        Page(p, QRectF(s * 0.1, s * 0.08, s * 0.5, s * 0.6));
        // The second sheet comes last because its paper fill has to hide the corner of the first.
        Page(p, QRectF(s * 0.38, s * 0.32, s * 0.5, s * 0.6));
        break;
    case TToolIcon::tiCut: {
        QPen pen(kInk, s * 0.09, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(s * 0.3, s * 0.08), QPointF(s * 0.62, s * 0.62));
        p.drawLine(QPointF(s * 0.7, s * 0.08), QPointF(s * 0.38, s * 0.62));
        // Without a fill the scissors' handles stay open rings.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(s * 0.3, s * 0.76), s * 0.14, s * 0.14);
        p.drawEllipse(QPointF(s * 0.7, s * 0.76), s * 0.14, s * 0.14);
        break;
    }
    case TToolIcon::tiPaste:
        p.setPen(QPen(kInk, std::max(1.0, s / 16)));
        p.setBrush(QColor(0xb8, 0x8a, 0x4a));
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.14, s * 0.56, s * 0.76), s * 0.06, s * 0.06);
        p.setBrush(kInk);
        p.drawRect(QRectF(s * 0.28, s * 0.08, s * 0.24, s * 0.12));
        Page(p, QRectF(s * 0.42, s * 0.36, s * 0.46, s * 0.56));
        break;
    case TToolIcon::tiSpellCheck: {
        // The raised box centres the letters at 0.22 s, leaving the lower part to the tick, which
        // is drawn over them.
        Letter(p, QRectF(0, -s * 0.18, s, s * 0.8), "abc", true, false, false, "DejaVu Sans Condensed");
        QPen pen(QColor(0x1a, 0x8a, 0x2a), s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(s * 0.3, s * 0.72);
        tick.lineTo(s * 0.45, s * 0.88);
        tick.lineTo(s * 0.8, s * 0.56);
        p.drawPath(tick);
        break;
    }
    }
}

} // namespace

QIcon ToolIcon(TToolIcon icon, const QColor& colour)
{
    QIcon result;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        // A new pixmap's contents are undefined, so it is cleared before anything is painted.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        Draw(p, size, icon, colour);
        // Painting must be over before the pixmap is handed to the icon.
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

} // namespace richtext
