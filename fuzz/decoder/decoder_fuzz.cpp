// Feeds arbitrary page data to the decoder: the first byte chooses the page
// flags (fine, wide, line records) and the decoder's settings, the rest is the
// page's data as stored.  Every input must decode to an answer, never to a
// crash or a hang.
//
// One engine serves every input: building its code trees costs far more than
// decoding a small page.  Every setting is made anew for each input, so that
// an input decodes the same whatever came before it.

#include <cstdint>
#include <vector>

#include "faximage/fxiformat.h"
#include "faximage/pagebitmap.h"
#include "faximage/unpacker.h"
#include "memoryfile.h"

namespace {

int CountLines(UnpackerState* e, EngineStatusKind, const uint8_t* data, int32_t, int32_t len)
{
    auto* sum = static_cast<uint64_t*>(e->Owner);
    for (int32_t i = 0; i < len; ++i)
        *sum += data[i];
    return 0;
}

UnpackerState* Engine()
{
    static UnpackerState* e = [] {
        UnpackerState* made = nullptr;
        return CreateUnpacker(made, nullptr, CountLines) == 0 ? made : nullptr;
    }();
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FxiFileHeader fh;
    fh.PageCount = 1;
    FxiPageHeader ph;
    ph.Flags = data[0] & (pfFine | pfWide | pfLineRecords);
    ph.DataLength = static_cast<uint32_t>(size - 1);
    std::vector<uint8_t> file(kFxiFileHeaderSize + kFxiPageHeaderSize);
    fh.Serialize(file.data());
    ph.Serialize(file.data() + kFxiFileHeaderSize);
    file.insert(file.end(), data + 1, data + size);
    MemoryFile& fxi = MORVANE_MEMORY_FILE("decoder-input");
    UnpackerState* e = Engine();
    if (!e || !fxi.Fill(file.data(), file.size()))
        return 0;

    uint64_t sum = 0;
    e->Owner = &sum;
    e->LineProc = CountLines;
    e->Flags = ufDefaultFlags;
    ClearUnpackerFlags(e, ufYield | ufDoubleHeight);
    if (data[0] & 0x80)
        SetUnpackerWhitespace(e, 3, 1);
    else
        SetUnpackerWhitespace(e, 0, 0);
    SetUnpackerScaling(e, 1, 1, 1, 1);
    e->Invert = false;
    DecodeFxiPage(e, fxi.Name(), 1);
    e->Invert = (data[0] & 0x40) != 0;
    if (data[0] & 0x20)
        SetUnpackerScaling(e, 1, 3, 2, 5);
    PageBitmapResult r;
    DecodePageToBitmap(e, fxi.Name(), 1, (data[0] & 0x10) != 0, r);
    return 0;
}
