/*
 * Drives the converter engine from a component's properties and events. RunFileConversion has
 * CreateConverterEngine build a fresh engine for the chosen input kind, copy the properties into
 * it, and then runs the conversion. While it runs, the engine calls the static functions at the
 * end, which find the component through the state's Owner and pass the call to its event handlers.
 * Exceptions from those handlers are caught there, so the engine can unwind by its return codes;
 * they become error codes or wait in pending_ until the run is over.
 */
#include <algorithm>
#include <cstdint>
#include <utility>

#include "faximage/bmpreader.h"
#include "faximage/fxfaxcvt.h"
#include "faximage/pcxreader.h"
#include "faximage/textreader.h"
#include "faximage/tiffreader.h"
#include "platform/files/paths.h"

namespace {

// File names and texts reach the engine as they would through a buffer of
// 256 bytes with its terminating zero.
constexpr std::size_t kMaxEngineText = 255;

std::string EngineText(const std::string& s)
{
    return s.size() > kMaxEngineText ? s.substr(0, kMaxEngineText) : s;
}

// Owner is a void pointer, so the cast is right only because CreateConverterEngine stores a
// pointer of exactly this class.
TFxCustomFaxConverter* OwnerOf(ConverterState* State)
{
    return static_cast<TFxCustomFaxConverter*>(State->Owner);
}

// The kind must be the one the engine was made with, since each reader has its own free routine.
// User input has no reader state, so FreeConverter is enough.
void FreeEngine(ConverterState*& engine, TFaxInputDocumentType kind)
{
    if (!engine)
        return;
    switch (kind) {
    case idText: FreeTextReader(engine); break;
    case idTiff: FreeTiffReader(engine); break;
    case idPcx: FreePcxReader(engine); break;
    case idDcx: FreeDcxReader(engine); break;
    case idBmp: FreeBmpReader(engine); break;
    case idBitmap: FreeBitmapReader(engine); break;
    default: FreeConverter(engine); break;
    }
    engine = nullptr;
}

} // namespace

TFxCustomFaxConverter::TFxCustomFaxConverter() = default;

TFxCustomFaxConverter::~TFxCustomFaxConverter()
{
    FreeConverterEngine();
}

void TFxCustomFaxConverter::SetOptions(TFaxCvtOptionsSet v)
{
    if (v == options_)
        return;
    // The page loop ignores coYieldOften without coYield, so the missing bit is added: 16 is
    // stored as 24.
    if ((v & coYieldOften) && !(v & coYield))
        v = static_cast<TFaxCvtOptionsSet>(v | coYield);
    options_ = v;
}

void TFxCustomFaxConverter::SetDocumentFile(const std::string& v)
{
    if (v == documentFile_)
        return;
    documentFile_ = v;
    // A new document replaces the output name, so a different one must be set afterwards. During
    // loading the output name is left alone, whatever order the properties arrive in.
    if (!v.empty() && !ComponentLoading())
        outFileName_ = ChangeFileExt(v, ".FXI");
}

void TFxCustomFaxConverter::FreeConverterEngine()
{
    // Uses the kind remembered at creation, because inputDocumentType_ may have changed since.
    FreeEngine(engine_, engineType_);
}

int TFxCustomFaxConverter::CreateConverterEngine()
{
    FreeConverterEngine();
    engineType_ = inputDocumentType_;
    int code = 0;
    switch (engineType_) {
    case idText: code = CreateTextReader(engine_); break;
    case idTiff: code = CreateTiffReader(engine_); break;
    case idPcx: code = CreatePcxReader(engine_); break;
    case idDcx: code = CreateDcxReader(engine_); break;
    case idBmp: code = CreateBmpReader(engine_); break;
    case idBitmap: code = CreateBitmapReader(engine_); break;
    case idUser:
        code = CreateConverter(engine_, nullptr, UserReadLine, UserOpenInput, UserCloseInput,
                               EngineText(defUserExtension_));
        break;
    case idNone: code = ecBadArgument; break;
    }
    if (code == 0 && !engine_)
        code = ecOutOfMemory;
    if (code < 0) {
        engine_ = nullptr;
        return RaiseOnErrorCode(this, code);
    }

    SetConverterOwner(engine_, this);
    // A new state starts with the default bits 13 and the setter only adds bits; without this,
    // options_ of 8 would still leave doubling and centring on.
    ClearConverterOptions(engine_, 0xFFFF);
    SetConverterOptions(engine_, static_cast<uint16_t>(options_ & 31));
    SetConverterResolution(engine_, resolution_ == frHigh);
    // The width goes in before the margins, which are checked against it.
    SetConverterWidth(engine_, width_ == fwWide ? 2 : 1);
    // Capping keeps huge values from turning negative in the cast. A top margin of 4294967295
    // would become -1 and count as 0; capped, it stays large and the page loop refuses it.
    code = SetConverterMargins(engine_, static_cast<int32_t>(std::min<uint32_t>(leftMargin_, INT32_MAX)),
                               static_cast<int32_t>(std::min<uint32_t>(topMargin_, INT32_MAX)));
    if (code < 0)
        return RaiseOnErrorCode(this, code);
    ::SetConverterStationId(engine_, converterStationId_);
    SetConverterStatusProc(engine_, ForwardConvertStatus);

    if (engineType_ == idText) {
        // Capped rather than cut to 16 bits, which would turn 70000 into 4464.
        SetTextTabStop(engine_, static_cast<uint16_t>(std::min<uint32_t>(tabStop_, UINT16_MAX)));
        SetTextLinesPerPage(engine_, static_cast<uint16_t>(std::min<uint32_t>(linesPerPage_, UINT16_MAX)));
        code = LoadGlyphTable(engine_, EngineText(fontFile_), fontType_ == ffStandard ? 48 : 16, resolution_ == frHigh);
        if (code < 0)
            return RaiseOnErrorCode(this, code);
    }
    return 0;
}

