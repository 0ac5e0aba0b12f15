#pragma once

// The viewer engine: shows the pages of one fax image file at a rational
// display scale, with scrolling, page moves, quarter turns and a marked block.
//
// It owns the page table, the offsets and the scroll limits; the window that
// shows it (the fax viewer control) only mirrors them.  Everything the engine
// needs of that window goes through IViewerHost, so the engine runs headless.
// The viewer's messages are methods that keep their answers (0 or a negative
// error code); its two notices are the host's PageChanged and ViewerError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "faximage/monobitmap.h"

struct UnpackerState;

struct ViewerRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const ViewerRect&) const = default;
};

// A 32-bit pixel surface (0xAARRGGBB, as QImage::Format_RGB32 keeps it), the
// window's client area or a part of it to paint into.
struct PaintSurface {
    uint32_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0; // pixels per row
};

// Colours are stored as the settings and properties give them: 0x00BBGGRR.
using ViewerColor = uint32_t;
uint32_t ViewerColorToPixel(ViewerColor c);

enum class ViewerKey { Ctrl, PageUp, PageDown, Home, End, Left, Up, Right, Down, Other };

enum ScrollRequest {
    srLineUp = 0,
    srLineDown = 1,
    srPageUp = 2,
    srPageDown = 3,
    srThumbPosition = 4,
    srThumbTrack = 5,
    srTop = 6,
    srBottom = 7,
    srEndScroll = 8,
};

// What the engine asks of its window.  Every operation has a harmless default
// so that tests override only what they watch.
class IViewerHost {
public:
    virtual ~IViewerHost() = default;
    virtual int ClientWidth() const { return 0; }
    virtual int ClientHeight() const { return 0; }
    virtual void InvalidateAll() {}
    // Right and bottom exclusive.
    virtual void InvalidateRect(const ViewerRect&) {}
    // Paints what is invalid, at once.
    virtual void UpdateNow() {}
    // Moves the shown contents by (dx, dy) pixels; the uncovered strip becomes invalid.
    virtual void ScrollContents(int /*dx*/, int /*dy*/) {}
    virtual void SetScrollRange(bool /*vertical*/, int /*max*/) {}
    virtual void SetScrollPos(bool /*vertical*/, int /*pos*/) {}
    // Asks for another size change to be handled after the current one.
    virtual void PostResize() {}
    // The notices.
    virtual void PageChanged(uint32_t /*page*/) {}
    virtual void ViewerError(int /*code*/) {}
    // Shows a cursor and answers the one shown before.
    virtual intptr_t SetCursor(intptr_t cursor) { return cursor; }
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    virtual void StartDragTimer(int /*intervalMs*/) {}
    virtual void StopDragTimer() {}
    // The pointer's position in client coordinates.
    virtual void CursorPos(int& x, int& y) const { x = y = 0; }
    // False when the clipboard cannot be opened.
    virtual bool PutOnClipboard(const MonoBitmap&) { return true; }
    virtual void DrawCaption(PaintSurface&, int /*x*/, int /*y*/, const std::string& /*caption*/) {}
};

struct ViewerPageEntry {
    int32_t Width = 0; // after turning, unscaled
    int32_t Height = 0;
    bool HasBitmap = false;
    MonoBitmap Bitmap; // a 0 bit is a black fax pixel
};

inline constexpr intptr_t kArrowCursor = 0;
inline constexpr int kDragTimerMs = 50;

class TViewer {
public:
    explicit TViewer(IViewerHost& host);
    ~TViewer();
    TViewer(const TViewer&) = delete;
    TViewer& operator=(const TViewer&) = delete;

    // False when the unpacker could not be made: the engine then handles nothing.
    bool Valid() const { return unpacker_ != nullptr; }

    // ---- viewer messages ----
    int fxwViewSetFile(const std::string& name);
    int fxwViewSetFG(ViewerColor c);
    int fxwViewSetBG(ViewerColor c);
    int fxwViewSetScale(uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult, uint32_t vertDiv);
    int fxwViewSetScroll(uint32_t horizStep, uint32_t vertStep);
    int fxwViewSelectAll();
    int fxwViewSelect(const ViewerRect* rect);
    int fxwViewCopy();
    int fxwViewSetWhitespace(uint32_t from, uint32_t to);
    // A copy of the page's bitmap (turned by the rotation) with its size; false
    // for a page outside the file or one that cannot be unpacked.
    bool fxwViewGetBitmap(uint32_t page, MonoBitmap& bitmap, int32_t& width, int32_t& height);
    uint32_t fxwViewGetNumPages() const { return pageCount_; }
    int fxwViewStartUpdate();
    int fxwViewEndUpdate();
    int fxwViewGotoPage(uint32_t page);
    uint32_t fxwViewGetCurPage() const { return fileName_.empty() ? 0 : currentPage_; }
    int fxwViewSetDesignMode(const std::string& caption);
    int fxwViewSetRotation(uint32_t rotation);
    int fxwViewSetAutoScale(uint16_t flag);
    int fxwViewGetPageDim(ViewerRect& rect) const;
    int fxwViewSetLoadWholeFax(bool on);
    int fxwViewSetBusyCursor(intptr_t cursor);
    uint16_t fxwViewGetPageFlags() const;

