#include "faximage/unpacker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "faximage/faxcodes.h"
#include "platform/base/fxerrors.h"
#include "platform/base/yieldpump.h"

namespace {

// Codes are at most 13 bits long (the longest black codes); a longer prefix
// begins no code.
constexpr uint16_t kMaxCodeBits = 13;
// Node reached by eleven 0 bits: any number of further 0 bits (fill before an
// EOL) keeps the walk there until the 1 that completes the EOL.
constexpr int32_t kFillNode = 11;

// The only line lengths delivered: whole scan lines of 1728 or 2048 pixels.
constexpr int kNormalRowBytes = 1728 / 8;
constexpr int kWideRowBytes = 2048 / 8;

// The read buffer has a few bytes more than a block, so that the decoder may
// look up to eight bytes ahead of where it stands.
constexpr int kReadSlack = 8;
// The line buffer: 512 bytes, the spare byte that a run accepted at the very
// end can reach, and room for the decoder's 64-pixel words up to that byte.
constexpr int kLineAlloc = kUnpackLineBytes + 8;

// ---- code trees -------------------------------------------------------------

struct TreeSource {
    const FaxCode* Term;   // runs 0 .. 63
    const FaxCode* Makeup; // runs 64 .. 2560
};

// The leaf for the prefix under examination, or false when it is no code.
bool MatchPrefix(const UnpackerState* E, const TreeSource& src, CodeTreeNode& leaf)
{
    const uint16_t code = E->TreeCode;
    const uint16_t len = E->TreeCodeLen;
    for (int i = 0; i < kTermCodeCount; ++i)
        if (src.Term[i].Length == len && src.Term[i].Code == code) {
            leaf = {kRunLeaf, i};
            return true;
        }
    for (int i = 0; i < kMakeupCodeCount; ++i)
        if (src.Makeup[i].Length == len && src.Makeup[i].Code == code) {
            leaf = {kRunLeaf, (i + 1) * 64};
            return true;
        }
    if (EolCode.Length == len && EolCode.Code == code) {
        leaf = {kEolLeaf, 0};
        return true;
    }
    return false;
}

// Depth-first: the prefix grows by one bit per level, first transmitted bit
// in bit 0 like the tables, so it can be compared with them as it stands.
void VisitTreeNode(UnpackerState* E, CodeTree* tree, const TreeSource& src)
{
    if (E->TreeCodeLen >= kMaxCodeBits)
        return;
    const int32_t current = E->TreeNode;
    for (int bit = 0; bit < 2; ++bit) {
        const int32_t n = ++E->TreeNodeCount;
        if (bit == 0)
            tree->Nodes[current].A = n;
        else
            tree->Nodes[current].B = n;
        E->TreeCode = static_cast<uint16_t>(E->TreeCode | (bit << E->TreeCodeLen));
        ++E->TreeCodeLen;
        CodeTreeNode leaf{};
        if (MatchPrefix(E, src, leaf)) {
            tree->Nodes[n] = leaf;
            E->TreeLastMatch = n;
        } else {
            E->TreeNode = n;
            VisitTreeNode(E, tree, src);
            E->TreeNode = current;
        }
        --E->TreeCodeLen;
        E->TreeCode = static_cast<uint16_t>(E->TreeCode & ~(1u << E->TreeCodeLen));
    }
}

CodeTree* BuildTree(UnpackerState* E, const TreeSource& src)
{
    auto* tree = new (std::nothrow) CodeTree{};
    if (!tree)
        return nullptr;
    E->TreeNodeCount = 0;
    E->TreeNode = 0;
    E->TreeCode = 0;
    E->TreeCodeLen = 0;
    VisitTreeNode(E, tree, src);
    tree->Nodes[kFillNode].A = kFillNode;
    return tree;
}

// ---- line rebuilding ----------------------------------------------------------

// Four output pixels per input byte: pixel pairs ORed together.
struct HalveTable {
    uint8_t v[256];
    constexpr HalveTable() : v()
    {
        for (int b = 0; b < 256; ++b) {
            int out = 0;
            for (int p = 0; p < 4; ++p)
                if (b & (0xC0 >> (2 * p)))
                    out |= 0x8 >> p;
            v[b] = static_cast<uint8_t>(out);
        }
    }
};
constexpr HalveTable kHalve;

void SetBits(uint8_t* buf, uint32_t pos, uint32_t n)
{
    if (n == 0)
        return;
    uint8_t* p = buf + (pos >> 3);
    const uint32_t head = pos & 7;
    if (head + n <= 8) {
        *p |= static_cast<uint8_t>((0xFF >> head) & (0xFF00 >> (head + n)));
        return;
    }
    *p++ |= static_cast<uint8_t>(0xFF >> head);
    n -= 8 - head;
    if (n >= 8) {
        std::memset(p, 0xFF, n >> 3);
        p += n >> 3;
        n &= 7;
    }
    if (n)
        *p |= static_cast<uint8_t>(0xFF00 >> n);
}

// Code tables: for each colour and every value of the next bits, the first
// leaf (or dead end) that the walk from the root meets, and the number of
// bits it takes.  The decoder then takes one step per code instead of one per
// bit; it is the same walk, so the trees stay the one definition.  The first
// level looks at 10 bits, which hold every code of both colours up to 10 bits
// (all white runs but the long make-ups, black runs below 16 and a few
// more); a prefix of 10 bits that ends in no leaf leads to a second-level
// table of the next 3 bits, which reaches the longest code.  Both levels
// together are a few kilobytes and stay in the first-level cache.  Every
// engine's trees are the same, so the tables are made once.
//
// An entry is one word: the code's length in bits 0 .. 4 (0: no leaf within
// the longest code, that is 13 zeros of fill), what the leaf is in bits 5 .. 10,
// and the run (or the second-level table) in bits 16 .. 31.  Where the 10 bits
// hold two terminating codes, one of each colour, the first-level entry is a
// pair: both lengths together in bits 0 .. 4, the first code's in bits 11 ..
// 15, its run in bits 16 .. 21 and both runs together in bits 22 .. 28.  The
// quiet walk takes such a pair in one step, dithered and finely hatched
// pictures being made of little else.
constexpr int kFirstBits = 10;
constexpr int kSecondBits = kMaxCodeBits - kFirstBits;
using CodeEntry = uint32_t;
constexpr CodeEntry kEntryLength = 0x1F;
constexpr CodeEntry kEntryRun = 1u << 5;  // a run leaf
constexpr CodeEntry kEntryTerm = 1u << 6; // a run leaf of a terminating code (run below 64): the colour changes
constexpr CodeEntry kEntryEol = 1u << 7;  // the EOL leaf; neither this nor a run: a dead end
constexpr CodeEntry kEntryMore = 1u << 8; // first level only: the code goes on in the second-level table
// First level only, with kEntryMore: ten zeros, which begin nothing but an
// EOL (and its fill).
constexpr CodeEntry kEntryZeros = 1u << 9;
constexpr CodeEntry kEntryPair = 1u << 10; // first level only, with kEntryRun and kEntryTerm: two codes
constexpr int kEntryValueShift = 16;
constexpr int kPairFirstLengthShift = 11;
constexpr int kPairRunsShift = 22;

struct CodeTables {
    CodeEntry First[2][1 << kFirstBits];
    std::vector<CodeEntry> Second[2]; // 1 << kSecondBits entries per table
};

// The first leaf of the walk along the low `bits` bits of v (first bit in
// bit 0); length 0 when there is none.
CodeEntry Walk(const CodeTree& tree, uint32_t v, int bits)
{
    int32_t at = 0;
    for (int i = 0; i < bits; ++i) {
        at = ((v >> i) & 1) ? tree.Nodes[at].B : tree.Nodes[at].A;
        const CodeTreeNode n = tree.Nodes[at];
        if (n.A > 0)
            continue;
        CodeEntry e = static_cast<CodeEntry>(i + 1);
        if (n.A == kRunLeaf)
            e |= kEntryRun | (n.B < 64 ? kEntryTerm : 0) | (static_cast<CodeEntry>(n.B) << kEntryValueShift);
        else if (n.A == kEolLeaf)
            e |= kEntryEol;
        return e;
    }
    return 0;
}

inline uint32_t EntryLength(CodeEntry e)
{
    return e & kEntryLength;
}
inline uint32_t EntryRun(CodeEntry e)
{
    return e >> kEntryValueShift;
}

// The tables of one colour; `other` is the other colour's tree, for pairs.
void MakeTables(const CodeTree& own, const CodeTree& other, CodeEntry (&first)[1 << kFirstBits],
                std::vector<CodeEntry>& second)
{
    for (uint32_t v = 0; v < (1u << kFirstBits); ++v) {
        CodeEntry e = Walk(own, v, kFirstBits);
        if (e == 0) {
            e = kEntryMore | static_cast<CodeEntry>((second.size() >> kSecondBits) << kEntryValueShift);
            for (uint32_t u = 0; u < (1u << kSecondBits); ++u)
                second.push_back(Walk(own, v | (u << kFirstBits), kMaxCodeBits));
            if (v == 0)
                e |= kEntryZeros;
        } else if (e & kEntryTerm) {
            const uint32_t length = EntryLength(e);
            const CodeEntry then = Walk(other, v >> length, kFirstBits - static_cast<int>(length));
            if ((then & kEntryTerm) && EntryLength(then) != 0)
                e = (length + EntryLength(then)) | kEntryRun | kEntryTerm | kEntryPair |
                    (length << kPairFirstLengthShift) | (EntryRun(e) << kEntryValueShift) |
                    ((EntryRun(e) + EntryRun(then)) << kPairRunsShift);
        }
        first[v] = e;
    }
}

const CodeTables* Tables(const UnpackerState* E)
{
    static const CodeTables* tables = [E] {
        auto* t = new CodeTables{};
        MakeTables(*E->WhiteTree, *E->BlackTree, t->First[0], t->Second[0]);
        MakeTables(*E->BlackTree, *E->WhiteTree, t->First[1], t->Second[1]);
        return t;
    }();
    return tables;
}

// The first code of a pair, as an entry of its own.
inline CodeEntry FirstOfPair(CodeEntry e)
{
    return ((e >> kPairFirstLengthShift) & kEntryLength) | kEntryRun | kEntryTerm |
           (((e >> kEntryValueShift) & 63) << kEntryValueShift);
}

// A first-level entry that goes on: the second-level one for the bits of v.
inline CodeEntry LookFurther(const CodeEntry* second, CodeEntry e, uint64_t v)
{
    return second[(static_cast<size_t>(e >> kEntryValueShift) << kSecondBits) |
                  ((v >> kFirstBits) & ((1u << kSecondBits) - 1))];
}

// The entry for the code at the start of v (first bit in bit 0).
inline CodeEntry LookUp(const CodeTables& t, int colour, uint64_t v)
{
    const CodeEntry e = t.First[colour][v & ((1u << kFirstBits) - 1)];
    if (e & kEntryPair)
        return FirstOfPair(e);
    return (e & kEntryMore) ? LookFurther(t.Second[colour].data(), e, v) : e;
}

// The leaf of an entry, as the trees hold it.
inline CodeTreeNode EntryLeaf(CodeEntry e)
{
    if (e & kEntryRun)
        return {kRunLeaf, static_cast<int32_t>(EntryRun(e))};
    return {(e & kEntryEol) ? kEolLeaf : 0, 0};
}

inline uint64_t LoadLittle64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // the fax file's bit order: the first bit is bit 0 of the first byte
}

