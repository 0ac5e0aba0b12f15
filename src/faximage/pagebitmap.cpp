/*
 * Collects the decoded lines of one page in a growing row buffer and turns them into a cropped,
 * optionally scaled bitmap. DecodePageToBitmap installs PageBitmapBuilderLine as the engine's line
 * callback, sends the start call, lets the decoder run and then sends the end call. The steps
 * share the engine's Builder, Invert and Result fields, so start must come before any line and end
 * after the last.
 */
#include "faximage/pagebitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/fxerrors.h"

namespace {

constexpr int32_t kBlockRows = 1024;

void ReleaseRows(PageBitmapBuilder& b)
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(b.Memory);
}

int StartPage(UnpackerState* E)
{
    PageBitmapBuilder& b = E->Builder;
    b.Rows = 0;
    // Starting at 1 keeps an all-white page from shrinking to zero width; it ends up 2 bytes, or
    // 16 pixels, wide.
    b.Widest = 1;
    b.RowWidth = (E->PageHeader.Flags & pfWide) ? 2048 / 8 : 1728 / 8;
    ReleaseRows(b);
    try {
        b.Memory.assign(static_cast<size_t>(kBlockRows) * b.RowWidth, 0);
    } catch (const std::bad_alloc&) {
        return ecOutOfMemory;
    }
    b.Blocks = 1;
    return 0;
}

int AddLine(UnpackerState* E, const uint8_t* data, int32_t len)
{
    PageBitmapBuilder& b = E->Builder;
    // The buffer grows before the row is written: with 1024 rows stored, the next line first
    // extends it to 2048 rows.
    if (b.Rows > 0 && b.Rows % kBlockRows == 0) {
        try {
            b.Memory.resize(static_cast<size_t>(b.Blocks + 1) * kBlockRows * b.RowWidth, 0);
        } catch (const std::bad_alloc&) {
            ReleaseRows(b);
            return ecOutOfMemory;
        }
        ++b.Blocks;
    }
    uint8_t* row = b.Memory.data() + static_cast<size_t>(b.Rows) * b.RowWidth;
    const uint8_t white = E->Invert ? 0xFF : 0x00;
    int32_t copied;
    if (len <= 0) {
        // A blank line of whitespace compression.
        std::memset(E->BlankRow, white, static_cast<size_t>(b.RowWidth));
        std::memcpy(row, E->BlankRow, static_cast<size_t>(b.RowWidth));
        copied = b.RowWidth;
    } else {
        // A line longer than the row (a 2048-pixel line on a page flagged
        // 1728) is cut to the row, and so is its used width.
        copied = std::min(len, b.RowWidth);
        std::memcpy(row, data, static_cast<size_t>(copied));
    }
    ++b.Rows;
    // Trailing white bytes don't count towards the width. A 216-byte row whose last 16 bytes are
    // white gives used = 200, and Widest keeps the largest such value.
    int32_t used = copied;
    while (used > 0 && row[used - 1] == white)
        --used;
    b.Widest = std::max(b.Widest, used);
    return 0;
}

