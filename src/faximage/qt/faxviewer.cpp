/*
 * Hosts a fax viewing engine in a Qt scroll area and translates in both directions. Qt events
 * become engine messages such as wmKeyDown, wmVScroll and vPaint, while the engine's requests for
 * repainting, scrolling, cursor, timer and clipboard come back as Qt calls. Setters drop unchanged
 * values, keep a copy and pass the setting on; a successful load puts rotation and scale copies
 * back to their starting values. Two shared states need care: pending_ collects the area that
 * UpdateNow must paint at once, and mirroring_ marks scroll bar changes that must not return to
 * the engine as user requests.
 */
#include "faximage/qt/faxviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <cstring>
#include <vector>

namespace {

uint16_t AutoScaleFlag(TAutoScaleMode mode)
{
    switch (mode) {
    case asDoubleHeight: return 2;
    case asHalfWidth: return 4;
    default: return 0;
    }
}

// Keys outside the table still reach the engine as Other; its answer decides whether the event is
// consumed or goes on to the base class.
ViewerKey KeyOf(int key)
{
    switch (key) {
    case Qt::Key_Control: return ViewerKey::Ctrl;
    case Qt::Key_PageUp: return ViewerKey::PageUp;
    case Qt::Key_PageDown: return ViewerKey::PageDown;
    case Qt::Key_Home: return ViewerKey::Home;
    case Qt::Key_End: return ViewerKey::End;
    case Qt::Key_Left: return ViewerKey::Left;
    case Qt::Key_Up: return ViewerKey::Up;
    case Qt::Key_Right: return ViewerKey::Right;
    case Qt::Key_Down: return ViewerKey::Down;
    default: return ViewerKey::Other;
    }
}

// The scroll request of a scroll bar action; -1 for none.
int RequestOf(int action)
{
    // Both bars share these names, so on the horizontal bar srLineDown is one step towards the
    // maximum and srTop is the minimum.
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return srLineDown;
    case QAbstractSlider::SliderSingleStepSub: return srLineUp;
    case QAbstractSlider::SliderPageStepAdd: return srPageDown;
    case QAbstractSlider::SliderPageStepSub: return srPageUp;
    case QAbstractSlider::SliderToMinimum: return srTop;
    case QAbstractSlider::SliderToMaximum: return srBottom;
    case QAbstractSlider::SliderMove: return srThumbTrack;
    default: return -1;
    }
}

std::string LocalName(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

// Keeps the order of the drop and skips URLs that are not local files. Null data, or data without
// URLs, gives an empty list, which the drag handlers take as the sign to refuse.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> names;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                names.push_back(LocalName(url));
    return names;
}

} // namespace

Qt::CursorShape CursorShapeOf(TCursor cursor)
{
    switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

// An empty bitmap, or an image Qt cannot allocate, gives a null QImage, so callers must be ready
// for one.
QImage MonoBitmapToImage(const MonoBitmap& bitmap)
{
    if (bitmap.IsEmpty())
        return QImage();
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Mono);
    if (image.isNull())
        return image;
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    // Both keep the leftmost pixel in the most significant bit; only the row
    // padding differs.
    const auto bytes = static_cast<size_t>((bitmap.Width() + 7) / 8);
    // Rows go over one at a time because QImage pads each to a multiple of 4 bytes: a 10-pixel row
    // copies (10 + 7) / 8 = 2 bytes into a 4-byte line.
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.Row(y), bytes);
    return image;
}

// ---- construction ------------------------------------------------------------

TFxCustomFaxViewer::TFxCustomFaxViewer(QWidget* parent) : QAbstractScrollArea(parent), dragTimer_(this)
{
    // The engine paints every pixel of what it is asked to paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // Has to match the initial bsSingle of borderStyle_, since SetBorderStyle returns early for
    // the stored value and would not apply this frame.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    resize(100, 50);

    dragTimer_.setObjectName(QStringLiteral("dragTimer"));
    dragTimer_.setTimerType(Qt::PreciseTimer);
    connect(&dragTimer_, &QTimer::timeout, this, [this] { viewer_->wmTimer(); });
    for (bool vertical : {true, false}) {
        QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
        bar->setRange(0, 0);
        bar->installEventFilter(this);
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, vertical](int action) { BarAction(vertical, action); });
    }

    // The cast is needed here: IViewerHost is a private base, and make_unique, being outside the
    // class, could not convert to it. The calls below then hand the new engine the members'
    // initial values, which the setters would skip as unchanged.
    viewer_ = std::make_unique<TViewer>(static_cast<IViewerHost&>(*this));
    viewer_->fxwViewSetFG(fgColor_);
    viewer_->fxwViewSetBG(bgColor_);
    viewer_->fxwViewSetScroll(horizScroll_, vertScroll_);
    viewer_->fxwViewSetAutoScale(AutoScaleFlag(autoScaleMode_));
    viewer_->fxwViewSetLoadWholeFax(loadWholeFax_);
    viewer_->fxwViewSetBusyCursor(busyCursor_);

    // The design caption follows the control's name.
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        if (designing_)
            viewer_->fxwViewSetDesignMode(name.toStdString());
    });
}

