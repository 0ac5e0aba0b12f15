#pragma once

// The converter engine: a state record with the callbacks of one input kind
// (text, TIFF, PCX, DCX, BMP, or a user-supplied one), a page loop that asks
// the reader for raster lines, codes them with the line encoder and hands
// every coded line and every end of page to an output callback.  File
// conversion puts the fax file writer behind that callback.
//
// Every routine returns 0 or a negative error code (fxerrors.h) and stops at
// the first failure.  No Qt here: the message loop is reached through the
// injected pump of yieldpump.h.

#include <cstdint>
#include <string>

#include "faximage/fxiformat.h"

struct ConverterState;
struct BufferedOutFile;

// Status kinds of the converter's and the decoder's callbacks: a bit set,
// 0 for plain progress.
using EngineStatusKind = uint16_t;
constexpr EngineStatusKind eskProgress = 0;
constexpr EngineStatusKind eskStarting = 1;
constexpr EngineStatusKind eskEnding = 2;

// Option bits of `ConverterState::Options` (the set values of TFaxCvtOptions).
constexpr uint16_t coDoubleWidth = 1;
constexpr uint16_t coHalfHeight = 2;
constexpr uint16_t coCenterImage = 4;
constexpr uint16_t coYield = 8;
constexpr uint16_t coYieldOften = 16;
constexpr uint16_t coDefaultOptions = coDoubleWidth | coCenterImage | coYield; // 13

constexpr int kConverterBufferSize = 4096; // CodeBuffer and RasterLine

// The tallest page an input may give, in rows: 32768 rows are more than four
// metres of paper at fine resolution (7.7 lines/mm), far beyond the roll of an
// unlimited-length page that any fax machine prints, and keep a page's data
// (at most 4098 bytes a line) far below the 32-bit data length of its page
// header.  Readers refuse a taller picture from its header with -8002; the
// page loop refuses any page that passes the bound while it is read.
constexpr int32_t kMaxPageRows = 32768;

// Delivers one raster line into RasterLine (its first Width div 8 bytes are
// zeroed by the engine; pixel 0 is the first pixel after the left margin,
// 1 = black, most significant bit leftmost) with EndOfPage false, or reports
// the end of the current page with EndOfPage true; MorePages is read only at
// the end of a page.  Len is the count of meaningful bytes (not used by the
// engine).
using ConverterReadLineProc = int (*)(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage,
                                      bool& MorePages);
using ConverterOpenProc = int (*)(ConverterState* State, const std::string& InputName);
using ConverterCloseProc = void (*)(ConverterState* State);
// Progress; answering true asks the conversion to stop (-8003).
using ConverterStatusProc = bool (*)(ConverterState* State, EngineStatusKind Kind, uint32_t BytesRead,
                                     uint32_t BytesTotal);
// Receives each coded line (EndOfPage false) and each end of page.
using ConverterOutputProc = int (*)(ConverterState* State, const uint8_t* Data, uint32_t Len, bool EndOfPage,
                                    bool MorePages);

struct ConverterState {
    bool Fine = false;
    bool DoubleWidth = false; // code every run of the reader's lines twice as long
    bool HalfHeight = false;  // code only every second line read
    uint16_t Options = coDefaultOptions;
    uint32_t CodeBytePos = 0;    // encoder position: whole bytes in CodeBuffer
    uint32_t CodeBitPos = 0;     // encoder position: next free bit 0..7 of that byte
    int32_t Width = 1728;        // 1728 or 2048
    int32_t LeftMargin = 50;     // white pixels before every line, always below Width
    int32_t TopMargin = 0;       // blank lines at the top of every page
    int32_t CurrentPage = 0;     // 1-based
    int32_t CurrentLine = 0;     // read-line calls on the current page
    int32_t HeaderPage = 0;      // page whose page header was written last (0: none)
    uint32_t HeaderPos = 0;      // file position of that page header
    int32_t CenterBytes = 0;     // bytes by which the reader shifts each line right
    void* ReaderState = nullptr; // the input kind's own state, owned by the reader
    void* Owner = nullptr;       // the component driving the engine; not owned
    uint32_t BytesRead = 0;      // kept by the reader
    uint32_t BytesTotal = 0;     // set by the reader when it opens
    // The coded line; every byte past the current position is 0.  A few
    // bytes of slack let the encoder OR three bytes at any position.
    uint8_t CodeBuffer[kConverterBufferSize + 4] = {};
    uint8_t RasterLine[kConverterBufferSize] = {}; // the line the reader fills
    ConverterReadLineProc ReadLine = nullptr;
    ConverterOpenProc OpenInput = nullptr;
    ConverterCloseProc CloseInput = nullptr;
    ConverterStatusProc StatusProc = nullptr;
    std::string DefaultExtension;       // added (with a ".") to an input name that has none
    std::string InputName;              // the input file as opened
    std::string OutputName;             // the fax file
    std::string StationId;              // at most 20 characters
    FxiFileHeader FileHeader;           // the file header being built
    FxiPageHeader PageHeader;           // the page header of the current page
    BufferedOutFile* OutFile = nullptr; // while a fax file is written; owned
};