// The line's 64 pixels from p on, leftmost in the top bit.
inline uint64_t LoadPixels64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StorePixels64(uint8_t* p, uint64_t pixels)
{
    const uint64_t v = __builtin_bswap64(pixels);
    std::memcpy(p, &v, 8);
}

int CallLineProc(UnpackerState* E, EngineStatusKind kind, const uint8_t* data, int32_t len)
{
    return E->LineProc ? E->LineProc(E, kind, data, E->Page, len) : 0;
}

// One finished line (or a blank one, len 0) to the line callback: inversion,
// then the normal-resolution rule (twice at full width, or once at half).
int DeliverLine(UnpackerState* E, int32_t len)
{
    uint8_t* buf = E->LineBuffer;
    if (E->Invert)
        for (int32_t i = 0; i < len; ++i)
            buf[i] = static_cast<uint8_t>(~buf[i]);
    if (!(E->PageHeader.Flags & pfFine)) {
        if (E->Flags & ufDoubleHeight) {
            const int r = CallLineProc(E, eskProgress, buf, len);
            if (r < 0)
                return r;
        } else if (len > 0) {
            len /= 2;
            for (int32_t j = 0; j < len; ++j)
                buf[j] = static_cast<uint8_t>((kHalve.v[buf[2 * j]] << 4) | kHalve.v[buf[2 * j + 1]]);
        }
    }
    return CallLineProc(E, eskProgress, buf, len);
}

