#pragma once

// TGraphicPanel: a panel with bevels and a centred caption and no children of
// its own; the coloured title bars above the main window's two lists.

#include <QColor>
#include <QString>
#include <QWidget>

#include "platform/base/controltypes.h" // TBorderStyle

class QPainter;

enum TPanelBevel { bvNone, bvLowered, bvRaised };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TGraphicPanel : public QWidget {
    Q_OBJECT

public:
    explicit TGraphicPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel b);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int w);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle s);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    // Kept with the panel; it changes nothing.
    bool Locked() const { return locked_; }
    void SetLocked(bool on) { locked_ = on; }

    // Draws n nested one-pixel frames, top and left edges in one colour, bottom
    // and right in the other, and shrinks r (exclusive right/bottom) by n on every side.
    static void DrawBevelFrame(QPainter& p, QRect& r, const QColor& top, const QColor& bottom, int n);

signals:
    void Click();
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString caption_;
    TAlignment alignment_ = taCenter;
    TPanelBevel bevelInner_ = bvNone;
    TPanelBevel bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TBorderStyle borderStyle_ = bsNone;
    QColor color_;
    bool locked_ = false;
    bool pressed_ = false;
};