TFxCustomFaxViewer::~TFxCustomFaxViewer()
{
    // The engine lets go of the mouse and its timer while the widget still exists.
    viewer_.reset();
    // An override cursor belongs to the whole application and would outlive the control if it were
    // not popped here.
    if (cursorOverridden_)
        QGuiApplication::restoreOverrideCursor();
}

void TFxCustomFaxViewer::SetDesigning()
{
    if (designing_)
        return;
    designing_ = true;
    viewer_->fxwViewSetDesignMode(objectName().toStdString());
}

// ---- properties ----------------------------------------------------------------

void TFxCustomFaxViewer::SetBorderStyle(TBorderStyle value)
{
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    if (value == bsSingle) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

void TFxCustomFaxViewer::SetFGColor(TColor value)
{
    if (value == fgColor_)
        return;
    fgColor_ = value;
    viewer_->fxwViewSetFG(value);
    viewport()->update();
}

void TFxCustomFaxViewer::SetBGColor(TColor value)
{
    if (value == bgColor_)
        return;
    bgColor_ = value;
    viewer_->fxwViewSetBG(value);
    viewport()->update();
}

// While scaling is off the engine gets 1:1 and the four stored values wait. A HorizDiv of 2
// written then reads back as 2, but takes effect only when SetScaling(true) sends 1/2 by 1/1.
void TFxCustomFaxViewer::SendScale()
{
    if (scaling_)
        RaiseOnErrorCode(this, viewer_->fxwViewSetScale(horizMult_, horizDiv_, vertMult_, vertDiv_));
    else
        RaiseOnErrorCode(this, viewer_->fxwViewSetScale(1, 1, 1, 1));
}

void TFxCustomFaxViewer::SetScaling(bool value)
{
    if (value == scaling_)
        return;
    scaling_ = value;
    SendScale();
}

namespace {

// The shared rule of the four scale values: 0 and the stored value change nothing.
template <class Send> void WriteScaleValue(uint32_t& stored, uint32_t value, bool scaling, Send send)
{
    // Refusing 0 keeps a zero divisor from reaching the engine. The value is stored before the
    // send because SendScale reads the members.
    if (value == 0 || value == stored)
        return;
    stored = value;
    if (scaling)
        send();
}

} // namespace

void TFxCustomFaxViewer::SetHorizMult(uint32_t value)
{
    WriteScaleValue(horizMult_, value, scaling_, [this] { SendScale(); });
}

void TFxCustomFaxViewer::SetHorizDiv(uint32_t value)
{
    WriteScaleValue(horizDiv_, value, scaling_, [this] { SendScale(); });
}

void TFxCustomFaxViewer::SetVertMult(uint32_t value)
{
    WriteScaleValue(vertMult_, value, scaling_, [this] { SendScale(); });
}

void TFxCustomFaxViewer::SetVertDiv(uint32_t value)
{
    WriteScaleValue(vertDiv_, value, scaling_, [this] { SendScale(); });
}

void TFxCustomFaxViewer::SetAutoScaleMode(TAutoScaleMode value)
{
    if (value == autoScaleMode_)
        return;
    viewer_->fxwViewSetAutoScale(AutoScaleFlag(value));
    autoScaleMode_ = value;
}

// From and To travel as a pair, and 0, 0 stands for compression switched off. With compression on,
// each setter sends at once with the other's current value, so changing both passes through a
// mixed pair; writing them before switching compression on avoids that.
void TFxCustomFaxViewer::SendWhitespace()
{
    if (whitespaceCompression_)
        RaiseOnErrorCode(this, viewer_->fxwViewSetWhitespace(whitespaceFrom_, whitespaceTo_));
    else
        RaiseOnErrorCode(this, viewer_->fxwViewSetWhitespace(0, 0));
}

void TFxCustomFaxViewer::SetWhitespaceCompression(bool value)
{
    if (value == whitespaceCompression_)
        return;
    whitespaceCompression_ = value;
    SendWhitespace();
}

void TFxCustomFaxViewer::SetWhitespaceFrom(uint32_t value)
{
    if (value == whitespaceFrom_)
        return;
    whitespaceFrom_ = value;
    if (whitespaceCompression_)
        SendWhitespace();
}

void TFxCustomFaxViewer::SetWhitespaceTo(uint32_t value)
{
    if (value == whitespaceTo_)
        return;
    whitespaceTo_ = value;
    if (whitespaceCompression_)
        SendWhitespace();
}

// The engine takes both steps together, so the vertical one is resent unchanged. The bar's own
// single step picks up the new value when SetScrollRange next runs.
void TFxCustomFaxViewer::SetHorizScroll(uint32_t value)
{
    if (value == horizScroll_)
        return;
    horizScroll_ = value;
    viewer_->fxwViewSetScroll(horizScroll_, vertScroll_);
}

void TFxCustomFaxViewer::SetVertScroll(uint32_t value)
{
    if (value == vertScroll_)
        return;
    vertScroll_ = value;
    viewer_->fxwViewSetScroll(horizScroll_, vertScroll_);
}

void TFxCustomFaxViewer::SetLoadWholeFax(bool value)
{
    if (value == loadWholeFax_)
        return;
    viewer_->fxwViewSetLoadWholeFax(value);
    loadWholeFax_ = value;
}

void TFxCustomFaxViewer::SetBusyCursor(TCursor value)
{
    if (value == busyCursor_)
        return;
    viewer_->fxwViewSetBusyCursor(value);
    busyCursor_ = value;
}

// Brings the control's copies in line after a successful load and sends nothing. A HorizDiv of 2
// set for the previous fax reads 1 afterwards, while scaling_ keeps its value, so with scaling on
// the next scale write goes straight to the engine.
void TFxCustomFaxViewer::ResetViewState()
{
    // A load leaves the engine unturned at 1:1.
    pageRotation_ = 0;
    horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
}

void TFxCustomFaxViewer::SetFileName(const std::string& value)
{
    // Writing the name already held does not reload the file, even if its contents have changed on
    // disk.
    if (value == fileName_)
        return;
    fileName_ = value;
    if (designing_)
        return;
    const int code = viewer_->fxwViewSetFile(value);
    if (code < 0) {
        // The name follows what the viewer shows: the previous file when the
        // new one was refused before loading began, none when it failed later.
        fileName_ = viewer_->FileName();
        // The name is settled before this call because raising leaves the method by an exception;
        // rotation and scale copies stay untouched on this path.
        RaiseOnErrorCode(this, code);
        return;
    }
    ResetViewState();
}

// ---- methods ---------------------------------------------------------------------

void TFxCustomFaxViewer::SetPageRotation(uint32_t rotation)
{
    // Rotation wraps round in steps of one turn per four: 4 becomes 0 and 5 becomes 1. A caller's
    // -1 arrives as 4294967295 and becomes 3, one step backwards. The member changes only after
    // the engine has accepted the rotation.
    rotation %= 4;
    if (rotation == pageRotation_)
        return;
    const int code = viewer_->fxwViewSetRotation(rotation);
    if (code < 0) {
        RaiseOnErrorCode(this, code);
        return;
    }
    pageRotation_ = rotation;
}

void TFxCustomFaxViewer::ShowPage(uint32_t page)
{
    // These two cases return quietly before the range check, so asking for the page already shown,
    // or for a page with no file open, raises nothing. Otherwise pages count from 1, and 0 or a
    // number past PageTotal() raises ecBadArgument.
    if (page == ShownPage() || fileName_.empty())
        return;
    if (page == 0 || page > PageTotal())
        RaiseErrorCode(ecBadArgument);
    RaiseOnErrorCode(this, viewer_->fxwViewGotoPage(page));
}

uint32_t TFxCustomFaxViewer::PageTotal() const
{
    return viewer_->fxwViewGetNumPages();
}

uint32_t TFxCustomFaxViewer::ShownPage() const
{
    return viewer_->fxwViewGetCurPage();
}

int32_t TFxCustomFaxViewer::ShownPageWidth() const
{
    ViewerRect r;
    viewer_->fxwViewGetPageDim(r);
    return r.Right + 1;
}

void TFxCustomFaxViewer::StartUpdate()
{
    viewer_->fxwViewStartUpdate();
}

void TFxCustomFaxViewer::FinishUpdate()
{
    viewer_->fxwViewEndUpdate();
}

void TFxCustomFaxViewer::ShowFirstPage()
{
    if (!fileName_.empty())
        ShowPage(1);
}

void TFxCustomFaxViewer::ShowLastPage()
{
    if (!fileName_.empty())
        ShowPage(PageTotal());
}

// Stops quietly on the last page; without the test, ShowPage would be asked for PageTotal() + 1
// and raise an error.
void TFxCustomFaxViewer::ShowNextPage()
{
    if (!fileName_.empty() && ShownPage() != PageTotal())
        ShowPage(ShownPage() + 1);
}

// Stops quietly on page 1, where going on would ask ShowPage for page 0.
void TFxCustomFaxViewer::ShowPreviousPage()
{
    if (!fileName_.empty() && ShownPage() != 1)
        ShowPage(ShownPage() - 1);
}

void TFxCustomFaxViewer::DoDropFile()
{
    // Calling an empty std::function throws bad_function_call, so each event is tested before use.
    // The handler gets the name the control settled on, which after a failed load need not be the
    // dropped one.
    if (OnDropFile)
        OnDropFile(this, fileName_);
}

// ---- the engine's window ---------------------------------------------------------

int TFxCustomFaxViewer::ClientWidth() const
{
    return viewport()->width();
}

int TFxCustomFaxViewer::ClientHeight() const
{
    return viewport()->height();
}

// Qt keeps its own record of what needs painting but does not hand it out, so pending_ repeats it
// for UpdateNow. The full rectangle replaces whatever was collected before.
void TFxCustomFaxViewer::InvalidateAll()
{
    pending_ = QRegion(viewport()->rect());
    viewport()->update();
}

void TFxCustomFaxViewer::InvalidateRect(const ViewerRect& r)
{
    // ViewerRect ends one past its last pixel, while a QRect built from two points includes both.
    // Left 0 and Right 100 therefore become columns 0 to 99.
    const QRect rect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    pending_ += rect;
    viewport()->update(rect);
}

void TFxCustomFaxViewer::UpdateNow()
{
    if (pending_.isEmpty())
        return;
    // repaint runs paintEvent before it returns, so the region is taken and cleared first;
    // anything invalidated during that painting then stays in pending_ for the next call.
    const QRegion region = pending_;
    pending_ = QRegion();
    // For a hidden viewport the region is simply dropped, since Qt paints the widget when it is
    // shown.
    if (viewport()->isVisible())
        viewport()->repaint(region);
}

// Moves the pixels already on screen and adds the uncovered strip to pending_. In an 800 by 600
// viewport, dy = -16 moves the contents up and leaves QRect(0, 584, 800, 16) to paint. Areas still
// waiting to be painted move along with the contents, or they would name the wrong place
// afterwards.
void TFxCustomFaxViewer::ScrollContents(int dx, int dy)
{
    const int w = viewport()->width(), h = viewport()->height();
    pending_.translate(dx, dy);
    if (dx > 0)
        pending_ += QRect(0, 0, dx, h);
    else if (dx < 0)
        pending_ += QRect(w + dx, 0, -dx, h);
    if (dy > 0)
        pending_ += QRect(0, 0, w, dy);
    else if (dy < 0)
        pending_ += QRect(0, h + dy, w, -dy);
    pending_ &= QRegion(viewport()->rect());
    viewport()->scroll(dx, dy);
}

void TFxCustomFaxViewer::SetScrollRange(bool vertical, int max)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    mirroring_ = true;
    // A negative limit counts as nothing to scroll and gives the range 0..0, for which Qt's
    // default policy hides the bar.
    bar->setRange(0, std::max(max, 0));
    bar->setPageStep(std::max(vertical ? viewport()->height() : viewport()->width(), 1));
    bar->setSingleStep(static_cast<int>(vertical ? vertScroll_ : horizScroll_));
    mirroring_ = false;
}

