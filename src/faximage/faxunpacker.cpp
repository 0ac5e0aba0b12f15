/*
 * Answers questions about a fax image file by running a short-lived decoding engine for each
 * query. A query opens a Use guard, which has PrepareUnpackerEngine build an engine from the
 * current properties, then hands the engine and the stored file name to a reader or decoder.
 * Results come back through RaiseOnErrorCode, while lines and progress return through the static
 * forwarders to the component's events. The busy_ count ties this together: it decides whether a
 * new engine replaces engine_ or belongs to one nested call only.
 */
#include "faximage/fxfaxcvt.h"
#include "faximage/pagebitmap.h"
#include "platform/files/paths.h"

namespace {

// The engine is handed the name through a buffer of 512 bytes with its
// terminating zero.
constexpr std::size_t kMaxInFileNameText = 511;

} // namespace

// One public call on the engine.  Normally it replaces the component's
// engine with a fresh one; a call made from a handler while another call's
// decode yields gets an engine of its own, so that the running decode keeps
// its engine (and uoAbort still reaches it).
class TFxCustomFaxUnpacker::Use {
public:
    // The engine is prepared before busy_ rises, because PrepareUnpackerEngine takes a count of 0
    // as leave to replace engine_. A nested call finds 1 or more and gets a private engine. If
    // preparation throws, the count is still unchanged.
    explicit Use(TFxCustomFaxUnpacker& u) : u_(u), e_(u.PrepareUnpackerEngine()) { ++u_.busy_; }
    ~Use()
    {
        --u_.busy_;
        // Only a private engine is freed here; engine_ stays for Engine() until the next outermost
        // call or the destructor.
        if (e_ && e_ != u_.engine_)
            FreeUnpacker(e_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    UnpackerState* Engine() const { return e_; }

private:
    TFxCustomFaxUnpacker& u_;
    UnpackerState* e_;
};

TFxCustomFaxUnpacker::TFxCustomFaxUnpacker() = default;

TFxCustomFaxUnpacker::~TFxCustomFaxUnpacker()
{
    FreeUnpacker(engine_);
}

void TFxCustomFaxUnpacker::SetOptions(TUnpackerOptionsSet v)
{
    options_ = v;
    if (!engine_)
        return;
    if (v & uoYield)
        SetUnpackerFlags(engine_, ufYield);
    else
        ClearUnpackerFlags(engine_, ufYield);
    // Abort is only ever set here, and PrepareUnpackerEngine does not copy it from options_, so it
    // stops the decode on engine_ but not a later call. A nested call's private engine is not
    // reached.
    if (v & uoAbort)
        SetUnpackerFlags(engine_, ufAbort);
}

void TFxCustomFaxUnpacker::SetInFileName(const std::string& v)
{
    if (v == inFileName_)
        return;
    inFileName_ = v;
    // Only the engine's copy is cut: of a 600-character name it gets the first 511, while
    // InFileName still returns all 600.
    inFileNameText_ = v.substr(0, kMaxInFileNameText);
    // This overwrites an output name set earlier, so call SetOutFileName after this method.
    outFileName_ = ChangeFileExt(v, "");
}

UnpackerState* TFxCustomFaxUnpacker::PrepareUnpackerEngine()
{
    UnpackerState* e = nullptr;
    if (busy_ == 0)
        FreeUnpacker(engine_);
    const int code = CreateUnpacker(e, this, ForwardUnpackLine);
    if (code < 0) {
        RaiseOnErrorCode(this, code);
        return nullptr;
    }
    // From here engine_ owns the outermost call's engine, so an exception further down does not
    // leak it.
    if (busy_ == 0)
        engine_ = e;
    SetUnpackerStatusProc(e, ForwardUnpackStatus);

    // Clears whatever flags the engine starts with, so that the properties alone decide them.
    ClearUnpackerFlags(e, 0xFFFF);
    if (options_ & uoYield)
        SetUnpackerFlags(e, ufYield);
    if (autoScaleMode_ == asDoubleHeight)
        SetUnpackerFlags(e, ufDoubleHeight);
    else if (autoScaleMode_ == asHalfWidth)
        SetUnpackerFlags(e, ufHalfWidth);

    if (whitespaceCompression_) {
        const int ws = SetUnpackerWhitespace(e, whitespaceFrom_, whitespaceTo_);
        if (ws < 0) {
            // A throw from here keeps Use from being constructed, so its destructor would never
            // free a private engine. While loading nothing is thrown and the engine is still
            // returned, so it must stay alive.
            if (e != engine_ && !ComponentLoading())
                FreeUnpacker(e);
            RaiseOnErrorCode(this, ws);
        }
    }
    if (scaling_) {
        auto one = [](uint32_t v) { return v == 0 ? 1u : v; };
        SetUnpackerScaling(e, one(horizMult_), one(horizDiv_), one(vertMult_), one(vertDiv_));
    }
    return e;
}

int32_t TFxCustomFaxUnpacker::FaxPageCount()
{
    Use use(*this);
    if (!use.Engine())
        return 0;
    FxiFileHeader header;
    // A negative code gets past RaiseOnErrorCode only while loading; the count is then 0.
    if (RaiseOnErrorCode(this, ReadFxiHeader(use.Engine(), inFileNameText_, header)) < 0)
        return 0;
    return header.PageCount;
}

bool TFxCustomFaxUnpacker::FirstPageFine()
{
    Use use(*this);
    if (!use.Engine())
        return false;
    FxiPageHeader ph;
    if (RaiseOnErrorCode(this, ReadFxiPageHeader(use.Engine(), inFileNameText_, 1, ph)) < 0)
        return false;
    return ph.Flags & pfFine;
}

bool TFxCustomFaxUnpacker::FirstPageWide()
{
    Use use(*this);
    if (!use.Engine())
        return false;
    FxiPageHeader ph;
    if (RaiseOnErrorCode(this, ReadFxiPageHeader(use.Engine(), inFileNameText_, 1, ph)) < 0)
        return false;
    return ph.Flags & pfWide;
}

MonoBitmap TFxCustomFaxUnpacker::PageToBitmap(int32_t Page)
{
    Use use(*this);
    PageBitmapResult result;
    if (!use.Engine())
        return result.Bitmap;
    const int code = DecodePageToBitmap(use.Engine(), inFileNameText_, Page, true, result);
    if (RaiseOnErrorCode(this, code) < 0)
        return MonoBitmap();
    // Bitmap is a member of result, so without the move it would be copied on return.
    return std::move(result.Bitmap);
}

void TFxCustomFaxUnpacker::DoUnpackOutputLine(bool Starting, bool Ending, const uint8_t* Data, int32_t Len,
                                              int32_t PageNum)
{
    if (OnOutputLine)
        OnOutputLine(this, Starting, Ending, Data, Len, PageNum);
}

void TFxCustomFaxUnpacker::DoUnpackStatus(const std::string& FName, int32_t PageNum, int32_t BytesUnpacked,
                                          int32_t BytesToUnpack)
{
    if (OnStatus)
        OnStatus(this, FName, PageNum, BytesUnpacked, BytesToUnpack);
}

int TFxCustomFaxUnpacker::ForwardUnpackLine(UnpackerState* Engine, EngineStatusKind Kind, const uint8_t* Data,
                                            int32_t Page, int32_t Len)
{
    // The cast relies on Owner being the component pointer that PrepareUnpackerEngine passed to
    // CreateUnpacker. Kind is tested bit by bit, so one call can report both the start and the
    // end.
    static_cast<TFxCustomFaxUnpacker*>(Engine->Owner)
        ->DoUnpackOutputLine((Kind & eskStarting) != 0, (Kind & eskEnding) != 0, Data, Len, Page);
    return 0;
}

void TFxCustomFaxUnpacker::ForwardUnpackStatus(UnpackerState* Engine, const char* FileName, int32_t Page,
                                               int32_t BytesDone, int32_t BytesTotal)
{
    // Constructing a std::string from a null pointer is undefined, so a missing name becomes an
    // empty one.
    static_cast<TFxCustomFaxUnpacker*>(Engine->Owner)
        ->DoUnpackStatus(FileName ? std::string(FileName) : std::string(), Page, BytesDone, BytesTotal);
}
