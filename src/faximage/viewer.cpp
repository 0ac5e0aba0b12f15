/*
 * Opens a fax file, decodes its pages into bitmaps and keeps them with the scroll, scale and
 * rotation state that a host window needs to show them. fxwViewSetFile checks the file, sizes the
 * page table and decodes through UnpackInto, then hands over to vInitPage, where page moves, scale
 * changes and rotations end as well. loadWholeFax_ decides whether the whole fax is decoded ahead
 * or just the page to be shown. Page numbers count from 1, so page n sits at pages_[n - 1], and an
 * empty pages_ means that no fax is loaded. The decoder delivers pages upright, so a fresh bitmap
 * must be turned by rotation_ before it matches the others.
 */
#include "faximage/viewer.h"

#include <algorithm>

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/pagebitmap.h"
#include "faximage/unpacker.h"
#include "platform/files/paths.h"

namespace {

// True while any viewer initialises a page: holds off page moves and nested
// initialisations that could otherwise arrive in the middle of one.
bool g_pageLoading = false;

// The destructor lowers the flag on every way out of vInitPage, early error returns included. It
// clears the flag outright instead of restoring an old value, so guards must not nest; vInitPage
// tests the flag before making one.
struct PageLoadingGuard {
    PageLoadingGuard() { g_pageLoading = true; }
    ~PageLoadingGuard() { g_pageLoading = false; }
};

// The busy cursor for the time of an unpacking.
class BusyCursor {
public:
    // SetCursor answers the cursor it replaced, which the destructor puts back when the scope
    // ends.
    BusyCursor(IViewerHost& host, intptr_t cursor) : host_(host), previous_(host.SetCursor(cursor)) {}
    ~BusyCursor() { host_.SetCursor(previous_); }

private:
    IViewerHost& host_;
    intptr_t previous_;
};

// Multiplies in 64 bits before dividing, so a large page times a large factor does not overflow on
// the way; the fraction is dropped. A height of 1100 at 2:3 gives 2200 / 3 = 733. div must not be
// 0, which fxwViewSetScale sees to.
int32_t Scale(int32_t v, uint32_t mult, uint32_t div)
{
    return static_cast<int32_t>(static_cast<int64_t>(v) * mult / div);
}

} // namespace

