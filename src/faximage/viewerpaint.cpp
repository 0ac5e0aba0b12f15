// The viewer engine's scrolling, keyboard, size changes, painting, marking
// with the mouse and the copy of the marked block.

#include <algorithm>
#include <cstdlib>

#include "platform/base/fxerrors.h"
#include "faximage/viewer.h"

namespace {

// The right and bottom edges are exclusive. Cutting the rectangle to the surface here lets callers
// pass edges that lie past it.
void FillRect(PaintSurface& s, int l, int t, int r, int b, uint32_t pixel)
{
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, s.Width);
    b = std::min(b, s.Height);
    for (int y = t; y < b; ++y)
        std::fill(s.Pixels + static_cast<size_t>(y) * s.Stride + l, s.Pixels + static_cast<size_t>(y) * s.Stride + r,
                  pixel);
}

// The page pixels behind scaled coordinate v: [first, last) with at least one pixel.
struct SourceSpan {
    // Widened to at least one pixel by SpanOf, so an enlarged page still shows a source pixel at
    // each scaled position.
    int32_t First;
    int32_t Last;
};

// At half size (mult 1, div 2), v = 3 gives page pixels 6 and 7. At triple size (mult 3, div 1), v
// = 3 gives first 1 and last 4 / 3 = 1, an empty span that the max widens to pixel 1. The 64-bit
// product keeps large positions from overflowing, and mult must not be zero.
SourceSpan SpanOf(int64_t v, uint32_t mult, uint32_t div)
{
    const auto first = static_cast<int32_t>(v * div / mult);
    const auto last = static_cast<int32_t>((v + 1) * div / mult);
    return {first, std::max(last, first + 1)};
}

// All four edges belong to the rectangle, unlike the exclusive ones used for painting, so a mark
// with Left equal to Right is one pixel wide.
bool Inside(const ViewerRect& r, int32_t x, int32_t y)
{
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

} // namespace

// ---- scroll limits and bars ------------------------------------------------------

void TViewer::vCalcMaxScrollPos()
{
    if (pages_.empty()) {
        vertMax_ = horizMax_ = 0;
        return;
    }
    // A page that fits keeps its present offset as the limit, so a page scrolled
    // before the window grew can still be scrolled back.
    const int32_t cw = host_.ClientWidth(), ch = host_.ClientHeight();
    // A page 1000 wide in a client 400 wide gives a limit of 600. If it stands at offset 300 when
    // the client grows to 1200, the limit becomes 300: it can go back to 0 but no further right.
    horizMax_ = cw < scaledWidth_ ? scaledWidth_ - cw : horizOffset_;
    vertMax_ = ch < scaledHeight_ ? scaledHeight_ - ch : vertOffset_;
}

void TViewer::vInitScrollbars()
{
    vCalcMaxScrollPos();
    // The ranges are sent before the positions, so that each position is judged against its new
    // range and not the previous one.
    host_.SetScrollRange(true, vertMax_);
    host_.SetScrollRange(false, horizMax_);
    host_.SetScrollPos(true, vertOffset_);
    host_.SetScrollPos(false, horizOffset_);
}

void TViewer::vUpdateScrollThumb(bool vertical)
{
    host_.SetScrollPos(vertical, vertical ? vertOffset_ : horizOffset_);
}

// ---- scrolling primitives ----------------------------------------------------------

void TViewer::vScrollUpPrim(int32_t n)
{
    if (pages_.empty())
        return;
    // Going past the top stops at offset 0. At the top already, or with a negative n, nothing is
    // moved or repainted.
    n = std::min(n, vertOffset_);
    if (n <= 0)
        return;
    // The offset has to change before UpdateNow, because vPaint reads it to fill the uncovered
    // strip. A positive dy moves the contents down.
    vertOffset_ -= n;
    host_.ScrollContents(0, n);
    host_.UpdateNow();
    // Back at 0, a page that fits no longer needs the limit kept for its old offset, so the limits
    // are computed again. During tracking this waits for srEndScroll, to keep the range from
    // changing in the middle of a scroll.
    if (!vertTracking_ && vertOffset_ == 0)
        vInitScrollbars();
    else
        vUpdateScrollThumb(true);
}