// Allocates a state with the defaults and the given reader; -8 when memory runs out.
int CreateConverter(ConverterState*& State, void* ReaderState, ConverterReadLineProc ReadLine,
                    ConverterOpenProc OpenInput, ConverterCloseProc CloseInput, const std::string& DefaultExtension);
// Frees the state (an open output file is aborted); State becomes null.  The
// reader frees its own state first.
void FreeConverter(ConverterState*& State);

void SetConverterOwner(ConverterState* State, void* Owner);
void SetConverterOptions(ConverterState* State, uint16_t Bits);   // ORs the bits in
void ClearConverterOptions(ConverterState* State, uint16_t Bits); // clears them
// -1002 (and nothing changed) when Left is negative or not below Width; a
// negative Top counts as 0.
int SetConverterMargins(ConverterState* State, int32_t Left, int32_t Top);
void SetConverterResolution(ConverterState* State, bool Fine);
// 2 selects 2048 pixels, anything else 1728.  A left margin that no longer
// fits is clamped by the encoder, so a coded line never runs past Width.
void SetConverterWidth(ConverterState* State, int32_t Value);
void SetConverterStationId(ConverterState* State, const std::string& Text);   // first 20 characters
void SetConverterStatusProc(ConverterState* State, ConverterStatusProc Proc); // null is ignored

// The image placement rule that every picture reader applies when it opens
// its input, with the image width in pixels: sets DoubleWidth, HalfHeight and
// CenterBytes from Options, Fine, Width and LeftMargin.
void ApplyImagePlacement(ConverterState* State, int32_t ImageWidth);

// StatusProc(Kind, BytesRead, BytesTotal): -8003 when it asks to abort, else 0.
int ReportConverterStatus(ConverterState* State, EngineStatusKind Kind);
int CallOpenInput(ConverterState* State);
void CallCloseInput(ConverterState* State);
// Counts the read in CurrentLine, reads, then reports progress.
int ReadConverterLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
// Lets the message loop handle at most one pending message; -1003 when the
// program has been asked to quit (the request stays pending), else 0.
int ConverterYield();

// The page loop.  Output may be null: coded lines are then dropped.
int RunConverterLoop(ConverterState* State, const std::string& InputName, ConverterOutputProc Output);
// OutFileName, with ".FXI" added when it has no extension; when empty, the
// input's name with its extension replaced by ".FXI".
void MakeOutputName(ConverterState* State, const std::string& InputName, const std::string& OutFileName);
// The input name the loop opens: InputName with "." + DefaultExtension added
// when it has no extension (an empty name stays empty).
std::string ConverterInputName(const ConverterState* State, const std::string& InputName);
// One complete conversion of an input file into a fax file.  Fails with
// -1002 before writing anything when the output would replace the input; a
// failed conversion leaves no fax file behind.
int ConvertInputFile(ConverterState* State, const std::string& InputName, const std::string& OutFileName);

// The BMP input's temporary monochrome copy of a colour file made for the
// current conversion.  Process-wide, like the conversions themselves (one at
// a time on the user-interface thread): the BMP input sets them, the page
// loop deletes the copy when the conversion ends and clears DitherFileMade.
extern std::string DitherFileName;
extern bool DitherFileMade;