// Red is the lowest byte of a ViewerColor but the third byte of the pixel, so red and blue change
// places and the top byte becomes opaque alpha: 0x00FF8000 turns into 0xFF0080FF.
uint32_t ViewerColorToPixel(ViewerColor c)
{
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

bool TViewer::PageLoading()
{
    return g_pageLoading;
}

TViewer::TViewer(IViewerHost& host) : host_(host)
{
    // A viewer without an unpacker stays usable as an empty one: fxwViewSetFile then refuses each
    // file, so pages_ stays empty and UnpackInto is not reached.
    if (CreateUnpacker(unpacker_, nullptr, nullptr) != 0) {
        unpacker_ = nullptr;
        return;
    }
    // The viewer never lets the message loop run while it decodes: nothing can
    // then free or replace its page table under a decode.
    ClearUnpackerFlags(unpacker_, ufYield);
}

TViewer::~TViewer()
{
    if (dragging_) {
        host_.ReleaseMouse();
        if (timerRunning_)
            host_.StopDragTimer();
    }
    if (unpacker_)
        FreeUnpacker(unpacker_);
    vDisposeFax();
}

const ViewerPageEntry* TViewer::Page(uint32_t n) const
{
    return n >= 1 && n <= pages_.size() ? &pages_[n - 1] : nullptr;
}

// ---- the page table --------------------------------------------------------

void TViewer::vDisposeFax()
{
    // With an empty table nothing is reset, not even fileName_. Callers that need the name gone in
    // that case clear it themselves.
    if (pages_.empty())
        return;
    pages_.clear();
    pageCount_ = 0;
    currentPage_ = 0;
    vertOffset_ = horizOffset_ = 0;
    fileName_.clear();
}

// Answers false for zero pages or when memory runs out. pageCount_ may then still hold n while
// pages_ is empty, which is why range checks on pageCount_ also test pages_. On success
// currentPage_ is still 0, and the caller must set it before vInitPage uses it as an index.
bool TViewer::vAllocFax(uint32_t n)
{
    pageCount_ = n;
    currentPage_ = 0;
    vertOffset_ = horizOffset_ = 0;
    if (n == 0)
        return false;
    try {
        pages_.assign(n, ViewerPageEntry{});
    } catch (const std::bad_alloc&) {
        pages_.clear();
        return false;
    }
    return true;
}

// Fills entry only after a successful decode, so a failure leaves it as it was. The bitmap is
// upright; turning it is the caller's task.
int TViewer::UnpackInto(uint32_t page, ViewerPageEntry& entry)
{
    PageBitmapResult result;
    const int code = DecodePageToBitmap(unpacker_, fileName_, static_cast<int32_t>(page), true, result);
    if (code < 0)
        return code;
    entry.Width = result.Width;
    entry.Height = result.Height;
    entry.Bitmap = std::move(result.Bitmap);
    entry.HasBitmap = true;
    return 0;
}

void TViewer::vInvalidateAll()
{
    host_.InvalidateAll();
}

void TViewer::ReleaseDrag()
{
    if (!dragging_)
        return;
    host_.ReleaseMouse();
    if (timerRunning_)
        host_.StopDragTimer();
    timerRunning_ = false;
    dragging_ = false;
}

void TViewer::vInitPage()
{
    if (pages_.empty() || g_pageLoading)
        return;
    PageLoadingGuard guard;
    // entry points into pages_, so it is dead once vDisposeFax has run; both error paths below
    // therefore return at once.
    ViewerPageEntry& entry = pages_[currentPage_ - 1];
    if (!loadWholeFax_ && !entry.HasBitmap) {
        // Drops the other pages' bitmaps before decoding, so that in this mode the old page and
        // the new one are not held together.
        for (ViewerPageEntry& e : pages_) {
            e.Bitmap.Clear();
            e.HasBitmap = false;
        }
        int code;
        {
            BusyCursor busy(host_, busyCursor_);
            code = UnpackInto(currentPage_, entry);
        }
        // The inner block has ended, so the normal cursor is back before the host reports the
        // error.
        if (code < 0) {
            host_.ViewerError(code);
            vDisposeFax();
            return;
        }
        // Turns by the full rotation_, not by a difference, because the new bitmap is upright. A
        // page that already had its bitmap skips this block and is not turned twice.
        if (rotation_ != 0 && vRotatePage(currentPage_, rotation_) != 0) {
            host_.ViewerError(ecOutOfMemory);
            vDisposeFax();
            return;
        }
    }
    vertOffset_ = horizOffset_ = 0;
    // Must follow the rotation, which swaps Width and Height on a quarter turn.
    scaledWidth_ = Scale(entry.Width, horizMult_, horizDiv_);
    scaledHeight_ = Scale(entry.Height, vertMult_, vertDiv_);
    marked_ = false;
    ReleaseDrag();
    vInitScrollbars();
    vInvalidateAll();
    // The guard is still up here, so a page move that the host makes from within this call is
    // dropped.
    host_.PageChanged(currentPage_);
}

// ---- viewer messages ---------------------------------------------------------

int TViewer::fxwViewSetFile(const std::string& name)
{
    if (!unpacker_)
        return ecOutOfMemory;
    if (name.empty()) {
        fileName_.clear();
        vDisposeFax();
        return 0;
    }
    // A name that is no plain file, or a file without the signature, leaves
    // the shown file as it is.
    if (!IsPlainFile(name))
        return ecFileNotFound;
    if (!HasFxiSignature(name))
        return ecFaxBadFormat;

    vDisposeFax();
    fileName_ = name;
    vInvalidateAll();
    host_.UpdateNow(); // only the background shows while the file loads

    // Clears the name separately because vDisposeFax returns early when the page table was never
    // filled, as after a failed header read.
    auto fail = [this](int code) {
        vDisposeFax();
        fileName_.clear();
        return code;
    };
    FxiFileHeader header;
    if (int code = ReadFxiHeader(unpacker_, name, header); code < 0)
        return fail(code);
    if (!vAllocFax(header.PageCount))
        return fail(ecOutOfMemory);
    {
        BusyCursor busy(host_, busyCursor_);
        // Without loadWholeFax_ only page 1 is decoded here. vInitPage then finds its bitmap in
        // place and does not decode it again.
        const uint32_t last = loadWholeFax_ ? pageCount_ : 1;
        for (uint32_t p = 1; p <= last; ++p)
            if (int code = UnpackInto(p, pages_[p - 1]); code < 0)
                return fail(code);
    }
    currentPage_ = 1;
    // The new bitmaps are upright, so the rotation of the previous fax must be gone before
    // vInitPage runs.
    rotation_ = 0;
    horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
    vInitPage();
    return 0;
}

int TViewer::fxwViewSetFG(ViewerColor c)
{
    foreground_ = c;
    return 0;
}

int TViewer::fxwViewSetBG(ViewerColor c)
{
    background_ = c;
    return 0;
}

int TViewer::fxwViewSetScale(uint32_t hm, uint32_t hd, uint32_t vm, uint32_t vd)
{
    // A zero would divide the page away: it counts as 1.
    hm = std::max<uint32_t>(hm, 1);
    hd = std::max<uint32_t>(hd, 1);
    vm = std::max<uint32_t>(vm, 1);
    vd = std::max<uint32_t>(vd, 1);
    // Equal pairs become 1:1, so going from 2:2 to 3:3 is no change and does not reset the scroll
    // position. Other ratios are not reduced: 1:2 and 2:4 count as different.
    if (hm == hd)
        hm = hd = 1;
    if (vm == vd)
        vm = vd = 1;
    const bool changed = hm != horizMult_ || hd != horizDiv_ || vm != vertMult_ || vd != vertDiv_;
    horizMult_ = hm;
    horizDiv_ = hd;
    vertMult_ = vm;
    vertDiv_ = vd;
    // Between fxwViewStartUpdate and fxwViewEndUpdate the factors are only stored; the closing
    // call applies them.
    if (!pages_.empty() && changed && !updating_)
        vInitPage();
    return 0;
}

int TViewer::fxwViewSetScroll(uint32_t horizStep, uint32_t vertStep)
{
    // Zero keeps the present step. The cap of 1048576 keeps the value well inside int32_t.
    if (horizStep != 0)
        horizStep_ = static_cast<int32_t>(std::min<uint32_t>(horizStep, 1u << 20));
    if (vertStep != 0)
        vertStep_ = static_cast<int32_t>(std::min<uint32_t>(vertStep, 1u << 20));
    return 0;
}

int TViewer::fxwViewSetWhitespace(uint32_t from, uint32_t to)
{
    // Works on later decodes; bitmaps already made keep their blank lines as they are.
    if (unpacker_)
        SetUnpackerWhitespace(unpacker_, from, to); // a refused pair keeps the old setting
    return 0;
}

bool TViewer::fxwViewGetBitmap(uint32_t page, MonoBitmap& bitmap, int32_t& width, int32_t& height)
{
    if (page == 0 || page > pageCount_ || pages_.empty())
        return false;
    ViewerPageEntry& entry = pages_[page - 1];
    if (loadWholeFax_ || entry.HasBitmap) {
        bitmap = entry.Bitmap;
        width = entry.Width;
        height = entry.Height;
        return true;
    }
    // Decodes into a scratch entry, so asking for a page that is not loaded leaves the page table
    // and the shown page alone.
    ViewerPageEntry scratch;
    int code;
    {
        BusyCursor busy(host_, busyCursor_);
        code = UnpackInto(page, scratch);
    }
    if (code < 0) {
        host_.ViewerError(code);
        return false;
    }
    // Gives the caller the same orientation as the shown pages. An odd step is a quarter turn, so
    // the sizes change places.
    if (rotation_ != 0) {
        MonoBitmap turned;
        if (!RotateMonoBitmap(scratch.Bitmap, rotation_, turned)) {
            host_.ViewerError(ecOutOfMemory);
            return false;
        }
        scratch.Bitmap = std::move(turned);
        if (rotation_ % 2)
            std::swap(scratch.Width, scratch.Height);
    }
    bitmap = std::move(scratch.Bitmap);
    width = scratch.Width;
    height = scratch.Height;
    return true;
}

int TViewer::fxwViewStartUpdate()
{
    updating_ = true;
    return 0;
}

int TViewer::fxwViewEndUpdate()
{
    // Must be cleared before later scale changes can take effect at once; vInitPage itself does
    // not look at it.
    updating_ = false;
    vInitPage();
    return 0;
}

int TViewer::fxwViewGotoPage(uint32_t page)
{
    if (g_pageLoading)
        return 0;
    if (page == 0 || page > pageCount_ || pages_.empty())
        return ecBadArgument;
    currentPage_ = page;
    vInitPage();
    return 0;
}

int TViewer::fxwViewSetDesignMode(const std::string& caption)
{
    designMode_ = true;
    designCaption_ = caption;
    vInvalidateAll();
    return 0;
}

int TViewer::fxwViewSetAutoScale(uint16_t flag)
{
    if (!unpacker_)
        return 0;
    ClearUnpackerFlags(unpacker_, ufDoubleHeight | ufHalfWidth);
    // The two bits exclude each other: 2 or 4 sets that one, while 0 or 6 leaves both off.
    const uint16_t bits = flag & (ufDoubleHeight | ufHalfWidth);
    if (bits != 0 && bits != (ufDoubleHeight | ufHalfWidth))
        SetUnpackerFlags(unpacker_, bits);
    return 0;
}

int TViewer::fxwViewGetPageDim(ViewerRect& rect) const
{
    rect = ViewerRect{};
    if (fileName_.empty() || pages_.empty())
        return 0;
    const ViewerPageEntry& e = pages_[currentPage_ - 1];
    // Right and Bottom are the last pixel, not the size: a page 1728 wide gives Right 1727. The
    // sizes are unscaled but follow the rotation.
    rect.Right = e.Width - 1;
    rect.Bottom = e.Height - 1;
    return 0;
}

int TViewer::fxwViewSetLoadWholeFax(bool on)
{
    const bool was = loadWholeFax_;
    loadWholeFax_ = on;
    if (pages_.empty() || was == on)
        return 0;
    if (on) {
        BusyCursor busy(host_, busyCursor_);
        for (uint32_t p = 1; p <= pageCount_; ++p) {
            ViewerPageEntry& e = pages_[p - 1];
            // A page that has its bitmap is already turned by rotation_; only newly decoded ones
            // need turning.
            if (e.HasBitmap)
                continue;
            if (UnpackInto(p, e) < 0 || (rotation_ != 0 && vRotatePage(p, rotation_) != 0)) {
                vDisposeFax();
                // The table is empty now and e no longer refers to anything, so the loop must end
                // here.
                break;
            }
        }
    } else {
        for (uint32_t p = 1; p <= pageCount_; ++p)
            if (p != currentPage_) {
                pages_[p - 1].Bitmap.Clear();
                pages_[p - 1].HasBitmap = false;
            }
    }
    return 0;
}

int TViewer::fxwViewSetBusyCursor(intptr_t cursor)
{
    busyCursor_ = cursor;
    return 0;
}

uint16_t TViewer::fxwViewGetPageFlags() const
{
    return unpacker_ ? unpacker_->PageHeader.Flags : 0;
}

void TViewer::wmDropFiles(const std::vector<std::string>& names)
{
    if (!names.empty())
        fxwViewSetFile(names.front());
}

// ---- page moves ----------------------------------------------------------------

void TViewer::vPageUp()
{
    // Tested before currentPage_ changes: vInitPage would refuse to load during another
    // initialisation, and the number would no longer match the page on show.
    if (pages_.empty() || g_pageLoading)
        return;
    if (currentPage_ > 1) {
        --currentPage_;
        vInitPage();
    }
}

void TViewer::vPageDown()
{
    if (pages_.empty() || g_pageLoading)
        return;
    if (currentPage_ < pageCount_) {
        ++currentPage_;
        vInitPage();
    }
}

void TViewer::vFirstPage()
{
    if (pages_.empty() || g_pageLoading)
        return;
    // Already on this page, so the view only scrolls home and nothing is initialised again.
    if (currentPage_ == 1) {
        vHomeVertical();
        vHomeHorizontal();
    } else {
        currentPage_ = 1;
        vInitPage();
    }
}

void TViewer::vLastPage()
{
    if (pages_.empty() || g_pageLoading)
        return;
    if (pageCount_ == 1 || currentPage_ == pageCount_) {
        vHomeVertical();
        vHomeHorizontal();
    } else {
        currentPage_ = pageCount_;
        vInitPage();
    }
}

// ---- rotation ------------------------------------------------------------------

int TViewer::vRotatePage(uint32_t page, uint32_t step)
{
    if (page == 0 || page > pages_.size())
        return 0;
    ViewerPageEntry& e = pages_[page - 1];
    // step is a turn relative to the bitmap's present state, in quarters. A page without a bitmap
    // counts as done, since it gets rotation_ when it is decoded.
    step %= 4;
    if (!e.HasBitmap || step == 0)
        return 0;
    MonoBitmap turned;
    if (!RotateMonoBitmap(e.Bitmap, step, turned))
        return ecOutOfMemory;
    e.Bitmap = std::move(turned);
    if (step % 2)
        std::swap(e.Width, e.Height);
    return 0;
}

int TViewer::fxwViewSetRotation(uint32_t target)
{
    target %= 4;
    if (pages_.empty() || target == rotation_)
        return 0;
    // The turn still missing from the present state: from 3 to 0 it is (0 + 4 - 3) % 4 = 1, one
    // more quarter. Adding 4 keeps the difference from going below zero.
    const uint32_t step = (target + 4 - rotation_) % 4;
    // Every page is turned from its present state into a new bitmap first; the
    // pages change only when all turns succeeded, so a failure leaves every
    // page as it was.
    std::vector<std::pair<uint32_t, MonoBitmap>> turned;
    for (uint32_t p = 1; p <= pageCount_; ++p) {
        const ViewerPageEntry& e = pages_[p - 1];
        if (!e.HasBitmap || (!loadWholeFax_ && p != currentPage_))
            continue;
        MonoBitmap out;
        if (!RotateMonoBitmap(e.Bitmap, step, out))
            return ecOutOfMemory;
        turned.emplace_back(p, std::move(out));
    }
    for (auto& [p, bitmap] : turned) {
        ViewerPageEntry& e = pages_[p - 1];
        e.Bitmap = std::move(bitmap);
        if (step % 2)
            std::swap(e.Width, e.Height);
    }
    // Set before vInitPage, which turns a page it has to decode by this value.
    rotation_ = target;
    vInitPage();
    return 0;
}

// Turns src by step quarters clockwise. out is assigned only at the end, so a failed Create leaves
// it untouched.
bool RotateMonoBitmap(const MonoBitmap& src, uint32_t step, MonoBitmap& out)
{
    const int w = src.Width(), h = src.Height();
    step %= 4;
    if (step == 0) {
        out = src;
        return true;
    }
    MonoBitmap dst;
    const bool quarter = step % 2 == 1;
    // A quarter turn swaps the sides. The bitmap starts out white, so the loop writes black pixels
    // only.
    if (!dst.Create(quarter ? h : w, quarter ? w : h, true))
        return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src.Row(y);
        for (int x = 0; x < w; ++x) {
            // Bit 7 is the leftmost pixel and a set bit is white: x = 10 reads byte 1, shifted
            // right by 5.
            if ((row[x >> 3] >> (7 - (x & 7))) & 1)
                continue; // white: already set
            switch (step) {
            // In a page 4 wide and 2 high, the top right pixel (3, 0) goes to (2 - 1 - 0, 3) = (1,
            // 3), the bottom right of the 2 by 4 result. Step 3 sends it to (0, 0) instead.
            case 1: dst.SetPixel(h - 1 - y, x, false); break;
            case 2: dst.SetPixel(w - 1 - x, h - 1 - y, false); break;
            default: dst.SetPixel(y, w - 1 - x, false); break;
            }
        }
    }
    out = std::move(dst);
    return true;
}