void TFxCustomFaxConverter::RunFileConversion()
{
    if (inputDocumentType_ == idNone || inputDocumentType_ == idBitmap) {
        RaiseOnErrorCode(this, ecBadArgument);
        return;
    }
    if (running_) {
        // Called again from one of its own handlers while it yields: the
        // running conversion owns the engine.
        RaiseOnErrorCode(this, ecBadArgument);
        return;
    }
    // This frees the previous engine, so it must come after the running_ test. The new engine
    // stays until the next run or the destructor.
    if (CreateConverterEngine() < 0 || !engine_)
        return;
    pending_ = nullptr;
    running_ = true;
    int code;
    try {
        code = ConvertInputFile(engine_, EngineText(documentFile_), EngineText(outFileName_));
    } catch (...) {
        // Left set, the flag would make every later call fail as a nested one.
        running_ = false;
        throw;
    }
    running_ = false;
    // A handler's own exception takes precedence over the code, which may be just the abort it
    // caused. The member is emptied before the throw.
    if (pending_) {
        std::exception_ptr e = std::exchange(pending_, nullptr);
        std::rethrow_exception(e);
    }
    RaiseOnErrorCode(this, code);
}

void TFxCustomFaxConverter::DoConvertStatus(bool Starting, bool Ending, int32_t PagesConverted, int32_t LinesConverted,
                                            int32_t BytesConverted, int32_t BytesToConvert, bool& Abort)
{
    if (OnStatus)
        OnStatus(this, Starting, Ending, PagesConverted, LinesConverted, BytesConverted, BytesToConvert, Abort);
    else
        Abort = false;
}

void TFxCustomFaxConverter::DoConvertOutputLine(const uint8_t* Data, int32_t Len, bool EndOfPage, bool MorePages)
{
    if (OnOutputLine)
        OnOutputLine(this, Data, Len, EndOfPage, MorePages);
}

void TFxCustomFaxConverter::DoOpenUserFile(const std::string& FName)
{
    if (OnOpenUserFile)
        OnOpenUserFile(this, FName);
}

void TFxCustomFaxConverter::DoCloseUserFile()
{
    if (OnCloseUserFile)
        OnCloseUserFile(this);
}

void TFxCustomFaxConverter::DoReadUserLine(uint8_t* Data, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    if (OnReadUserLine) {
        OnReadUserLine(this, Data, Len, EndOfPage, MorePages);
    } else {
        // Without a handler the input is one empty page. If EndOfPage stayed false, the loop would
        // code blank rows until it passed kMaxPageRows and failed.
        EndOfPage = true;
        MorePages = false;
    }
}

bool TFxCustomFaxConverter::ForwardConvertStatus(ConverterState* State, EngineStatusKind Kind, uint32_t BytesRead,
                                                 uint32_t BytesTotal)
{
    TFxCustomFaxConverter* self = OwnerOf(State);
    bool abort = false;
    try {
        self->DoConvertStatus((Kind & eskStarting) != 0, (Kind & eskEnding) != 0, State->CurrentPage,
                              State->CurrentLine, static_cast<int32_t>(BytesRead), static_cast<int32_t>(BytesTotal),
                              abort);
    } catch (...) {
        // Stop the engine the ordinary way and raise this afterwards.
        if (!self->pending_)
            self->pending_ = std::current_exception();
        return true;
    }
    return abort;
}

// An exception becomes the return code here; a negative one ends the run before any page is read,
// and UserCloseInput is then not called.
int TFxCustomFaxConverter::UserOpenInput(ConverterState* State, const std::string& Name)
{
    try {
        OwnerOf(State)->DoOpenUserFile(Name);
    } catch (const std::exception& e) {
        return ErrorToCode(e);
    } catch (...) {
        return ErrorToCode();
    }
    return 0;
}

// MorePages arrives true on a new page, so a handler must clear it when it ends the last page, or
// the loop starts another.
int TFxCustomFaxConverter::UserReadLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage,
                                        bool& MorePages)
{
    try {
        OwnerOf(State)->DoReadUserLine(RasterLine, Len, EndOfPage, MorePages);
    } catch (const std::exception& e) {
        return ErrorToCode(e);
    } catch (...) {
        return ErrorToCode();
    }
    return 0;
}

// This callback returns no code, so pending_ is the one way to report a failure.
void TFxCustomFaxConverter::UserCloseInput(ConverterState* State)
{
    TFxCustomFaxConverter* self = OwnerOf(State);
    try {
        self->DoCloseUserFile();
    } catch (...) {
        // The engine still removes its output; the exception is raised afterwards.
        if (!self->pending_)
            self->pending_ = std::current_exception();
    }
}
