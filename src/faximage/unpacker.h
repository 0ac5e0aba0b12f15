#pragma once

// The fax decoder (unpacker engine): turns one page of a fax image file back
// into scan lines.  It walks the file to the page, reads its line records or
// its raw bit stream, decodes the Modified Huffman codes bit by bit with two
// prebuilt code trees, rebuilds each line in a line buffer, optionally
// shortens runs of blank lines, applies the normal-resolution rule and hands
// every finished line to a line callback.
//
// Every routine returns 0 or a negative error code (fxerrors.h); nothing here
// raises.  No Qt: yielding goes through the converter's injected pump.

#include <cstdint>
#include <string>
#include <vector>

#include "faximage/converter.h" // EngineStatusKind
#include "faximage/fxiformat.h"
#include "faximage/monobitmap.h"

struct UnpackerState;

// Receives every delivered line (Kind 0, Len bytes of Data; Len 0 is a blank
// line), the start of a page (Kind 1) and its end (Kind 2; Data and Len mean
// nothing then).  A negative answer stops the decode with that code.
using UnpackLineProc = int (*)(UnpackerState* Engine, EngineStatusKind Kind, const uint8_t* Data, int32_t Page,
                               int32_t Len);
// Progress of a decode; its answer is not used.
using UnpackStatusProc = void (*)(UnpackerState* Engine, const char* FileName, int32_t Page, int32_t BytesDone,
                                  int32_t BytesTotal);

// UnpackerFlags bits.
constexpr uint16_t ufYield = 1;        // let the message loop run while decoding
constexpr uint16_t ufDoubleHeight = 2; // a normal-resolution line is delivered twice
constexpr uint16_t ufHalfWidth = 4;    // kept for the callers; the decoder tests only ufDoubleHeight
constexpr uint16_t ufAbort = 8;        // stop the running decode at the next byte
constexpr uint16_t ufDefaultFlags = ufYield | ufDoubleHeight;

// A decode tree node: an inner node holds its children for a 0 and a 1 bit
// (both >= 1); a run leaf holds -1 and the run; the EOL leaf -2 and 0; a dead
// end (a 13-bit prefix that begins no code) 0 and 0.
struct CodeTreeNode {
    int32_t A;
    int32_t B;
};
constexpr int kCodeTreeNodes = 307;
constexpr int32_t kRunLeaf = -1;
constexpr int32_t kEolLeaf = -2;
struct CodeTree {
    CodeTreeNode Nodes[kCodeTreeNodes];
};

constexpr int kUnpackLineBytes = 512; // the line buffer (plus one spare byte)
constexpr int kUnpackReadBytes = 4096;

// The page bitmap builder's state (pagebitmap.h), part of the engine.
struct PageBitmapBuilder {
    int32_t Rows = 0;
    int32_t Widest = 1;          // widest used width in bytes so far
    std::vector<uint8_t> Memory; // zero-filled rows, 1024 rows per block step
    int32_t Blocks = 0;
    int32_t RowWidth = 0; // 256 for a wide page, else 216
};

struct UnpackerState {
    // Prefix under examination while the trees are built.
    uint16_t TreeCode = 0;
    uint16_t TreeCodeLen = 0;
    int32_t OutBytePos = 0; // whole bytes of the current line
    uint32_t OutBitPos = 0; // next pixel in the byte at OutBytePos (bit 7 leftmost)
    int32_t Page = 0;       // passed to the line callback
    int32_t LineCount = 0;  // lines of the current page so far (yield cadence)
    uint16_t Flags = ufDefaultFlags;
    int32_t BadCodes = 0; // bit patterns that matched no code
    uint32_t WhitespaceFrom = 0;
    uint32_t WhitespaceTo = 0;
    int32_t BlankRun = 0;                                       // blank lines held back since the last delivered line
    int32_t TreeNode = 0, TreeNodeCount = 0, TreeLastMatch = 0; // tree builder only
    int32_t PageBytesTotal = 0;
    int32_t PageBytesDone = 0;
    CodeTree* WhiteTree = nullptr; // owned
    CodeTree* BlackTree = nullptr; // owned
    uint8_t* LineBuffer = nullptr; // owned, kUnpackLineBytes + 1 spare byte (+ 7 for word-wide writes)
    uint8_t* BlankRow = nullptr;   // owned, kUnpackLineBytes
    uint8_t* ReadBuffer = nullptr; // owned, kUnpackReadBytes
    FxiFileHeader FileHeader;      // read last
    FxiPageHeader PageHeader;      // read last
    UnpackLineProc LineProc = nullptr;
    UnpackStatusProc StatusProc = nullptr;
    void* Owner = nullptr; // not owned
    PageBitmapBuilder Builder;
    uint32_t HorizMult = 1, HorizDiv = 1, VertMult = 1, VertDiv = 1;
    int32_t ResultWidth = 0, ResultHeight = 0;
    MonoBitmap ResultBitmap;                // the page bitmap being made
    UnpackLineProc SavedLineProc = nullptr; // the caller's, while DecodePageToBitmap runs
    bool Invert = false;
};

// Allocates an engine with flags 3, scale 1:1 and both code trees; -8 (and
// Engine null) when memory runs out.
int CreateUnpacker(UnpackerState*& Engine, void* Owner, UnpackLineProc LineProc);
void FreeUnpacker(UnpackerState*& Engine);

// Sets Bits.  A value holding both ufDoubleHeight and ufHalfWidth is ignored;
// setting one of them clears the other first.
void SetUnpackerFlags(UnpackerState* Engine, uint16_t Bits);
void ClearUnpackerFlags(UnpackerState* Engine, uint16_t Bits);
bool UnpackerFlagsSet(const UnpackerState* Engine, uint16_t Bits);
void SetUnpackerStatusProc(UnpackerState* Engine, UnpackStatusProc Proc);
// Runs of at least From blank lines become To lines; (0, 0) is off.  -1002,
// with the old setting kept, when From < To or From is 0 and To is not.
int SetUnpackerWhitespace(UnpackerState* Engine, uint32_t From, uint32_t To);
void SetUnpackerScaling(UnpackerState* Engine, uint32_t HorizMult, uint32_t HorizDiv, uint32_t VertMult,
                        uint32_t VertDiv);

// The file header of FileName: -2 for an empty name, the negated I/O result
// (-100 for a file shorter than a header), or -8001 without the signature.
int ReadFxiHeader(UnpackerState* Engine, const std::string& FileName, FxiFileHeader& Header);
// The header of page Page (1-based): as ReadFxiHeader, and -8001 for a page
// outside 1 .. page count.
int ReadFxiPageHeader(UnpackerState* Engine, const std::string& FileName, int32_t Page, FxiPageHeader& PageHeader);

// Decodes page Page of FileName and delivers its lines to the line callback.
// The engine's page header afterwards describes the page.  No failure leaves
// the file open.
int DecodeFxiPage(UnpackerState* Engine, const std::string& FileName, int32_t Page);

// Builds the two decode trees from the code tables; -8 when memory runs out
// (nothing stays allocated then).
int BuildDecodeTrees(UnpackerState* Engine);
