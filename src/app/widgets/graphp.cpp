/*
 * Draws a bevelled caption bar and turns mouse events into Click and DblClick. Property setters
 * store a value and ask for a repaint; some skip it when nothing changed. Painting works from the
 * outside in: each frame shrinks one shared rectangle, and what remains is filled and holds the
 * caption.
 */
#include "app/widgets/graphp.h"

#include <QMouseEvent>
#include <QPainter>

// The panel colour is taken from the palette once, here; the bevel colours are looked up at each
// paint.
TGraphicPanel::TGraphicPanel(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::Button))
{
    // Qt does not erase the background for this widget, so paintEvent has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(185, 41);
}

void TGraphicPanel::SetCaption(const QString& caption)
{
    if (caption != caption_) {
        caption_ = caption;
        update();
    }
}

void TGraphicPanel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    update();
}

void TGraphicPanel::SetBevelInner(TPanelBevel b)
{
    bevelInner_ = b;
    update();
}

void TGraphicPanel::SetBevelOuter(TPanelBevel b)
{
    bevelOuter_ = b;
    update();
}

void TGraphicPanel::SetBevelWidth(int w)
{
    bevelWidth_ = w;
    update();
}

void TGraphicPanel::SetBorderWidth(int w)
{
    borderWidth_ = w;
    update();
}

void TGraphicPanel::SetBorderStyle(TBorderStyle s)
{
    if (s != borderStyle_) {
        borderStyle_ = s;
        update();
    }
}

void TGraphicPanel::SetColor(const QColor& c)
{
    if (c != color_) {
        color_ = c;
        update();
    }
}

// Draws n nested one-pixel rings and leaves in r the area inside them. A 10 by 10 rectangle at 0
// with n = 2 becomes 2 to 7 on both axes; n = 0 changes nothing.
void TGraphicPanel::DrawBevelFrame(QPainter& p, QRect& r, const QColor& top, const QColor& bottom, int n)
{
    // Work on exclusive edges, as the frame is specified; QRect's right() is inclusive.
    int left = r.left(), t = r.top(), right = r.left() + r.width() - 1, b = r.top() + r.height() - 1;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k < n; ++k) {
        p.setPen(QPen(top, 0));
        p.drawLine(left, b, left, t);
        p.drawLine(left, t, right - 1, t);
        p.setPen(QPen(bottom, 0));
        // Drawn after the top colour, so the bottom-left corner takes the bottom colour; the
        // top-right corner does too, as the top line stops one pixel short.
        p.drawLine(right, t, right, b);
        p.drawLine(right, b, left, b);
        ++left;
        ++t;
        --right;
        --b;
    }
    r = QRect(QPoint(left, t), QPoint(right, b));
}

void TGraphicPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // A lowered bevel swaps the two colours; a kind that is neither none nor lowered is drawn
    // raised.
    const auto bevel = [&](TPanelBevel kind) {
        if (kind == bvNone)
            return;
        DrawBevelFrame(p, r, kind == bvLowered ? shadow : highlight, kind == bvLowered ? highlight : shadow,
                       bevelWidth_);
    };
    if (borderStyle_ == bsSingle)
        DrawBevelFrame(p, r, Qt::black, Qt::black, 1);
    bevel(bevelOuter_);
    // The border is painted in the panel colour, not skipped, because nothing else would fill that
    // ring.
    DrawBevelFrame(p, r, color_, color_, borderWidth_);
    bevel(bevelInner_);

    p.fillRect(r, color_);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    // For a rectangle from 2 with height 37 and a line height of 15, the top is (2 + 2 + 37 - 15)
    // / 2 = 13.
    const int h = p.fontMetrics().height();
    // The caption's line is centred on the rectangle's middle, as the bars have always had it.
    const int top = (r.top() + r.top() + r.height() - h) / 2;
    const QRect line(r.left(), top, r.width(), h);
    Qt::Alignment align = Qt::AlignVCenter;
    align |= alignment_ == taLeftJustify    ? Qt::AlignLeft
             : alignment_ == taRightJustify ? Qt::AlignRight
                                            : Qt::AlignHCenter;
    p.drawText(line, int(align) | Qt::TextExpandTabs | Qt::TextSingleLine, caption_);
}

void TGraphicPanel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TGraphicPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left button both pressed and released inside the panel; dragging out
    // before the release cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    // Emitted last, when the press state is already cleared and the base class has finished.
    if (click)
        emit Click();
}

void TGraphicPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base implementation calls mousePressEvent, so pressed_ is set again and the release that
    // follows emits another Click after DblClick.
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}