int EmitBlankLines(UnpackerState* E, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        ++E->LineCount;
        if (const int r = DeliverLine(E, 0); r < 0)
            return r;
    }
    return 0;
}

// Held-back blank lines at the end of a page.  With From equal to To they are
// dropped: a trailing run cannot be told from the page's bottom margin.
int FlushBlankRun(UnpackerState* E)
{
    if (E->BlankRun > 0 && E->WhitespaceFrom != E->WhitespaceTo) {
        const int64_t n = static_cast<uint32_t>(E->BlankRun) >= E->WhitespaceFrom ? E->WhitespaceTo : E->BlankRun;
        E->BlankRun = 0;
        return EmitBlankLines(E, n);
    }
    E->BlankRun = 0;
    return 0;
}

void ReportUnpackStatus(UnpackerState* E, const std::string& fileName)
{
    if (E->StatusProc)
        E->StatusProc(E, fileName.c_str(), E->Page, std::min(E->PageBytesDone, E->PageBytesTotal), E->PageBytesTotal);
}

// The state of one page decode.
//
// Bits are taken least significant first.  The walk is the tree walk bit by
// bit; where a whole code lies in the span at hand it is taken in one step
// through the code tables.  Either way the per-byte work (abort, yield,
// progress, the end of the page) runs after the last bit of each byte, before
// any code that ends in a later byte takes effect.  While there is no per-byte
// work to do, codes are taken by a loop of their own (QuietWalk).
class PageDecoder {
public:
    PageDecoder(UnpackerState* e, const std::string& fileName)
        : E(e), name(fileName), line(e->LineBuffer), tables(Tables(e))
    {
    }

    // Decodes a span of page data, and after it the whole records that
    // follow it in the read block (SetRest), as the page's record loop would
    // feed them.  The eight bytes after a span must be readable (they are
    // looked at, never used).  1 when the decode has ended, a negative code
    // when it stops with it, else 0.
    int Decode(const uint8_t* p, size_t n)
    {
        size_t nbits = n * 8;
        size_t bp = 0;
        quiet = Quiet();
        for (;;) {
            if (const int r = DecodeSpan(p, bp, nbits); r != 0)
                return r;
            if (!NextRecord(p, nbits))
                return 0;
            bp = 0;
            quiet = Quiet();
        }
    }

    // For a record page: the bytes of the read block after the span given to
    // Decode, when that span ends its record (else none).  RestUsed tells how
    // many of them Decode took as whole records.
    void SetRest(const uint8_t* p, size_t n)
    {
        rest = p;
        restLeft = n;
        restUsed = 0;
    }
    size_t RestUsed() const { return restUsed; }

    bool PageEnded() const { return eolCount >= 3; }

    // Writes the positions back, so that the engine record shows where the
    // decode stopped.
    void Sync() const
    {
        E->OutBytePos = static_cast<int32_t>(bytePos);
        E->OutBitPos = bitPos;
    }

private:
    // The next record of the rest of the block, when it lies wholly in it:
    // its length word is counted as the record loop counts it, and p and
    // nbits become its data.  Empty records are passed over likewise.
    bool NextRecord(const uint8_t*& p, size_t& nbits)
    {
        while (restLeft >= 2) {
            const uint32_t stored = GetLE16(rest);
            if (stored > restLeft - 2) // also every record too long to be decoded whole
                return false;
            E->PageBytesDone += 2 + static_cast<int32_t>(stored);
            p = rest + 2;
            nbits = static_cast<size_t>(stored) * 8;
            rest += 2 + stored;
            restLeft -= 2 + stored;
            restUsed += 2 + stored;
            if (stored > 0)
                return true;
        }
        return false;
    }