void TViewer::vScrollDownPrim(int32_t n)
{
    if (pages_.empty())
        return;
    // The sum is taken in 64 bits so a large n cannot wrap. With offset 590, limit 600 and n = 80,
    // the step is cut to 10.
    if (static_cast<int64_t>(vertOffset_) + n > vertMax_)
        n = vertMax_ - vertOffset_;
    if (n <= 0)
        return;
    vertOffset_ += n;
    host_.ScrollContents(0, -n);
    host_.UpdateNow();
    vUpdateScrollThumb(true);
}

void TViewer::vScrollLeftPrim(int32_t n)
{
    if (pages_.empty())
        return;
    // Works as vScrollUpPrim does, on the horizontal offset and with its own tracking flag.
    n = std::min(n, horizOffset_);
    if (n <= 0)
        return;
    horizOffset_ -= n;
    host_.ScrollContents(n, 0);
    host_.UpdateNow();
    if (!horizTracking_ && horizOffset_ == 0)
        vInitScrollbars();
    else
        vUpdateScrollThumb(false);
}

void TViewer::vScrollRightPrim(int32_t n)
{
    if (pages_.empty())
        return;
    if (static_cast<int64_t>(horizOffset_) + n > horizMax_)
        n = horizMax_ - horizOffset_;
    if (n <= 0)
        return;
    horizOffset_ += n;
    host_.ScrollContents(-n, 0);
    host_.UpdateNow();
    vUpdateScrollThumb(false);
}

void TViewer::vHomeVertical()
{
    if (vertOffset_ != 0)
        vScrollUpPrim(vertOffset_);
}

void TViewer::vEndVertical()
{
    if (pages_.empty())
        return;
    // When the page fits, vertMax_ is merely the offset kept by vCalcMaxScrollPos, so the end of
    // the page is reached by going back to the top.
    if (host_.ClientHeight() >= scaledHeight_)
        vHomeVertical();
    else if (vertMax_ - vertOffset_ != 0)
        vScrollDownPrim(vertMax_ - vertOffset_);
}

void TViewer::vHomeHorizontal()
{
    if (pages_.empty())
        return;
    if (horizOffset_ != 0)
        vScrollLeftPrim(horizOffset_);
}

void TViewer::vEndHorizontal()
{
    if (pages_.empty())
        return;
    if (host_.ClientWidth() >= scaledWidth_)
        vHomeHorizontal();
    else if (horizMax_ - horizOffset_ != 0)
        vScrollRightPrim(horizMax_ - horizOffset_);
}

// ---- keyboard ----------------------------------------------------------------------

bool TViewer::wmKeyDown(ViewerKey key)
{
    if (dragging_)
        return true; // every key is ignored while a block is dragged
    // Ctrl is known from its own key events, kept between calls, and turns steps into jumps, and
    // page moves into moves to an edge and back.
    const bool ctrl = controlKeyDown_;
    switch (key) {
    case ViewerKey::Ctrl: controlKeyDown_ = true; break;
    case ViewerKey::PageUp: ctrl ? vHomeVertical() : vPageUp(); break;
    case ViewerKey::PageDown: ctrl ? vEndVertical() : vPageDown(); break;
    case ViewerKey::Home: ctrl ? vFirstPage() : vHomeHorizontal(); break;
    case ViewerKey::End: ctrl ? vLastPage() : vEndHorizontal(); break;
    case ViewerKey::Left: ctrl ? vJumpLeft() : vScrollLeft(); break;
    case ViewerKey::Up: ctrl ? vJumpUp() : vScrollUp(); break;
    case ViewerKey::Right: ctrl ? vJumpRight() : vScrollRight(); break;
    case ViewerKey::Down: ctrl ? vJumpDown() : vScrollDown(); break;
    case ViewerKey::Other: return false;
    }
    // A handled key answers true even if nothing moved, for instance Up at the top of the page.
    return true;
}

bool TViewer::wmKeyUp(ViewerKey key)
{
    // Releasing Ctrl is taken even during a drag, when wmKeyDown ignores keys, so the flag cannot
    // stay set after the key is up.
    if (key != ViewerKey::Ctrl)
        return false;
    controlKeyDown_ = false;
    return true;
}

