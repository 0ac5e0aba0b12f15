/*
 * Turns an input document into coded fax lines. One ConverterState carries the reader's callbacks,
 * the page settings and the line buffers through every step. ConvertInputFile settles the output
 * name, begins the fax file and calls RunConverterLoop, which opens the input, has RunPages read,
 * code and pass on the lines, and closes the input again. Settings must be in place before the
 * run, because the readers and the encoder use them during it. Failures travel back as negative
 * codes.
 */
#include "faximage/converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "faximage/faxencoder.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiwriter.h"
#include "platform/base/yieldpump.h"
#include "platform/files/fileio.h"
#include "platform/files/paths.h"

std::string DitherFileName;
bool DitherFileMade = false;

namespace {

constexpr char kFaxFileExtension[] = ".FXI";

// The encoder looks at Width / 8 bytes, 216 at 1728 pixels and 256 at 2048, so the rest of the
// buffer need not be cleared.
void ClearRasterLine(ConverterState* State)
{
    std::memset(State->RasterLine, 0, static_cast<size_t>(State->Width) / 8);
}

} // namespace

int CreateConverter(ConverterState*& State, void* ReaderState, ConverterReadLineProc ReadLine,
                    ConverterOpenProc OpenInput, ConverterCloseProc CloseInput, const std::string& DefaultExtension)
{
    State = new (std::nothrow) ConverterState;
    if (!State)
        return ecOutOfMemory;
    State->ReaderState = ReaderState;
    State->ReadLine = ReadLine;
    State->OpenInput = OpenInput;
    State->CloseInput = CloseInput;
    State->DefaultExtension = DefaultExtension;
    ResetCodeBuffer(State);
    return 0;
}

// The output file goes first, because its pointer lives in the state and would be lost with it.
void FreeConverter(ConverterState*& State)
{
    if (!State)
        return;
    AbortBufferedOutFile(State->OutFile);
    delete State;
    State = nullptr;
}

void SetConverterOwner(ConverterState* State, void* Owner)
{
    State->Owner = Owner;
}

void SetConverterOptions(ConverterState* State, uint16_t Bits)
{
    State->Options |= Bits;
}

void ClearConverterOptions(ConverterState* State, uint16_t Bits)
{
    State->Options &= static_cast<uint16_t>(~Bits);
}

// The check uses the Width of the moment: at 1728 a Left of 1727 passes and 1728 is refused. A
// later change of width does not repeat it.
int SetConverterMargins(ConverterState* State, int32_t Left, int32_t Top)
{
    if (Left < 0 || Left >= State->Width)
        return ecBadArgument;
    State->LeftMargin = Left;
    State->TopMargin = std::max(Top, 0);
    return 0;
}

void SetConverterResolution(ConverterState* State, bool Fine)
{
    State->Fine = Fine;
}

void SetConverterWidth(ConverterState* State, int32_t Value)
{
    State->Width = Value == 2 ? kWideWidth : kNormalWidth;
}

void SetConverterStationId(ConverterState* State, const std::string& Text)
{
    State->StationId = Text.substr(0, kFxiStationIdMax);
}

void SetConverterStatusProc(ConverterState* State, ConverterStatusProc Proc)
{
    if (Proc)
        State->StatusProc = Proc;
}

// Doubling requires the doubled image to fit beside the left margin. It rules out half height,
// since both together would change the picture's proportions fourfold.
void ApplyImagePlacement(ConverterState* State, int32_t ImageWidth)
{
    const int64_t w = ImageWidth;
    const int64_t width = State->Width;
    const int64_t usable = width - State->LeftMargin;
    State->DoubleWidth = (State->Options & coDoubleWidth) && !State->Fine && 2 * w <= usable;
    State->HalfHeight = !State->Fine && !State->DoubleWidth && (State->Options & coHalfHeight);
    State->CenterBytes = 0;
    // Centring is measured on the whole width; the encoder adds the left
    // margin on top, so a wide image can run past the coded width.
    if ((State->Options & coCenterImage) && width - w >= 16)
        State->CenterBytes = static_cast<int32_t>(State->DoubleWidth ? (width - 2 * w) / 32 : (width - w) / 16);
}

int ReportConverterStatus(ConverterState* State, EngineStatusKind Kind)
{
    if (State->StatusProc && State->StatusProc(State, Kind, State->BytesRead, State->BytesTotal))
        return ecConvertAbort;
    return 0;
}

int CallOpenInput(ConverterState* State)
{
    return State->OpenInput ? State->OpenInput(State, State->InputName) : 0;
}

void CallCloseInput(ConverterState* State)
{
    if (State->CloseInput)
        State->CloseInput(State);
}

// The count goes up before the read, so the callbacks see the line under way, starting at 1. The
// read that finds the end of the page counts too: a page of 10 lines ends with CurrentLine 11.
int ReadConverterLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    ++State->CurrentLine;
    if (!State->ReadLine)
        return ecBadArgument; // an engine made without a reader has nothing to convert
    int rc = State->ReadLine(State, RasterLine, Len, EndOfPage, MorePages);
    if (rc != 0)
        return rc;
    return ReportConverterStatus(State, eskProgress);
}