    // Decodes the span from bit bp on; QuietWalk may go on into the next
    // records, and p, bp and nbits then describe where it stands.
    int DecodeSpan(const uint8_t*& p, size_t& bp, size_t& nbits)
    {
        while (bp < nbits) {
            if (!skipOnes && node <= kFillNode && !beforeFirstEol && !Watched()) {
                if (const int r = QuietWalk(p, bp, nbits); r != 0)
                    return r;
                if (bp >= nbits)
                    break;
            }
            if (node == 0 && !skipOnes) {
                const size_t at = bp >> 3;
                const CodeEntry w = LookUp(*tables, white ? 0 : 1, LoadLittle64(p + at) >> (bp & 7));
                const uint32_t length = EntryLength(w);
                if (length != 0 && bp + length <= nbits) {
                    // The bytes that end before the code's last bit are done first.
                    const size_t lastByte = (bp + length - 1) >> 3;
                    if (Watched())
                        for (size_t j = at; j < lastByte; ++j)
                            if (const int r = ByteDone(); r != 0)
                                return r;
                    bp += length;
                    if (const int r = Leaf(EntryLeaf(w)); r < 0)
                        return r;
                    if ((bp & 7) == 0 && Watched())
                        if (const int r = ByteDone(); r != 0)
                            return r;
                    continue;
                }
            }
            if (node <= kFillNode && !skipOnes && !((p[bp >> 3] >> (bp & 7)) & 1)) {
                // Zero bits on the way to an EOL (the EOL's own and any fill
                // before it): nodes 0 .. 11 are the walk through them, and
                // node 11 takes any number of further zeros.  Whole bytes of
                // them are passed at once.
                const uint64_t ahead = LoadLittle64(p + (bp >> 3)) >> (bp & 7);
                const size_t window = 64 - (bp & 7);
                const size_t zeros = ahead ? static_cast<size_t>(__builtin_ctzll(ahead)) : window;
                const size_t k = std::min({zeros, window, nbits - bp});
                node = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(node) + k, kFillNode));
                // Zeros take no effect, so the bytes they finish are done in a row.
                if (Watched())
                    for (size_t j = bp >> 3, end = (bp + k) >> 3; j < end; ++j)
                        if (const int r = ByteDone(); r != 0)
                            return r;
                bp += k;
                continue;
            }
            // One bit.
            const uint32_t bit = (p[bp >> 3] >> (bp & 7)) & 1;
            ++bp;
            if (skipOnes && bit) {
                // After a bad code ones are dropped up to the next 0 bit.
            } else {
                skipOnes = false;
                const CodeTree* tree = white ? E->WhiteTree : E->BlackTree;
                node = bit ? tree->Nodes[node].B : tree->Nodes[node].A;
                const CodeTreeNode nd = tree->Nodes[node];
                if (nd.A <= 0) {
                    node = 0;
                    if (const int r = Leaf(nd); r < 0)
                        return r;
                }
            }
            if ((bp & 7) == 0 && Watched())
                if (const int r = ByteDone(); r != 0)
                    return r;
        }
        return 0;
    }

    // The walk while the bytes need no work of their own (nothing watches
    // them, see Quiet; the EOL count below 3): runs, one look-up each (one
    // for a pair of them), and EOLs with any fill before them, from bit `at`
    // on, at the root or on the way through the zeros of an EOL, and on into
    // the whole records that follow the span (NextRecord).  It stops at the
    // first code that is none of these or that does not lie wholly in the
    // span (a bad code, a run past the line buffer, a code cut by the end of
    // the span), leaving it to the walk in Decode, and when an EOL makes the
    // bytes watched; span, at and spanBits then tell where.  The answer is
    // Decode's.  Runs set the line's pixels, position and colour as ApplyRun
    // does, run by run.
    //
    // The pixels are set 64 at a time in a word that goes to the line buffer
    // when the position leaves it.  The word past the position holds the
    // colour of the run under way, and a terminating code flips every pixel
    // from the run's end on; a run that passes whole words writes them in its
    // colour (black; white words are 0 already, since past the position the
    // buffer holds only zeros).  Kept out of line: it has the registers to
    // itself.
    __attribute__((noinline)) int QuietWalk(const uint8_t*& span, size_t& at, size_t& spanBits)
    {
        constexpr uint64_t kAll = ~uint64_t{0};
        constexpr uint32_t kLineBits = kUnpackLineBytes * 8; // a run that ends here or later is ApplyRun's to judge
        constexpr uint32_t kFirstMask = (1u << kFirstBits) - 1;
        // The first-level table of the colour under way; a terminating code
        // switches to the other one.
        const CodeEntry* const whiteFirst = tables->First[0];
        const CodeEntry* const blackFirst = tables->First[1];
        const uintptr_t otherFirst = reinterpret_cast<uintptr_t>(whiteFirst) ^ reinterpret_cast<uintptr_t>(blackFirst);
        uint8_t* const out = line; // a local: the stores through it could change a member
        const uint8_t* p = span;
        size_t nbits = spanBits;
        // Leaves the rest to the walk in Decode, from bit `to` of the span.
        auto leave = [&](size_t to) {
            span = p;
            spanBits = nbits;
            at = to;
            return 0;
        };

        // The line under way.  The word of pixels at the position holds those
        // before it as the line will, and from it on the colour of the run
        // under way.
        uint32_t pos = bytePos * 8 + bitPos;
        if (pos >= kLineBits && node == 0) [[unlikely]]
            return 0; // past the line buffer: no run fits, and the pairs do not check
        const CodeEntry* firstLevel = white ? whiteFirst : blackFirst;
        uint64_t pixels = LoadPixels64(out + (pos >> 6) * 8) | (white ? 0 : kAll >> (pos & 63));
        uint32_t inkWords = 0; // words of the line written with black in them
        bool ran = false;      // runs taken since the line's state was written back
        // Writes the line's state back (the word of pixels included).
        auto sync = [&] {
            if (!ran)
                return;
            ran = false;
            // A word that comes out all white is all white in the buffer already.
            const uint64_t lastWord = pixels & ~(kAll >> (pos & 63));
            if (lastWord != 0) {
                StorePixels64(out + (pos >> 6) * 8, lastWord);
                inkWords = (pos >> 6) + 1;
            }
            bytePos = pos >> 3;
            bitPos = pos & 7;
            white = firstLevel == whiteFirst;
            eolCount = 0;
            dirty = std::max(dirty, inkWords * 8);
        };

        // The next bits of the span, first in bit 0: `avail` of them, of
        // `fresh` loaded at bit `base`.  Codes may start while avail is at
        // least minAvail: 13 bits, and none past `last`, so that a code that
        // starts at `last` or before ends in the span.
        uint64_t bits = 0;
        size_t base = at;
        uint32_t fresh = 0, avail = 0, minAvail = 0;
        bool room = nbits >= kMaxCodeBits;
        size_t last = room ? nbits - kMaxCodeBits : 0;
        // Loads the bits from bit bp on.
        auto window = [&](size_t bp) {
            base = bp;
            bits = LoadLittle64(p + (bp >> 3)) >> (bp & 7);
            fresh = avail = 64 - static_cast<uint32_t>(bp & 7);
            if (!room || bp > last) {
                minAvail = 64 + 1; // no code may start here: the next look-up finds that out
            } else {
                const size_t ahead = last - bp;
                minAvail = ahead >= fresh ? kMaxCodeBits
                                          : std::max<uint32_t>(kMaxCodeBits, fresh - static_cast<uint32_t>(ahead));
            }
        };
        // Passes n bits of the window (n at most avail).
        auto pass = [&](uint32_t n) {
            bits = n < 64 ? bits >> n : 0;
            avail -= n;
        };

        window(at);
        for (;;) {
            if (node == 0) {
                // Runs from the root.
                bool zeros = false; // stopped at ten zeros or more
                // Whether any code is taken (two empty runs leave the line as
                // it was, but not the EOL count).
                const size_t from = base + fresh - avail;
                for (;;) {
                    if (avail < minAvail) {
                        const size_t bp = base + fresh - avail;
                        if (!room || bp > last) [[unlikely]]
                            break;
                        window(bp);
                    }
                    CodeEntry e = firstLevel[bits & kFirstMask];
                    if (e & kEntryPair) {
                        // Two runs, back to this colour; where both end in
                        // the word at hand, they are two flips of it.
                        const uint32_t end = pos + (e >> kPairRunsShift);
                        if ((end ^ pos) < 64) {
                            pixels ^= (kAll >> ((pos + ((e >> kEntryValueShift) & 63)) & 63)) ^ (kAll >> (end & 63));
                            pos = end;
                            bits >>= EntryLength(e);
                            avail -= EntryLength(e);
                            continue;
                        }
                        e = FirstOfPair(e);
                    }
                    if (!(e & kEntryRun)) {
                        if (e & kEntryZeros) {
                            zeros = true;
                            break;
                        }
                        if (e & kEntryMore)
                            e = LookFurther(tables->Second[firstLevel == whiteFirst ? 0 : 1].data(), e, bits);
                        if (!(e & kEntryRun))
                            break;
                    }
                    const uint32_t end = pos + EntryRun(e);
                    if (end >= kLineBits) [[unlikely]]
                        break;
                    bits >>= EntryLength(e);
                    avail -= EntryLength(e);
                    if ((end ^ pos) >= 64) {
                        // The run leaves the word: it goes out, and so do the
                        // whole words of a black run.
                        const uint32_t word = pos >> 6;
                        StorePixels64(out + word * 8, pixels);
                        if (pixels != 0)
                            inkWords = word + 1;
                        if (firstLevel == whiteFirst) {
                            pixels = 0;
                        } else {
                            for (uint32_t w = word + 1; w < (end >> 6); ++w)
                                StorePixels64(out + w * 8, kAll);
                            inkWords = std::max(inkWords, end >> 6);
                            pixels = kAll;
                        }
                    }
                    pos = end;
                    if (e & kEntryTerm) {
                        pixels ^= kAll >> (end & 63);
                        firstLevel =
                            reinterpret_cast<const CodeEntry*>(reinterpret_cast<uintptr_t>(firstLevel) ^ otherFirst);
                    }
                }
                if (base + fresh - avail != from)
                    ran = true;
                if (!zeros && room && base + fresh - avail <= last) {
                    sync();
                    return leave(base + fresh - avail); // a code for the walk in Decode
                }
                // Fill, or the last few bits of the span.
            }
            // Zeros of an EOL (node of them seen so far), then its 1: mostly
            // among the bits at hand.
            const size_t bp = base + fresh - avail;
            if (avail == 0) [[unlikely]]
                window(bp);
            const bool inWindow = bits != 0;
            const size_t z =
                inWindow ? std::min(static_cast<size_t>(__builtin_ctzll(bits)), nbits - bp) : ZerosFrom(p, bp, nbits);
            if (bp + z == nbits) {
                // The span ends in them: the walk goes on in the next record
                // when the block holds it whole.
                node = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(node) + z, kFillNode));
                if (!NextRecord(p, nbits)) [[unlikely]] {
                    sync();
                    return leave(nbits);
                }
                room = nbits >= kMaxCodeBits;
                last = room ? nbits - kMaxCodeBits : 0;
                window(0);
                continue;
            }
            if (static_cast<size_t>(node) + z < static_cast<size_t>(kFillNode)) [[unlikely]] {
                sync();
                return leave(bp); // a 1 too early: a bad code, or a code cut by the end of the span
            }
            // The EOL: the line ends.
            const size_t next = bp + z + 1;
            sync();
            if (const int r = Eol(); r < 0) [[unlikely]]
                return r;
            if (Watched()) [[unlikely]] {
                // As after any code: the byte its last bit ended, first.
                if ((next & 7) == 0)
                    if (const int r = ByteDone(); r != 0)
                        return r;
                return leave(next);
            }
            // A new line, all white (the buffer is all 0 again).
            pos = 0;
            firstLevel = whiteFirst;
            pixels = 0;
            inkWords = 0;
            if (inWindow)
                pass(static_cast<uint32_t>(z + 1));
            else
                window(next);
        }
    }

    // Zero bits from bit q on, up to the first 1 or the end of the span.
    static size_t ZerosFrom(const uint8_t* p, size_t q, size_t nbits)
    {
        if (q < nbits) {
            // Mostly the 1 is among the next 57 bits.
            const uint64_t v = LoadLittle64(p + (q >> 3)) >> (q & 7);
            if (v != 0)
                return std::min(static_cast<size_t>(__builtin_ctzll(v)), nbits - q);
        }
        const size_t from = q;
        while (q < nbits) {
            const uint64_t v = LoadLittle64(p + (q >> 3)) >> (q & 7);
            if (v != 0) {
                q += static_cast<size_t>(__builtin_ctzll(v));
                break;
            }
            q += 64 - (q & 7);
        }
        return std::min(q, nbits) - from;
    }

    // A leaf of the walk: a run, an EOL or a dead end.
    int Leaf(CodeTreeNode n)
    {
        node = 0;
        if (n.A == kRunLeaf) {
            if (!beforeFirstEol)
                ApplyRun(static_cast<uint32_t>(n.B));
            eolCount = 0;
        } else if (n.A == kEolLeaf) {
            return Eol();
        } else {
            // No code begins so: resynchronise at the next 0 bit.
            ++E->BadCodes;
            skipOnes = true;
        }
        return 0;
    }

    // Nothing to do at byte ends but to notice the end of the page: no abort
    // flag, no status callback, and no yield due (it is due while the line
    // count is a multiple of 16).  These change only in callbacks, and the
    // line count only as lines end, at an EOL; the state is looked at again
    // after each.
    bool Quiet() const
    {
        if ((E->Flags & ufAbort) || E->StatusProc)
            return false;
        return !(E->Flags & ufYield) || E->LineCount % 16 != 0;
    }
    bool Watched() const { return !quiet || eolCount >= 3; }

    // After the last bit of every input byte.
    int ByteDone()
    {
        if (E->Flags & (ufAbort | ufYield)) {
            if (E->Flags & ufAbort)
                return 1;
            if (E->LineCount % 16 == 0)
                if (const int r = YieldToMessageLoop(); r < 0)
                    return r;
        }
        ReportUnpackStatus(E, name);
        return PageEnded() ? 1 : 0;
    }

    void ApplyRun(uint32_t run)
    {
        // A run reaching past the line buffer is skipped and keeps the colour.
        if (bytePos + run / 8 >= static_cast<uint32_t>(kUnpackLineBytes))
            return;
        const uint32_t pos = bytePos * 8 + bitPos;
        if (!white) {
            if (bitPos + run <= 8) // most black runs of text end in their first byte
                line[bytePos] |= static_cast<uint8_t>((0xFF >> bitPos) & (0xFF00 >> (bitPos + run)));
            else
                SetBits(line, pos, run);
            dirty = std::max(dirty, (pos + run + 7) >> 3);
        }
        bytePos = (pos + run) >> 3;
        bitPos = (pos + run) & 7;
        if (run < 64)
            white = !white;
    }

    // Clears what the line has touched: the bytes black runs reached, all of
    // the line once it has been inverted for delivery.  The rest is still 0.
    void ResetLine()
    {
        if (dirty != 0)
            std::memset(line, 0, dirty);
        dirty = 0;
        bytePos = 0;
        bitPos = 0;
        white = true;
    }

    // The EOL leaf.  A fine page without blank-line compression or
    // inversion, the usual case, has its line delivered right here.
    __attribute__((always_inline)) int Eol()
    {
        node = 0;
        int r = 0;
        if (bytePos != kNormalRowBytes && bytePos != kWideRowBytes) {
            ResetLine(); // lines of any other length are dropped; so is an empty one
        } else if ((E->PageHeader.Flags & pfFine) && !E->Invert && !(E->WhitespaceFrom != 0 && E->WhitespaceTo != 0)) {
            r = CallLineProc(E, eskProgress, line, static_cast<int32_t>(bytePos));
            ResetLine();
            ++E->LineCount;
        } else {
            r = EndOfLine();
        }
        ++eolCount;
        beforeFirstEol = false;
        quiet = Quiet(); // the line callback may have changed the flags
        return r;
    }

    int EndOfLine()
    {
        int r = 0;
        const int32_t len = static_cast<int32_t>(bytePos);
        if (E->WhitespaceFrom != 0 && E->WhitespaceTo != 0) {
            bool black = false;
            for (int32_t i = 0, n = std::min(len, static_cast<int32_t>(dirty)); i < n && !black; ++i)
                black = line[i] != 0;
            if (black) {
                const int64_t n =
                    static_cast<uint32_t>(E->BlankRun) >= E->WhitespaceFrom ? E->WhitespaceTo : E->BlankRun;
                E->BlankRun = 0;
                r = EmitBlankLines(E, n);
                if (r < 0)
                    return r;
                r = Deliver(len);
            } else {
                ++E->BlankRun;
            }
        } else {
            r = Deliver(len);
        }
        ResetLine();
        ++E->LineCount;
        return r;
    }

    int Deliver(int32_t len)
    {
        if (E->Invert) // DeliverLine inverts the line in place
            dirty = std::max(dirty, static_cast<uint32_t>(len));
        return DeliverLine(E, len);
    }

    UnpackerState* E;
    const std::string& name;
    uint8_t* line;
    const CodeTables* tables;
    int32_t node = 0;
    uint32_t bytePos = 0;
    uint32_t bitPos = 0;
    uint32_t dirty = 0; // bytes of the line that may be non-zero
    bool white = true;
    int eolCount = 0;
    bool skipOnes = false;
    bool beforeFirstEol = true;
    bool quiet = false;
    const uint8_t* rest = nullptr; // see SetRest
    size_t restLeft = 0;
    size_t restUsed = 0;
};