// Crops the rows to the widest part that holds black, makes the bitmap and
// scales it.
int EndPage(UnpackerState* E)
{
    PageBitmapBuilder& b = E->Builder;
    // Results are emptied first, so a page without lines succeeds with an empty bitmap and a
    // failure leaves no earlier picture.
    E->ResultBitmap.Clear();
    E->ResultWidth = 0;
    E->ResultHeight = 0;
    if (b.Rows == 0) {
        ReleaseRows(b);
        return 0;
    }
    const uint8_t white = E->Invert ? 0xFF : 0x00;
    const int32_t widest = b.Widest;
    // MonoBitmap rows are whole 16-bit words, so an odd byte count is rounded up: 199 becomes 200.
    const int32_t w = (widest + 1) & ~1;
    uint8_t* mem = b.Memory.data();
    // Rows are packed in place, first to last. As w never exceeds RowWidth, each row moves towards
    // the start and can't overwrite one still to be moved; source and target may overlap, hence
    // memmove. Row 0 is already in place.
    for (int32_t r = 0; r < b.Rows; ++r) {
        uint8_t* to = mem + static_cast<size_t>(r) * w;
        if (r > 0)
            std::memmove(to, mem + static_cast<size_t>(r) * b.RowWidth, static_cast<size_t>(widest));
        // The rounding byte may hold data left from another row, so it is set to white.
        if (widest < w)
            to[widest] = white;
    }
    std::vector<uint8_t> bits;
    try {
        bits.assign(mem, mem + static_cast<size_t>(w) * b.Rows);
    } catch (const std::bad_alloc&) {
        ReleaseRows(b);
        return ecOutOfMemory;
    }
    // The row buffer is no longer needed and goes before scaling allocates a second bitmap; b.Rows
    // stays valid.
    ReleaseRows(b);

    MonoBitmap page;
    if (!page.Assign(w * 8, b.Rows, std::move(bits)))
        return ecCantMakeBitmap;
    int32_t width = w * 8;
    int32_t height = b.Rows;

    if (E->HorizMult != E->HorizDiv || E->VertMult != E->VertDiv) {
        if (E->HorizDiv == 0 || E->VertDiv == 0)
            return ecCantMakeBitmap;
        // The product is formed in 64 bits because it may not fit 32; the division rounds down, so
        // 1728 pixels at 1/2 become 864. A result of 0 is refused below.
        const int64_t nw = static_cast<int64_t>(width) * E->HorizMult / E->HorizDiv;
        const int64_t nh = static_cast<int64_t>(height) * E->VertMult / E->VertDiv;
        if (nw <= 0 || nh <= 0 || nw > std::numeric_limits<int32_t>::max() || nh > std::numeric_limits<int32_t>::max())
            return ecCantMakeBitmap;
        MonoBitmap scaled;
        if (!StretchMonoBitmap(page, static_cast<int>(nw), static_cast<int>(nh), scaled))
            return ecCantMakeBitmap;
        page = std::move(scaled);
        width = static_cast<int32_t>(nw);
        height = static_cast<int32_t>(nh);
    }
    E->ResultBitmap = std::move(page);
    E->ResultWidth = width;
    E->ResultHeight = height;
    return 0;
}

} // namespace

int PageBitmapBuilderLine(UnpackerState* Engine, EngineStatusKind Kind, const uint8_t* Data, int32_t /*Page*/,
                          int32_t Len)
{
    if (Kind & eskStarting)
        return StartPage(Engine);
    if (Kind & eskEnding)
        return EndPage(Engine);
    return AddLine(Engine, Data, Len);
}

int DecodePageToBitmap(UnpackerState* Engine, const std::string& FileName, int32_t Page, bool Invert,
                       PageBitmapResult& Result)
{
    UnpackerState* E = Engine;
    E->Page = Page;
    // The caller's callback is kept here until restore puts it back.
    E->SavedLineProc = E->LineProc;
    E->LineProc = PageBitmapBuilderLine;
    auto restore = [E] {
        // restore runs by hand and again from the guard; this test keeps the second run from
        // replacing the restored callback with the null now in SavedLineProc.
        if (E->LineProc == PageBitmapBuilderLine) {
            E->LineProc = E->SavedLineProc;
            E->SavedLineProc = nullptr;
        }
        E->Invert = false;
    };
    // Also when a callback's exception passes through.
    struct Guard {
        decltype(restore)& r;
        ~Guard() { r(); }
    } guard{restore};

    E->PageBytesTotal = 0;
    E->PageBytesDone = 0;
    FxiPageHeader ph;
    int code = ReadFxiPageHeader(E, FileName, Page, ph);
    if (code == 0) {
        E->PageHeader = ph;
        // The unsigned length is capped so that it can't turn negative in the signed field.
        E->PageBytesTotal =
            static_cast<int32_t>(std::min<uint32_t>(ph.DataLength, std::numeric_limits<int32_t>::max()));
        code = E->LineProc(E, eskStarting, nullptr, Page, 0);
    }
    if (code < 0) {
        restore();
        ReleaseRows(E->Builder);
        return code;
    }

    // Set before decoding because AddLine and EndPage derive their white byte from it.
    E->Invert = Invert;
    code = DecodeFxiPage(E, FileName, Page);
    if (code < 0) {
        restore();
        // The end call is skipped on this path, so the collected rows are freed here.
        ReleaseRows(E->Builder);
        return code;
    }

    code = E->LineProc(E, eskEnding, nullptr, Page, 0);
    restore();
    if (code < 0) {
        E->ResultBitmap.Clear();
        ReleaseRows(E->Builder);
        return code;
    }
    Result.Width = E->ResultWidth;
    Result.Height = E->ResultHeight;
    Result.Bitmap = std::move(E->ResultBitmap);
    // Moving takes the pixels but leaves the old width and height behind; Clear makes the engine's
    // bitmap properly empty again.
    E->ResultBitmap.Clear();
    return 0;
}