int ConverterYield()
{
    return YieldToMessageLoop();
}

namespace {

// The pages themselves, once the input is open.
int RunPages(ConverterState* State, ConverterOutputProc Output)
{
    const bool yieldPerPage = State->Options & coYield;
    const bool yieldOften = yieldPerPage && (State->Options & coYieldOften);
    bool morePages = true;
    while (morePages) {
        ++State->CurrentPage;
        State->CurrentLine = 0;
        // The line coders clear only the bytes the previous line used, so each page starts from a
        // buffer that is zero throughout.
        ResetCodeBuffer(State);
        // Margin lines do not advance CurrentLine, so the row check further down would not catch
        // an oversized margin.
        if (State->TopMargin > kMaxPageRows)
            return ecBadGraphicsFormat;

        for (int32_t i = 0; i < State->TopMargin; ++i) {
            MakeBlankLineCode(State);
            if (Output) {
                if (int rc = Output(State, State->CodeBuffer, State->CodeBytePos, false, false); rc < 0)
                    return rc;
            }
        }

        int32_t len = 0;
        bool endOfPage = false;
        ClearRasterLine(State);
        if (int rc = ReadConverterLine(State, State->RasterLine, len, endOfPage, morePages); rc < 0)
            return rc;
        while (!endOfPage) {
            // CurrentLine already counts the line held in RasterLine, so half height keeps the odd
            // ones: of five rows, 1, 3 and 5 are coded.
            if (!State->HalfHeight || (State->CurrentLine & 1)) {
                EncodeRasterLine(State, State->RasterLine);
                if (Output) {
                    if (int rc = Output(State, State->CodeBuffer, State->CodeBytePos, false, false); rc < 0)
                        return rc;
                }
            }
            // A reader may fill only part of the line; without this, black pixels of the previous
            // row would show through in the rest.
            ClearRasterLine(State);
            if (int rc = ReadConverterLine(State, State->RasterLine, len, endOfPage, morePages); rc < 0)
                return rc;
            // A reader whose header said nothing of the height (text, PCX
            // data that runs on) is stopped here.
            if (!endOfPage && State->CurrentLine > kMaxPageRows)
                return ecBadGraphicsFormat;
            if (yieldOften && State->CurrentLine % 16 == 0) {
                if (int rc = ConverterYield(); rc < 0)
                    return rc;
            }
        }

        if (Output) {
            if (int rc = Output(State, State->CodeBuffer, 0, true, morePages); rc < 0)
                return rc;
        }
        if (yieldPerPage) {
            if (int rc = ConverterYield(); rc < 0)
                return rc;
        }
    }
    return 0;
}

} // namespace

std::string ConverterInputName(const ConverterState* State, const std::string& InputName)
{
    if (InputName.empty() || State->DefaultExtension.empty() || !ExtractFileExt(InputName).empty())
        return InputName;
    return InputName + "." + State->DefaultExtension;
}

// An abort at the start or a failed open returns at once, without an ending report or a call to
// CloseInput. After a successful open both follow, even when RunPages failed, and its code is the
// result.
int RunConverterLoop(ConverterState* State, const std::string& InputName, ConverterOutputProc Output)
{
    State->CurrentPage = 0;
    State->CurrentLine = 0;
    State->InputName = ConverterInputName(State, InputName);

    if (int rc = ReportConverterStatus(State, eskStarting); rc < 0)
        return rc;
    if (int rc = CallOpenInput(State); rc < 0)
        return rc;

    const int rc = RunPages(State, Output);

    ReportConverterStatus(State, eskEnding); // too late to abort: the answer is ignored
    CallCloseInput(State);
    if (DitherFileMade) {
        EraseFile(DitherFileName);
        DitherFileMade = false;
    }
    return rc;
}

void MakeOutputName(ConverterState* State, const std::string& InputName, const std::string& OutFileName)
{
    if (!OutFileName.empty())
        State->OutputName = ExtractFileExt(OutFileName).empty() ? OutFileName + kFaxFileExtension : OutFileName;
    else
        State->OutputName = ChangeFileExt(InputName, kFaxFileExtension);
}

int ConvertInputFile(ConverterState* State, const std::string& InputName, const std::string& OutFileName)
{
    MakeOutputName(State, InputName, OutFileName);

    // Creating the output truncates it: when it is the input itself the
    // document would be gone before a single line was read.
    const std::string input = ConverterInputName(State, InputName);
    // For example, input "A.FXI" with no output name given yields "A.FXI" again and is refused
    // here, before BeginFxiFile runs.
    if (input == State->OutputName || SameExistingFile(input, State->OutputName))
        return ecBadArgument;

    if (int rc = BeginFxiFile(State); rc < 0)
        return rc; // the writer has cleaned up
    int rc = RunConverterLoop(State, InputName, WriteFxiLine);
    // Closing can fail as well, so its code takes the same path to the abort below.
    if (rc >= 0)
        rc = CloseFxiFile(State);
    if (rc < 0) {
        AbortBufferedOutFile(State->OutFile); // nothing when the writer already did
        return rc;
    }
    return 0;
}