    // ---- page moves ----
    void vPageUp();
    void vPageDown();
    void vFirstPage();
    void vLastPage();

    // ---- scrolling ----
    void vCalcMaxScrollPos();
    void vInitScrollbars();
    void vUpdateScrollThumb(bool vertical);
    void vScrollUpPrim(int32_t n);
    void vScrollDownPrim(int32_t n);
    void vScrollLeftPrim(int32_t n);
    void vScrollRightPrim(int32_t n);
    void vScrollUp() { vScrollUpPrim(vertStep_); }
    void vScrollDown() { vScrollDownPrim(vertStep_); }
    void vScrollLeft() { vScrollLeftPrim(horizStep_); }
    void vScrollRight() { vScrollRightPrim(horizStep_); }
    void vJumpUp() { vScrollUpPrim(10 * vertStep_); }
    void vJumpDown() { vScrollDownPrim(10 * vertStep_); }
    void vJumpLeft() { vScrollLeftPrim(10 * horizStep_); }
    void vJumpRight() { vScrollRightPrim(10 * horizStep_); }
    void vHomeVertical();
    void vEndVertical();
    void vHomeHorizontal();
    void vEndHorizontal();

    // ---- keyboard, scroll bars, size, painting ----
    // False for a key the engine does not handle (the window's default handling takes it).
    bool wmKeyDown(ViewerKey key);
    bool wmKeyUp(ViewerKey key);
    void wmVScroll(int request, int position);
    void wmHScroll(int request, int position);
    void wmSize();
    // Paints the update rectangle (right, bottom exclusive) of the client area into surface.
    void vPaint(PaintSurface& surface, const ViewerRect& update);

    // ---- marking with the mouse ----
    void wmLButtonDown(int x, int y);
    void wmMouseMove(int x, int y);
    void wmLButtonUp();
    void wmTimer();
    void vUpdateMarkRect(int32_t x, int32_t y);
    ViewerRect vGetMarkClientIntersection(const ViewerRect& block) const;

    // A dropped file: the first name is loaded as fxwViewSetFile does, its result unreported.
    void wmDropFiles(const std::vector<std::string>& names);

    // ---- state, for the control and tests ----
    bool HasFile() const { return !pages_.empty(); }
    const std::string& FileName() const { return fileName_; }
    uint32_t CurrentPage() const { return currentPage_; }
    uint32_t Rotation() const { return rotation_; }
    int32_t VertOffset() const { return vertOffset_; }
    int32_t HorizOffset() const { return horizOffset_; }
    int32_t VertMax() const { return vertMax_; }
    int32_t HorizMax() const { return horizMax_; }
    int32_t ScaledWidth() const { return scaledWidth_; }
    int32_t ScaledHeight() const { return scaledHeight_; }
    bool Marked() const { return marked_; }
    bool Dragging() const { return dragging_; }
    bool TimerRunning() const { return timerRunning_; }
    int MovingCorner() const { return movingCorner_; }
    const ViewerRect& Mark() const { return mark_; }
    bool LoadWholeFax() const { return loadWholeFax_; }
    bool ControlKeyDown() const { return controlKeyDown_; }
    const ViewerPageEntry* Page(uint32_t n) const;
    UnpackerState* Unpacker() { return unpacker_; }

    // The process-wide page-loading guard (true while any viewer initialises a page).
    static bool PageLoading();

    // Turns one page's bitmap by step quarter turns clockwise; -8 when memory runs out.
    int vRotatePage(uint32_t page, uint32_t step);

private:
    void vDisposeFax();
    bool vAllocFax(uint32_t n);
    void vInitPage();
    void vInvalidateAll();
    int UnpackInto(uint32_t page, ViewerPageEntry& entry);
    void ReleaseDrag();
    void RepaintBlock(const ViewerRect& scaledBlock);
    void ScrollToPosition(bool vertical, int position);

    IViewerHost& host_;
    UnpackerState* unpacker_ = nullptr;
    std::vector<ViewerPageEntry> pages_;
    bool loadWholeFax_ = false;
    intptr_t busyCursor_ = kArrowCursor;
    ViewerColor foreground_ = 0;
    ViewerColor background_ = 0xFFFFFF;
    int32_t scaledWidth_ = 0, scaledHeight_ = 0;
    int32_t vertStep_ = 8, horizStep_ = 8;
    bool sizing_ = false;
    bool vertTracking_ = false, horizTracking_ = false;
    uint32_t pageCount_ = 0;
    uint32_t currentPage_ = 0;
    int32_t vertOffset_ = 0, horizOffset_ = 0;
    int32_t vertMax_ = 0, horizMax_ = 0;
    uint32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
    uint32_t rotation_ = 0;
    bool marked_ = false;
    bool dragging_ = false;
    int movingCorner_ = 0;
    bool timerRunning_ = false;
    ViewerRect mark_;
    bool controlKeyDown_ = false;
    std::string fileName_;
    std::string designCaption_;
    bool updating_ = false;
    bool designMode_ = false;
};

// Turns a page bitmap (0 = black, 1 = white; pixels past the width ignored)
// by step quarter turns clockwise, exactly: a quarter turn of a w x h page is
// h x w, so turning back and forth never moves the page or loses a line.
// False when memory runs out (out untouched).
bool RotateMonoBitmap(const MonoBitmap& src, uint32_t step, MonoBitmap& out);