// ---- scroll bars -----------------------------------------------------------------

void TViewer::ScrollToPosition(bool vertical, int position)
{
    int32_t& offset = vertical ? vertOffset_ : horizOffset_;
    const int32_t maximum = vertical ? vertMax_ : horizMax_;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    const int32_t p = std::clamp<int32_t>(position, 0, std::max(maximum, 0));
    const int32_t d = p - offset;
    const int32_t extent = vertical ? host_.ClientHeight() : host_.ClientWidth();
    // Past one client extent no shown pixel can be reused, so the whole area is painted afresh.
    // With a client height of 400, offset 100 and limit 600, position 900 is cut to 600 and d =
    // 500 takes this path; position 300 gives d = 200 and scrolls.
    if (std::abs(d) > extent) {
        offset = p;
        host_.InvalidateAll();
        host_.UpdateNow();
        vUpdateScrollThumb(vertical);
    } else if (d < 0) {
        vertical ? vScrollUpPrim(-d) : vScrollLeftPrim(-d);
    } else if (d > 0) {
        vertical ? vScrollDownPrim(d) : vScrollRightPrim(d);
    }
}

void TViewer::wmVScroll(int request, int position)
{
    if (pages_.empty())
        return;
    // Line and page steps count as tracking too, so a scroll that reaches 0 leaves the range alone
    // until srEndScroll arrives.
    if (request != srEndScroll)
        vertTracking_ = true;
    switch (request) {
    case srLineUp: vScrollUp(); break;
    case srLineDown: vScrollDown(); break;
    case srPageUp: vJumpUp(); break;
    case srPageDown: vJumpDown(); break;
    case srThumbPosition:
    case srThumbTrack: ScrollToPosition(true, position); break;
    case srTop: vHomeVertical(); break;
    case srBottom: vEndVertical(); break;
    case srEndScroll:
        vertTracking_ = false;
        // Makes up for the recomputation that vScrollUpPrim put off while tracking.
        if (vertOffset_ == 0)
            vInitScrollbars();
        break;
    default: break;
    }
}

void TViewer::wmHScroll(int request, int position)
{
    if (pages_.empty())
        return;
    // The horizontal bar has its own flag, so tracking one bar does not hold back the other.
    if (request != srEndScroll)
        horizTracking_ = true;
    switch (request) {
    case srLineUp: vScrollLeft(); break;
    case srLineDown: vScrollRight(); break;
    case srPageUp: vJumpLeft(); break;
    case srPageDown: vJumpRight(); break;
    case srThumbPosition:
    case srThumbTrack: ScrollToPosition(false, position); break;
    case srTop: vHomeHorizontal(); break;
    case srBottom: vEndHorizontal(); break;
    case srEndScroll:
        horizTracking_ = false;
        if (horizOffset_ == 0)
            vInitScrollbars();
        break;
    default: break;
    }
}

void TViewer::wmSize()
{
    // A size change that arrives while the bars are recomputed (a bar came or
    // went) is handled after this one, not inside it.
    if (sizing_) {
        host_.PostResize();
        return;
    }
    sizing_ = true;
    vInitScrollbars();
    sizing_ = false;
}

// ---- painting --------------------------------------------------------------------