void TFxCustomFaxViewer::SetScrollPos(bool vertical, int pos)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    mirroring_ = true;
    // A changed value makes QAbstractScrollArea call scrollContentsBy; its empty override keeps
    // the contents from being moved a second time.
    bar->setValue(pos);
    mirroring_ = false;
}

// Queued, so that wmSize runs from the event loop after the current engine call has returned.
// Naming this as the context makes Qt discard the call if the control is destroyed first.
void TFxCustomFaxViewer::PostResize()
{
    QMetaObject::invokeMethod(
        this, [this] { viewer_->wmSize(); }, Qt::QueuedConnection);
}

void TFxCustomFaxViewer::PageChanged(uint32_t)
{
    if (OnPageChange)
        OnPageChange(this);
}

void TFxCustomFaxViewer::ViewerError(int code)
{
    if (OnViewerError)
        OnViewerError(this, code);
}

intptr_t TFxCustomFaxViewer::SetCursor(intptr_t cursor)
{
    // The busy cursor shows wherever the pointer is while pages are unpacked.
    const intptr_t previous = shownCursor_;
    // Qt stacks override cursors, so the control pops its own before pushing another and never has
    // more than one on the stack. crDefault only pops. The returned number lets the caller put the
    // earlier cursor back.
    if (cursorOverridden_) {
        QGuiApplication::restoreOverrideCursor();
        cursorOverridden_ = false;
    }
    if (cursor != crDefault) {
        QGuiApplication::setOverrideCursor(QCursor(CursorShapeOf(static_cast<TCursor>(cursor))));
        cursorOverridden_ = true;
    }
    shownCursor_ = cursor;
    return previous;
}