// Opens a fax image file and reads its header.  A file too short to hold a
// header is a read past its end (-100), as the file functions report it.
int OpenFxiFile(FxiPageReader& reader, const std::string& name)
{
    int code = reader.Open(name);
    if (code == ecFaxBadFormat) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && st.st_size < static_cast<off_t>(kFxiFileHeaderSize))
            code = ecReadPastEnd;
    }
    return code;
}

} // namespace

// ---- engine ---------------------------------------------------------------------

int BuildDecodeTrees(UnpackerState* E)
{
    CodeTree* white = BuildTree(E, {WhiteTermCodes, WhiteMakeupCodes});
    if (!white)
        return ecOutOfMemory;
    CodeTree* black = BuildTree(E, {BlackTermCodes, BlackMakeupCodes});
    if (!black) {
        delete white;
        return ecOutOfMemory;
    }
    delete E->WhiteTree;
    delete E->BlackTree;
    E->WhiteTree = white;
    E->BlackTree = black;
    return 0;
}

int CreateUnpacker(UnpackerState*& Engine, void* Owner, UnpackLineProc LineProc)
{
    Engine = nullptr;
    auto* e = new (std::nothrow) UnpackerState{};
    if (!e)
        return ecOutOfMemory;
    e->Owner = Owner;
    e->Flags = ufDefaultFlags;
    e->LineBuffer = new (std::nothrow) uint8_t[kLineAlloc]{};
    e->BlankRow = new (std::nothrow) uint8_t[kUnpackLineBytes]{};
    e->ReadBuffer = new (std::nothrow) uint8_t[kUnpackReadBytes + kReadSlack]{};
    if (!e->LineBuffer || !e->BlankRow || !e->ReadBuffer || BuildDecodeTrees(e) != 0) {
        FreeUnpacker(e);
        return ecOutOfMemory;
    }
    e->LineProc = LineProc;
    Engine = e;
    return 0;
}