void TViewer::vPaint(PaintSurface& s, const ViewerRect& update)
{
    // Surface and client coordinates are the same here; adding the scroll offsets turns them into
    // scaled page positions.
    const int32_t L = std::max(update.Left, 0), T = std::max(update.Top, 0);
    const int32_t R = std::min(update.Right, s.Width), B = std::min(update.Bottom, s.Height);
    if (L >= R || T >= B || !s.Pixels)
        return;
    const uint32_t bg = ViewerColorToPixel(background_);
    const uint32_t fg = ViewerColorToPixel(foreground_);
    // Tested before the page checks, so the caption shows without a file and takes the place of a
    // loaded page.
    if (designMode_) {
        FillRect(s, L, T, R, B, bg);
        host_.DrawCaption(s, 3, 3, designCaption_);
        return;
    }
    // The zero test must precede the index, as currentPage_ counts from 1. A page without a bitmap
    // shows as plain background.
    if (pages_.empty() || currentPage_ == 0 || currentPage_ > pageCount_ || !pages_[currentPage_ - 1].HasBitmap) {
        FillRect(s, L, T, R, B, bg);
        return;
    }
    const ViewerPageEntry& page = pages_[currentPage_ - 1];

    // The background right of and below the page.
    int32_t w = R - L, h = B - T;
    // Client coordinates of the first column and row past the page. A scaled width of 800 at
    // offset 100 ends at 700, so an update from 0 to 1000 fills 700 to 999 with background and
    // leaves w = 700.
    const int32_t pageRight = scaledWidth_ - horizOffset_, pageBottom = scaledHeight_ - vertOffset_;
    if (pageRight < R) {
        FillRect(s, std::max(L, pageRight), T, R, B, bg);
        w = pageRight - L;
    }
    if (pageBottom < B) {
        FillRect(s, L, std::max(T, pageBottom), R, B, bg);
        h = pageBottom - T;
    }
    // An update wholly beside or below the page makes w or h zero or negative, and must stop
    // before it sizes the vector.
    if (w <= 0 || h <= 0)
        return;

    // Every window pixel shows the page pixels behind its scaled position; when
    // a scaled pixel covers several page pixels, one black among them makes it
    // black, so thin lines survive a reduction.  The mapping depends only on
    // the scaled position, never on the update rectangle, so partial repaints
    // meet without seams.
    const MonoBitmap& bm = page.Bitmap;
    // The smaller of the two sizes bounds the reads. Positions beyond it find no black pixel and
    // come out as background.
    const int32_t bw = std::min(page.Width, bm.Width()), bh = std::min(page.Height, bm.Height());
    // The column spans are the same for each row, so they are worked out once per paint.
    std::vector<SourceSpan> cols(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x)
        cols[static_cast<size_t>(x)] = SpanOf(int64_t{horizOffset_} + L + x, horizMult_, horizDiv_);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t sy = T + y, py = vertOffset_ + sy;
        const SourceSpan rows = SpanOf(py, vertMult_, vertDiv_);
        uint32_t* out = s.Pixels + static_cast<size_t>(sy) * s.Stride + L;
        for (int32_t x = 0; x < w; ++x) {
            const SourceSpan& c = cols[static_cast<size_t>(x)];
            bool black = false;
            for (int32_t r = rows.First; r < rows.Last && r < bh && !black; ++r) {
                const uint8_t* row = bm.Row(r);
                // Bits run from the highest down: q = 10 is in byte 1, shifted right by 5. A clear
                // bit is black, and the first one found ends both loops.
                for (int32_t q = c.First; q < c.Last && q < bw; ++q)
                    if (!((row[q >> 3] >> (7 - (q & 7))) & 1)) {
                        black = true;
                        break;
                    }
            }
            // The mark is held in scaled page coordinates, so the offsets are added before the
            // test. Inverting here leaves the bitmap itself untouched.
            if (marked_ && Inside(mark_, horizOffset_ + L + x, py))
                black = !black;
            out[x] = black ? fg : bg;
        }
    }
}

// ---- marking -----------------------------------------------------------------------

ViewerRect TViewer::vGetMarkClientIntersection(const ViewerRect& block) const
{
    const int32_t cw = host_.ClientWidth(), ch = host_.ClientHeight();
    // Edges are inclusive on both sides, hence cw - 1 and ch - 1. A block with no part in view
    // gives a rectangle of zeros.
    ViewerRect r{std::max(block.Left - horizOffset_, 0), std::max(block.Top - vertOffset_, 0),
                 std::min(block.Right - horizOffset_, cw - 1), std::min(block.Bottom - vertOffset_, ch - 1)};
    if (r.Left > r.Right || r.Top > r.Bottom)
        return ViewerRect{};
    return r;
}

void TViewer::RepaintBlock(const ViewerRect& block)
{
    const int32_t cw = host_.ClientWidth(), ch = host_.ClientHeight();
    const int32_t l = std::max(block.Left - horizOffset_, 0), t = std::max(block.Top - vertOffset_, 0);
    // Turns the inclusive block edges into the exclusive ones InvalidateRect expects: a block from
    // 10 to 19 at offset 0 invalidates 10 to 20.
    const int32_t r = std::min(block.Right - horizOffset_ + 1, cw), b = std::min(block.Bottom - vertOffset_ + 1, ch);
    if (l < r && t < b) {
        host_.InvalidateRect(ViewerRect{l, t, r, b});
        host_.UpdateNow();
    }
}

