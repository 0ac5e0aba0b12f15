/*
 * Answers questions about one fax file by running each on a newly created engine, so nothing of an
 * earlier decode, an abort included, carries over. The last engine is kept until the next request
 * or the destructor, which lets SetOptions reach a decode that is still running.
 */
#include "faximage/printerunpacker.h"

#include "faximage/pagebitmap.h"

TFxFaxUnpacker::~TFxFaxUnpacker()
{
    FreeUnpacker(engine_);
}

void TFxFaxUnpacker::SetOptions(TUnpackerOptionsSet v)
{
    options_ = v;
    if (!engine_)
        return;
    if (v & uoYield)
        SetUnpackerFlags(engine_, ufYield);
    else
        ClearUnpackerFlags(engine_, ufYield);
    // Abort is only raised here: Prepare clears the engine's flags and replays uoYield alone, so a
    // uoAbort left in options_ does not stop the next call.
    if (v & uoAbort)
        SetUnpackerFlags(engine_, ufAbort);
}

UnpackerState* TFxFaxUnpacker::Prepare()
{
    FreeUnpacker(engine_);
    RaiseOnErrorCode(this, CreateUnpacker(engine_, this, nullptr));
    ClearUnpackerFlags(engine_, 0xFFFF);
    if (options_ & uoYield)
        SetUnpackerFlags(engine_, ufYield);
    SetUnpackerFlags(engine_, ufDoubleHeight);
    return engine_;
}

int32_t TFxFaxUnpacker::FaxPageCount()
{
    FxiFileHeader h;
    RaiseOnErrorCode(this, ReadFxiHeader(Prepare(), inFileName_, h));
    return h.PageCount;
}

uint16_t TFxFaxUnpacker::FirstPageFlags()
{
    FxiPageHeader ph;
    RaiseOnErrorCode(this, ReadFxiPageHeader(Prepare(), inFileName_, 1, ph));
    return ph.Flags;
}

bool TFxFaxUnpacker::FirstPageFine()
{
    return FirstPageFlags() & pfFine;
}

bool TFxFaxUnpacker::FirstPageWide()
{
    return FirstPageFlags() & pfWide;
}

MonoBitmap TFxFaxUnpacker::PageToBitmap(int32_t Page)
{
    PageBitmapResult r;
    RaiseOnErrorCode(this, DecodePageToBitmap(Prepare(), inFileName_, Page, true, r));
    return std::move(r.Bitmap);
}