void FreeUnpacker(UnpackerState*& Engine)
{
    if (!Engine)
        return;
    delete Engine->WhiteTree;
    delete Engine->BlackTree;
    delete[] Engine->LineBuffer;
    delete[] Engine->BlankRow;
    delete[] Engine->ReadBuffer;
    delete Engine;
    Engine = nullptr;
}

void SetUnpackerFlags(UnpackerState* Engine, uint16_t Bits)
{
    constexpr uint16_t both = ufDoubleHeight | ufHalfWidth;
    if ((Bits & both) == both)
        return;
    if (((Engine->Flags | Bits) & both) == both)
        Engine->Flags = static_cast<uint16_t>(Engine->Flags & ~both);
    Engine->Flags = static_cast<uint16_t>(Engine->Flags | Bits);
}

void ClearUnpackerFlags(UnpackerState* Engine, uint16_t Bits)
{
    Engine->Flags = static_cast<uint16_t>(Engine->Flags & ~Bits);
}

bool UnpackerFlagsSet(const UnpackerState* Engine, uint16_t Bits)
{
    return (Engine->Flags & Bits) == Bits;
}

void SetUnpackerStatusProc(UnpackerState* Engine, UnpackStatusProc Proc)
{
    Engine->StatusProc = Proc;
}

int SetUnpackerWhitespace(UnpackerState* Engine, uint32_t From, uint32_t To)
{
    if (From < To || (From == 0 && To != 0))
        return ecBadArgument;
    Engine->WhitespaceFrom = From;
    Engine->WhitespaceTo = To;
    return 0;
}