void TViewer::wmLButtonDown(int x, int y)
{
    if (dragging_ || pages_.empty())
        return;
    if (marked_) {
        // Cleared before the repaint, because UpdateNow paints at once and vPaint would otherwise
        // draw the old block inverted again.
        marked_ = false;
        RepaintBlock(mark_);
    }
    timerRunning_ = false;
    movingCorner_ = 1;
    // Adding the offsets ties the mark to the page, so it stays on the same content when the view
    // scrolls.
    mark_ = ViewerRect{x + horizOffset_, y + vertOffset_, x + horizOffset_, y + vertOffset_};
    host_.CaptureMouse();
    marked_ = true;
    dragging_ = true;
}

void TViewer::wmMouseMove(int x, int y)
{
    if (!dragging_ || pages_.empty())
        return;
    const bool outside = x < 0 || y < 0 || x >= host_.ClientWidth() || y >= host_.ClientHeight();
    const bool wasRunning = timerRunning_;
    if (timerRunning_ && !outside) {
        host_.StopDragTimer();
        timerRunning_ = false;
    }
    // The first move outside scrolls one step at once, without waiting for the timer, which then
    // repeats it while the pointer rests there. Later moves outside just extend the mark.
    if (!wasRunning && outside) {
        wmTimer();
        host_.StartDragTimer(kDragTimerMs);
        timerRunning_ = true;
    } else {
        timerRunning_ = outside;
        vUpdateMarkRect(x + horizOffset_, y + vertOffset_);
    }
}

void TViewer::wmTimer()
{
    int x = 0, y = 0;
    host_.CursorPos(x, y);
    const int cw = host_.ClientWidth(), ch = host_.ClientHeight();
    if (x < 0) {
        // More than 20 pixels outside doubles the speed: with a step of 8, x = -25 scrolls by 16
        // and x = -5 by 8. Setting x to the edge then keeps the mark's end in view.
        vScrollLeftPrim(x < -20 ? 2 * horizStep_ : horizStep_);
        x = 0;
    } else if (x > cw) {
        vScrollRightPrim(x > cw + 20 ? 2 * horizStep_ : horizStep_);
        x = cw;
    }
    if (y < 0) {
        vScrollUpPrim(y < -20 ? 2 * vertStep_ : vertStep_);
        y = 0;
    } else if (y > ch) {
        vScrollDownPrim(y > ch + 20 ? 2 * vertStep_ : vertStep_);
        y = ch;
    }
    // The offsets are read after scrolling, so the mark grows by the distance the page has moved.
    vUpdateMarkRect(x + horizOffset_, y + vertOffset_);
}

void TViewer::vUpdateMarkRect(int32_t x, int32_t y)
{
    if (pages_.empty())
        return;
    const ViewerRect old = mark_;
    ViewerRect m = mark_;
    // The number names the corner that follows the pointer: 1 right bottom, 2 left bottom, 3 left
    // top, 4 right top. The opposite corner stays fixed.
    switch (movingCorner_) {
    case 2:
        m.Left = x;
        m.Bottom = y;
        break;
    case 3:
        m.Left = x;
        m.Top = y;
        break;
    case 4:
        m.Right = x;
        m.Top = y;
        break;
    default:
        m.Right = x;
        m.Bottom = y;
        break;
    }
    // Dragging across the fixed corner turns the rectangle inside out. With a start at (100, 100)
    // and the pointer at (60, 140), Left becomes 60 and Right 100, and the tests below pick corner
    // 2, so the next move leaves Right at 100.
    if (m.Right < m.Left)
        std::swap(m.Left, m.Right);
    if (m.Bottom < m.Top)
        std::swap(m.Top, m.Bottom);
    if (x == m.Right && y == m.Bottom)
        movingCorner_ = 1;
    else if (x == m.Right && y == m.Top)
        movingCorner_ = 4;
    else if (x == m.Left && y == m.Bottom)
        movingCorner_ = 2;
    else
        movingCorner_ = 3;
    // Cut to the page after the corner is chosen, since a pointer beyond the page would no longer
    // equal any edge.
    m.Right = std::min(m.Right, scaledWidth_ - 1);
    m.Bottom = std::min(m.Bottom, scaledHeight_ - 1);
    m.Left = std::max(m.Left, 0);
    m.Top = std::max(m.Top, 0);
    mark_ = m;
    // The box around the old and new marks covers both the pixels that leave the mark and those
    // that join it.
    RepaintBlock(ViewerRect{std::min(old.Left, m.Left), std::min(old.Top, m.Top), std::max(old.Right, m.Right),
                            std::max(old.Bottom, m.Bottom)});
}

