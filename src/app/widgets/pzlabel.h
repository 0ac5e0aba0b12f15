#pragma once

// TPZLabel: a label that word-wraps its caption and understands inline
// escapes for bold ("\B" on, "\b" off), italic ("\I", "\i"), underline ("\U",
// "\u"), a style reset ("\N"), colours ("\cRed", ... "\cN" back to the label's
// colour), line breaks ("\lb", CR, LF) and "\\" for one backslash. The status
// lines of the main window, the send dialog and the viewer are such labels.
//
// Escapes become two-character style markers (character 1 and a letter)
// before the layout; the layout works on an abstract canvas, so it is tested
// with a measurer of fixed widths.

#include <QColor>
#include <QString>
#include <QWidget>

enum TPZHorzAlignment { haLeft, haRight, haCenter };
enum TPZVertAlignment { vaTop, vaBottom, vaCenter };

// The character that starts a style marker; the letter after it says which.
inline constexpr QChar kStyleMarker = QChar(1);

// What a style marker can change.
struct TPZFontState {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QColor Color = Qt::black;
    bool operator==(const TPZFontState&) const = default;
};

class IPZCanvas {
public:
    virtual ~IPZCanvas() = default;
    virtual TPZFontState State() const = 0;
    virtual void SetState(const TPZFontState& state) = 0;
    virtual int TextWidth(const QString& text) = 0; // in the current state
    virtual int TextHeight(const QString& text) = 0;
    virtual void TextOut(int x, int y, const QString& text) = 0; // (x, y) is the top-left corner
};

// A rectangle with exclusive right and bottom edges.
struct TPZRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TPZRect&) const = default;
};

// The caption with escapes turned into markers and line breaks into LF.
QString TranslateEscapes(const QString& caption);

// Lays the caption out in r (wrapping at r's width) and draws it unless
// measureOnly; answers the text's bounds (from 0,0: widest line, total height).
// labelFont is the label's own style and colour, to which the resets go back.
TPZRect LayoutCaption(IPZCanvas& canvas, const QString& caption, const TPZFontState& labelFont, TPZRect r,
                      TPZHorzAlignment align, bool measureOnly);

// Where the text of a label goes: measured in the client rectangle, then moved
// by the alignments and drawn there.
void PaintCaption(IPZCanvas& canvas, const QString& caption, const TPZFontState& labelFont, const TPZRect& client,
                  TPZHorzAlignment horz, TPZVertAlignment vert);

class TPZLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
    explicit TPZLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TPZHorzAlignment HorzAlignment() const { return horz_; }
    void SetHorzAlignment(TPZHorzAlignment a);
    TPZVertAlignment VertAlignment() const { return vert_; }
    void SetVertAlignment(TPZVertAlignment a);
    // Transparent: nothing is filled behind the text. Opaque: Color fills the label.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);

    // The label's own style and colour (its font and foreground colour).
    TPZFontState LabelFont() const;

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
    TPZHorzAlignment horz_ = haLeft;
    TPZVertAlignment vert_ = vaTop;
    bool transparent_ = true;
    QColor color_;
    bool pressed_ = false;
};
