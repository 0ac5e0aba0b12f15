#pragma once

// The fax viewer control: a scroll area that owns one viewer engine and is
// its window.  The engine keeps the page, the offsets and the scroll limits;
// the control's scroll bars only mirror them and hand every request back to
// the engine.  The control keeps the viewer's settings as properties, sends
// each one to the engine, raises the engine's error answers as exceptions and
// turns the engine's two notices and dropped files into events.

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/fxerrors.h"
#include "platform/base/controltypes.h"
#include "faximage/fxfaxcvt.h" // TAutoScaleMode, shared with the unpacker component
#include "faximage/viewer.h"

// The Qt cursor shape of a cursor number (the arrow for unknown numbers).
Qt::CursorShape CursorShapeOf(TCursor cursor);

// Colours as 0x00BBGGRR.
using TColor = uint32_t;

// A page bitmap (0 bit = black) as a one-bit image whose colour 0 is black
// and colour 1 white, the form in which a marked block goes to the clipboard.
QImage MonoBitmapToImage(const MonoBitmap& bitmap);

class TFxCustomFaxViewer;

using TViewerNotifyEvent = std::function<void(TFxCustomFaxViewer* sender)>;
using TViewerErrorEvent = std::function<void(TFxCustomFaxViewer* sender, int errorCode)>;
using TViewerFileDropEvent = std::function<void(TFxCustomFaxViewer* sender, const std::string& fileName)>;

class TFxCustomFaxViewer : public QAbstractScrollArea, public TFxComponent, private IViewerHost {
    Q_OBJECT

public:
    explicit TFxCustomFaxViewer(QWidget* parent = nullptr);
    ~TFxCustomFaxViewer() override;

    // ---- properties ----
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TColor FGColor() const { return fgColor_; }
    void SetFGColor(TColor value);
    TColor BGColor() const { return bgColor_; }
    void SetBGColor(TColor value);
    bool Scaling() const { return scaling_; }
    void SetScaling(bool value);
    uint32_t HorizMult() const { return horizMult_; }
    void SetHorizMult(uint32_t value);
    uint32_t HorizDiv() const { return horizDiv_; }
    void SetHorizDiv(uint32_t value);
    uint32_t VertMult() const { return vertMult_; }
    void SetVertMult(uint32_t value);
    uint32_t VertDiv() const { return vertDiv_; }
    void SetVertDiv(uint32_t value);
    TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
    void SetAutoScaleMode(TAutoScaleMode value);
    bool WhitespaceCompression() const { return whitespaceCompression_; }
    void SetWhitespaceCompression(bool value);
    uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
    void SetWhitespaceFrom(uint32_t value);
    uint32_t WhitespaceTo() const { return whitespaceTo_; }
    void SetWhitespaceTo(uint32_t value);
    uint32_t HorizScroll() const { return horizScroll_; }
    void SetHorizScroll(uint32_t value);
    uint32_t VertScroll() const { return vertScroll_; }
    void SetVertScroll(uint32_t value);
    // Dropped files are always accepted: the value written is ignored.
    bool AcceptDragged() const { return true; }
    void SetAcceptDragged(bool) {}
    bool LoadWholeFax() const { return loadWholeFax_; }
    void SetLoadWholeFax(bool value);
    TCursor BusyCursor() const { return busyCursor_; }
    void SetBusyCursor(TCursor value);
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value);

    TViewerNotifyEvent OnPageChange;
    TViewerErrorEvent OnViewerError;
    TViewerFileDropEvent OnDropFile;

    // ---- methods ----
    void SetPageRotation(uint32_t rotation);
    uint32_t PageRotation() const { return pageRotation_; }
    void ShowPage(uint32_t page);
    uint32_t PageTotal() const;
    uint32_t ShownPage() const;
    int32_t ShownPageWidth() const;
    void StartUpdate();
    void FinishUpdate();
    void ShowFirstPage();
    void ShowLastPage();
    void ShowNextPage();
    void ShowPreviousPage();

    // Designing shows only the control's name on the background colour, for
    // good; writing FileName then only stores the name.
    void SetDesigning();
    bool Designing() const { return designing_; }

    // The engine behind the control, for the few messages that have no
    // property (marking and copying).
    TViewer& Viewer() { return *viewer_; }

protected:
    virtual void DoDropFile();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // IViewerHost
    int ClientWidth() const override;
    int ClientHeight() const override;
    void InvalidateAll() override;
    void InvalidateRect(const ViewerRect& rect) override;
    void UpdateNow() override;
    void ScrollContents(int dx, int dy) override;
    void SetScrollRange(bool vertical, int max) override;
    void SetScrollPos(bool vertical, int pos) override;
    void PostResize() override;
    void PageChanged(uint32_t page) override;
    void ViewerError(int code) override;
    intptr_t SetCursor(intptr_t cursor) override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void StartDragTimer(int intervalMs) override;
    void StopDragTimer() override;
    void CursorPos(int& x, int& y) const override;
    bool PutOnClipboard(const MonoBitmap& bitmap) override;
    void DrawCaption(PaintSurface& surface, int x, int y, const std::string& caption) override;

    void SendScale();
    void SendWhitespace();
    void BarAction(bool vertical, int action);
    void ResetViewState();

    std::unique_ptr<TViewer> viewer_;
    QImage buffer_;
    QRegion pending_;
    QTimer dragTimer_;
    QPoint lastMouse_;
    bool mirroring_ = false;
    bool barPressed_[2] = {false, false};
    int wheelRemainder_ = 0;
    intptr_t shownCursor_ = kArrowCursor;
    bool cursorOverridden_ = false;
    bool designing_ = false;

    TBorderStyle borderStyle_ = bsSingle;
    TColor fgColor_ = 0;
    TColor bgColor_ = 0xFFFFFF;
    bool scaling_ = false;
    uint32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
    TAutoScaleMode autoScaleMode_ = asDoubleHeight;
    bool whitespaceCompression_ = false;
    uint32_t whitespaceFrom_ = 0, whitespaceTo_ = 0;
    uint32_t horizScroll_ = 8, vertScroll_ = 8;
    std::string fileName_;
    bool loadWholeFax_ = false;
    uint32_t pageRotation_ = 0;
    TCursor busyCursor_ = crDefault;
};

// The control with its properties published; it adds nothing else.
class TFxFaxViewer : public TFxCustomFaxViewer {
    Q_OBJECT

public:
    using TFxCustomFaxViewer::TFxCustomFaxViewer;
};