void TFxCustomFaxViewer::CaptureMouse()
{
    viewport()->grabMouse();
}

void TFxCustomFaxViewer::ReleaseMouse()
{
    viewport()->releaseMouse();
}

void TFxCustomFaxViewer::StartDragTimer(int intervalMs)
{
    dragTimer_.start(intervalMs);
}

void TFxCustomFaxViewer::StopDragTimer()
{
    dragTimer_.stop();
}

void TFxCustomFaxViewer::CursorPos(int& x, int& y) const
{
    // The captured mouse reports every move, so the last one is where the pointer is.
    x = lastMouse_.x();
    y = lastMouse_.y();
}

bool TFxCustomFaxViewer::PutOnClipboard(const MonoBitmap& bitmap)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setImage(MonoBitmapToImage(bitmap));
    return true;
}

void TFxCustomFaxViewer::DrawCaption(PaintSurface& s, int x, int y, const std::string& caption)
{
    // The image wraps the surface's memory without copying, so the text lands directly in the
    // paint buffer. Stride counts pixels, and the constructor wants bytes, 4 for each RGB32 pixel.
    QImage image(reinterpret_cast<uchar*>(s.Pixels), s.Width, s.Height, s.Stride * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // drawText takes the baseline while y is the top of the text: with y = 10 and an ascent of 12,
    // the baseline is at 22.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), QString::fromStdString(caption));
}

// ---- Qt events -------------------------------------------------------------------

void TFxCustomFaxViewer::paintEvent(QPaintEvent* event)
{
    const QSize size = viewport()->size();
    if (size.isEmpty())
        return;
    // A new buffer holds no defined pixels. That does no harm, because each rectangle is painted
    // by the engine before it is copied to the screen.
    if (buffer_.size() != size)
        buffer_ = QImage(size, QImage::Format_RGB32);
    PaintSurface surface{reinterpret_cast<uint32_t*>(buffer_.bits()), buffer_.width(), buffer_.height(),
                         static_cast<int>(buffer_.bytesPerLine() / 4)};
    QPainter painter(viewport());
    for (const QRect& r : event->region()) {
        // QRect's right and bottom are the last pixels inside, so 1 is added to get the engine's
        // exclusive edges: 0 to 99 becomes 0 to 100.
        viewer_->vPaint(surface, ViewerRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        painter.drawImage(r.topLeft(), buffer_, r);
    }
}

void TFxCustomFaxViewer::resizeEvent(QResizeEvent*)
{
    viewer_->wmSize();
}

void TFxCustomFaxViewer::scrollContentsBy(int, int)
{
    // The engine moves the contents itself; the bars only mirror its offsets.
}

// Passes a user's action on a bar to the engine as a scroll request and then sets the bar to the
// offset the engine chose. Actions arriving while mirroring_ is set are ignored, since they come
// from the control's own changes.
void TFxCustomFaxViewer::BarAction(bool vertical, int action)
{
    if (mirroring_)
        return;
    const int request = RequestOf(action);
    if (request < 0)
        return;
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    mirroring_ = true;
    const int position = bar->sliderPosition();
    vertical ? viewer_->wmVScroll(request, position) : viewer_->wmHScroll(request, position);
    // Wheel turns and keys on the bar end at once; a mouse operation of the
    // bar ends when its button is released.
    if (!barPressed_[vertical ? 0 : 1])
        vertical ? viewer_->wmVScroll(srEndScroll, 0) : viewer_->wmHScroll(srEndScroll, 0);
    // Qt announces an action after moving sliderPosition but before taking it over as the value.
    // Writing the engine's offset here therefore makes the bar settle where the engine really
    // went, not where its own step would have put it.
    bar->setSliderPosition(vertical ? viewer_->VertOffset() : viewer_->HorizOffset());
    mirroring_ = false;
}

bool TFxCustomFaxViewer::eventFilter(QObject* watched, QEvent* event)
{
    const bool vertical = watched == verticalScrollBar();
    if (vertical || watched == horizontalScrollBar()) {
        // Qt delivers the second press of a double click as MouseButtonDblClick, so both types
        // must set the flag; otherwise BarAction would end the scroll while the button is still
        // down. The event is still passed on for the bar to handle.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            barPressed_[vertical ? 0 : 1] = true;
        } else if (event->type() == QEvent::MouseButtonRelease && barPressed_[vertical ? 0 : 1]) {
            barPressed_[vertical ? 0 : 1] = false;
            vertical ? viewer_->wmVScroll(srEndScroll, 0) : viewer_->wmHScroll(srEndScroll, 0);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TFxCustomFaxViewer::keyPressEvent(QKeyEvent* event)
{
    if (viewer_->wmKeyDown(KeyOf(event->key())))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void TFxCustomFaxViewer::keyReleaseEvent(QKeyEvent* event)
{
    // A held key produces repeated release and press pairs on some platforms. Skipping the
    // repeated releases lets the engine see the key go up only when it really does.
    if (!event->isAutoRepeat() && viewer_->wmKeyUp(KeyOf(event->key())))
        event->accept();
    else
        QAbstractScrollArea::keyReleaseEvent(event);
}

void TFxCustomFaxViewer::wheelEvent(QWheelEvent* event)
{
    // One notch scrolls the desktop's number of lines, each a scroll step.
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        event->ignore();
        return;
    }
    // Fine wheels and touchpads send parts of a notch, 120 units being a whole one, so the rest is
    // carried over. Two deltas of 80 give no notch and then one, with 40 left; -180 gives -1 notch
    // and leaves -60, because the division truncates towards zero.
    wheelRemainder_ += dy;
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    const int lines = std::abs(notches) * std::max(QApplication::wheelScrollLines(), 1);
    // A positive delta means the wheel turned away from the user, which scrolls up. With 3 lines a
    // notch, two notches send six requests and a single srEndScroll after them.
    for (int i = 0; i < lines; ++i)
        viewer_->wmVScroll(notches > 0 ? srLineUp : srLineDown, 0);
    if (lines > 0)
        viewer_->wmVScroll(srEndScroll, 0);
    event->accept();
}

void TFxCustomFaxViewer::mousePressEvent(QMouseEvent* event)
{
    // Recorded for every button, before the test, because CursorPos answers from this value.
    lastMouse_ = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    viewer_->wmLButtonDown(lastMouse_.x(), lastMouse_.y());
    event->accept();
}

void TFxCustomFaxViewer::mouseMoveEvent(QMouseEvent* event)
{
    lastMouse_ = event->position().toPoint();
    // Moves reach the engine only during its own drag; others go to the base class, with the
    // position already recorded.
    if (!viewer_->Dragging()) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    viewer_->wmMouseMove(lastMouse_.x(), lastMouse_.y());
    event->accept();
}

void TFxCustomFaxViewer::mouseReleaseEvent(QMouseEvent* event)
{
    lastMouse_ = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    viewer_->wmLButtonUp();
    event->accept();
}

// Accepts on the same test as dropEvent, at least one local file, so the drag cursor does not
// promise a drop that would then be refused.
void TFxCustomFaxViewer::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFxCustomFaxViewer::dragMoveEvent(QDragMoveEvent* event)
{
    if (!DroppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFxCustomFaxViewer::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> names = DroppedFiles(event->mimeData());
    if (names.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The first file dropped opens as the viewer's own drop does; the name
    // then follows what the viewer shows, and a load that failed keeps it.
    const int code = viewer_->fxwViewSetFile(names.front());
    if (code >= 0) {
        fileName_ = names.front();
        ResetViewState();
    } else {
        fileName_ = viewer_->FileName();
    }
    // Runs after failed loads too, once fileName_ is settled, so a handler that reads FileName()
    // sees the same name it is given.
    DoDropFile();
}