void TViewer::wmLButtonUp()
{
    if (!dragging_ || pages_.empty())
        return;
    ReleaseDrag();
    if (mark_.Left == mark_.Right && mark_.Top == mark_.Bottom) {
        marked_ = false; // a click without a drag removes the mark
        RepaintBlock(mark_);
    }
}

int TViewer::fxwViewSelectAll()
{
    if (pages_.empty())
        return ecNoImageLoaded;
    ReleaseDrag();
    marked_ = true;
    // The corners are inclusive: a scaled page of 800 x 1000 is marked up to (799, 999).
    mark_ = ViewerRect{0, 0, scaledWidth_ - 1, scaledHeight_ - 1};
    host_.InvalidateAll();
    host_.UpdateNow();
    return 0;
}

int TViewer::fxwViewSelect(const ViewerRect* rect)
{
    if (pages_.empty())
        return ecNoImageLoaded;
    // A null rectangle counts as success and leaves the present mark as it is.
    if (!rect)
        return 0;
    ReleaseDrag();
    marked_ = true;
    // The rectangle is in scaled page coordinates with inclusive edges. One that lies outside the
    // page or is inverted ends with Left above Right or Top above Bottom; it then shows no
    // inverted pixels and copies nothing.
    mark_ = ViewerRect{std::max(rect->Left, 0), std::max(rect->Top, 0), std::min(rect->Right, scaledWidth_ - 1),
                       std::min(rect->Bottom, scaledHeight_ - 1)};
    host_.InvalidateAll();
    host_.UpdateNow();
    return 0;
}

int TViewer::fxwViewCopy()
{
    if (pages_.empty())
        return ecNoImageLoaded;
    if (!marked_)
        return ecNoImageBlockMarked;
    const ViewerPageEntry& page = pages_[currentPage_ - 1];
    const int32_t bw = mark_.Right - mark_.Left + 1, bh = mark_.Bottom - mark_.Top + 1;
    MonoBitmap block;
    // An empty mark or a failed Create still answers 0, with the clipboard left alone.
    if (bw <= 0 || bh <= 0 || !block.Create(bw, bh, true))
        return 0;
    const bool unscaled = horizMult_ == 1 && horizDiv_ == 1 && vertMult_ == 1 && vertDiv_ == 1;
    if (unscaled) {
        StretchMonoBlock(page.Bitmap, mark_.Left, mark_.Top, bw, bh, block, 0, 0, bw, bh);
    } else {
        // Maps the mark back to page pixels, while the copy keeps its displayed size. At half
        // size, Left = 100 and bw = 50 read 100 pixels from 200 on and shrink them to 50.
        const auto sx = static_cast<int>(int64_t{mark_.Left} * horizDiv_ / horizMult_);
        const auto sy = static_cast<int>(int64_t{mark_.Top} * vertDiv_ / vertMult_);
        // A small mark on an enlarged page can round to nothing: 2 scaled pixels at four times the
        // size give 2 / 4 = 0, raised to one source pixel.
        const auto sw = std::max(1, static_cast<int>(int64_t{bw} * horizDiv_ / horizMult_));
        const auto sh = std::max(1, static_cast<int>(int64_t{bh} * vertDiv_ / vertMult_));
        StretchMonoBlock(page.Bitmap, sx, sy, sw, sh, block, 0, 0, bw, bh);
    }
    host_.PutOnClipboard(block); // a clipboard that cannot be opened copies nothing
    return 0;
}