void SetUnpackerScaling(UnpackerState* Engine, uint32_t HorizMult, uint32_t HorizDiv, uint32_t VertMult,
                        uint32_t VertDiv)
{
    Engine->HorizMult = HorizMult;
    Engine->HorizDiv = HorizDiv;
    Engine->VertMult = VertMult;
    Engine->VertDiv = VertDiv;
}

int ReadFxiHeader(UnpackerState* /*Engine*/, const std::string& FileName, FxiFileHeader& Header)
{
    FxiPageReader reader;
    if (const int code = OpenFxiFile(reader, FileName); code < 0)
        return code;
    Header = reader.Header();
    return 0;
}

int ReadFxiPageHeader(UnpackerState* /*Engine*/, const std::string& FileName, int32_t Page, FxiPageHeader& PageHeader)
{
    FxiPageReader reader;
    if (const int code = OpenFxiFile(reader, FileName); code < 0)
        return code;
    if (Page < 1)
        return ecFaxBadFormat;
    FxiPageHeader ph;
    if (const int code = reader.SeekPage(static_cast<unsigned>(Page), &ph); code < 0)
        return code;
    PageHeader = ph;
    return 0;
}

int DecodeFxiPage(UnpackerState* Engine, const std::string& FileName, int32_t Page)
{
    UnpackerState* E = Engine;
    E->BlankRun = 0;
    E->LineCount = 0;
    E->Page = Page;

    FxiPageReader reader; // closes the file on every way out
    if (int code = OpenFxiFile(reader, FileName); code < 0)
        return code;
    E->FileHeader = reader.Header();
    if (Page < 1)
        return ecFaxBadFormat;
    if (int code = reader.SeekPage(static_cast<unsigned>(Page), &E->PageHeader); code < 0)
        return code;
    const bool records = E->PageHeader.Flags & pfLineRecords;

    std::memset(E->LineBuffer, 0, kLineAlloc);
    E->OutBytePos = 0;
    E->OutBitPos = 0;
    PageDecoder dec(E, FileName);

    auto feed = [&](const uint8_t* p, size_t n) { return dec.Decode(p, n); };

    // Record pages are read in blocks like raw ones and taken apart here:
    // a 2-byte length, then the record; only the first 4096 bytes of a longer
    // record are decoded.  A record page ends at its end-of-page record, or at
    // the end of its data should that record be missing.
    uint8_t lengthWord[2];
    int lengthBytes = 0;
    uint32_t payloadLeft = 0;
    uint32_t skipLeft = 0;
    uint64_t consumed = 0;
    int code = 0;
    for (;;) {
        const int n = reader.ReadRaw(E->ReadBuffer, kUnpackReadBytes);
        if (n < 0) {
            code = n;
            break;
        }
        if (n == 0) {
            // The data length is used up: the normal end of a page, unless
            // the page holds no data at all.
            if (consumed == 0 && !records)
                code = ecFaxBadFormat;
            break;
        }
        consumed += static_cast<uint64_t>(n);
        const uint8_t* p = E->ReadBuffer;
        size_t left = static_cast<size_t>(n);
        int r = 0;
        if (!records) {
            E->PageBytesDone += n;
            r = feed(p, left);
        } else {
            while (left > 0 && r == 0) {
                if (payloadLeft > 0) {
                    const size_t k = std::min<size_t>(payloadLeft, left);
                    payloadLeft -= static_cast<uint32_t>(k);
                    // The decoder goes on through the whole records after
                    // this one, as this loop would.
                    if (payloadLeft == 0 && skipLeft == 0)
                        dec.SetRest(p + k, left - k);
                    else
                        dec.SetRest(nullptr, 0);
                    r = feed(p, k);
                    const size_t used = k + dec.RestUsed();
                    p += used;
                    left -= used;
                } else if (skipLeft > 0) {
                    const size_t k = std::min<size_t>(skipLeft, left);
                    skipLeft -= static_cast<uint32_t>(k);
                    p += k;
                    left -= k;
                } else if (lengthBytes == 0 && left >= 2) {
                    const uint32_t stored = GetLE16(p);
                    p += 2;
                    left -= 2;
                    payloadLeft = std::min<uint32_t>(stored, kFxiMaxRecordLength);
                    skipLeft = stored - payloadLeft;
                    E->PageBytesDone += 2 + static_cast<int32_t>(payloadLeft);
                } else {
                    lengthWord[lengthBytes++] = *p++;
                    --left;
                    if (lengthBytes == 2) {
                        lengthBytes = 0;
                        const uint32_t stored = GetLE16(lengthWord);
                        payloadLeft = std::min<uint32_t>(stored, kFxiMaxRecordLength);
                        skipLeft = stored - payloadLeft;
                        E->PageBytesDone += 2 + static_cast<int32_t>(payloadLeft);
                    }
                }
            }
        }
        if (r < 0)
            code = r;
        if (r != 0)
            break;
    }

    dec.Sync();
    if (code == 0)
        code = FlushBlankRun(E);
    ReportUnpackStatus(E, FileName);
    return code;
}
