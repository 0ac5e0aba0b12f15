#include "faximage/unpacker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "faximage/faxcodes.h"
#include "faximage/fxerrors.h"
#include "faximage/yieldpump.h"

namespace {

// Codes are at most 13 bits long (the longest black codes); a longer prefix
// begins no code.
constexpr uint16_t kMaxCodeBits = 13;
// Node reached by eleven 0 bits: any number of further 0 bits (fill before an
// EOL) keeps the walk there until the 1 that completes the EOL.
constexpr int32_t kFillNode = 11;

constexpr int kFineRowBytes = 1728 / 8;
constexpr int kWideRowBytes = 2048 / 8;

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
    while (n && (pos & 7)) {
        buf[pos >> 3] |= static_cast<uint8_t>(0x80 >> (pos & 7));
        ++pos;
        --n;
    }
    if (n >= 8) {
        std::memset(buf + (pos >> 3), 0xFF, n >> 3);
        pos += n & ~7u;
        n &= 7;
    }
    while (n) {
        buf[pos >> 3] |= static_cast<uint8_t>(0x80 >> (pos & 7));
        ++pos;
        --n;
    }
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
class PageDecoder {
public:
    explicit PageDecoder(UnpackerState* e) : E(e), line(e->LineBuffer) {}

    // Feeds one input byte, bit 0 first; a negative answer stops the decode.
    int Feed(uint8_t byte)
    {
        for (int i = 0; i < 8; ++i) {
            if ((byte >> i) & 1) {
                if (!skipOnes)
                    node = tree->Nodes[node].B;
            } else {
                skipOnes = false;
                node = tree->Nodes[node].A;
            }
            const CodeTreeNode n = tree->Nodes[node];
            if (n.A > 0)
                continue;
            if (n.A == kRunLeaf) {
                if (!beforeFirstEol)
                    ApplyRun(static_cast<uint32_t>(n.B));
                node = 0;
                eolCount = 0;
            } else if (n.A == kEolLeaf) {
                if (bytePos > 0 || bitPos > 0) {
                    if (bytePos == kFineRowBytes || bytePos == kWideRowBytes) {
                        if (const int r = EndOfLine(); r < 0)
                            return r;
                    } else {
                        ResetLine();
                    }
                } else {
                    ResetLine();
                }
                node = 0;
                ++eolCount;
                beforeFirstEol = false;
            } else {
                node = 0;
                ++E->BadCodes;
                skipOnes = true;
            }
        }
        return 0;
    }

    bool PageEnded() const { return eolCount >= 3; }

    // Writes the positions back, so that the engine record shows where the
    // decode stopped.
    void Sync() const
    {
        E->OutBytePos = static_cast<int32_t>(bytePos);
        E->OutBitPos = bitPos;
    }

private:
    void ApplyRun(uint32_t run)
    {
        // A run reaching past the line buffer is skipped and keeps the colour.
        if (bytePos + run / 8 >= static_cast<uint32_t>(kUnpackLineBytes))
            return;
        const uint32_t pos = bytePos * 8 + bitPos;
        if (!white)
            SetBits(line, pos, run);
        bytePos = (pos + run) >> 3;
        bitPos = (pos + run) & 7;
        if (run < 64) {
            white = !white;
            tree = white ? E->WhiteTree : E->BlackTree;
        }
    }

    void ResetLine()
    {
        std::memset(line, 0, bytePos + (bitPos ? 1 : 0));
        bytePos = 0;
        bitPos = 0;
        white = true;
        tree = E->WhiteTree;
    }

    int EndOfLine()
    {
        int r = 0;
        const int32_t len = static_cast<int32_t>(bytePos);
        if (E->WhitespaceFrom != 0 && E->WhitespaceTo != 0) {
            bool black = false;
            for (int32_t i = 0; i < len && !black; ++i)
                black = line[i] != 0;
            if (black) {
                const int64_t n = static_cast<uint32_t>(E->BlankRun) >= E->WhitespaceFrom ? E->WhitespaceTo : E->BlankRun;
                E->BlankRun = 0;
                r = EmitBlankLines(E, n);
                if (r < 0)
                    return r;
                r = DeliverLine(E, len);
            } else {
                ++E->BlankRun;
            }
        } else {
            r = DeliverLine(E, len);
        }
        ResetLine();
        ++E->LineCount;
        return r;
    }

    UnpackerState* E;
    uint8_t* line;
    const CodeTree* tree = E->WhiteTree;
    int32_t node = 0;
    uint32_t bytePos = 0;
    uint32_t bitPos = 0;
    bool white = true;
    int eolCount = 0;
    bool skipOnes = false;
    bool beforeFirstEol = true;
};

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
    e->LineBuffer = new (std::nothrow) uint8_t[kUnpackLineBytes + 1]{};
    e->BlankRow = new (std::nothrow) uint8_t[kUnpackLineBytes]{};
    e->ReadBuffer = new (std::nothrow) uint8_t[kUnpackReadBytes]{};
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
    if (const int code = reader.Open(FileName); code < 0)
        return code;
    Header = reader.Header();
    return 0;
}

int ReadFxiPageHeader(UnpackerState* /*Engine*/, const std::string& FileName, int32_t Page, FxiPageHeader& PageHeader)
{
    FxiPageReader reader;
    if (const int code = reader.Open(FileName); code < 0)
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
    if (int code = reader.Open(FileName); code < 0)
        return code;
    E->FileHeader = reader.Header();
    if (Page < 1)
        return ecFaxBadFormat;
    if (int code = reader.SeekPage(static_cast<unsigned>(Page), &E->PageHeader); code < 0)
        return code;
    const bool records = E->PageHeader.Flags & pfLineRecords;
    const uint32_t dataLength = E->PageHeader.DataLength;

    std::memset(E->LineBuffer, 0, kUnpackLineBytes + 1);
    E->OutBytePos = 0;
    E->OutBitPos = 0;
    PageDecoder dec(E);

    std::vector<uint8_t> record;
    if (records)
        record.reserve(kFxiMaxRecordLength);
    const uint8_t* data = nullptr;
    size_t avail = 0;
    size_t next = 0;
    uint64_t consumed = 0;
    int code = 0;

    while (!dec.PageEnded()) {
        if (next >= avail) {
            int n;
            if (records) {
                // The end-of-page record ends a record page; its data length
                // is not consulted.
                n = reader.ReadRecord(record);
                if (n < 0) {
                    code = n;
                    break;
                }
                n = static_cast<int>(record.size());
                data = record.data();
                consumed += 2 + static_cast<uint64_t>(n);
                E->PageBytesDone += 2 + n;
            } else {
                if (consumed >= dataLength && consumed > 0)
                    break;
                n = reader.ReadRaw(E->ReadBuffer, kUnpackReadBytes);
                if (n < 0) {
                    code = n;
                    break;
                }
                if (n == 0) {
                    code = ecFaxBadFormat;
                    break;
                }
                data = E->ReadBuffer;
                consumed += static_cast<uint64_t>(n);
                E->PageBytesDone += n;
            }
            avail = static_cast<size_t>(n);
            next = 0;
            continue;
        }
        if (const int r = dec.Feed(data[next++]); r < 0) {
            code = r;
            break;
        }
        if (E->Flags & ufAbort)
            break;
        if ((E->Flags & ufYield) && E->LineCount % 16 == 0) {
            if (const int r = YieldToMessageLoop(); r < 0) {
                code = r;
                break;
            }
        }
        ReportUnpackStatus(E, FileName);
    }

    dec.Sync();
    if (code == 0)
        code = FlushBlankRun(E);
    ReportUnpackStatus(E, FileName);
    return code;
}
