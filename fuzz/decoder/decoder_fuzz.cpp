// Feeds arbitrary page data to the decoder: the first byte chooses the page
// flags (fine, wide, line records), the rest is the page's data as stored.
// Every input must decode to an answer, never to a crash or a hang.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "faximage/fxiformat.h"
#include "faximage/pagebitmap.h"
#include "faximage/unpacker.h"

namespace {

int CountLines(UnpackerState* e, EngineStatusKind, const uint8_t* data, int32_t, int32_t len)
{
    auto* sum = static_cast<uint64_t*>(e->Owner);
    for (int32_t i = 0; i < len; ++i)
        *sum += data[i];
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = "/tmp/decoder-fuzz-" + std::to_string(getpid()) + ".fxi";
    FxiFileHeader fh;
    fh.PageCount = 1;
    FxiPageHeader ph;
    ph.Flags = data[0] & (pfFine | pfWide | pfLineRecords);
    ph.DataLength = static_cast<uint32_t>(size - 1);
    uint8_t h[kFxiFileHeaderSize], p[kFxiPageHeaderSize];
    fh.Serialize(h);
    ph.Serialize(p);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(h, 1, sizeof h, f);
    std::fwrite(p, 1, sizeof p, f);
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    uint64_t sum = 0;
    UnpackerState* e = nullptr;
    if (CreateUnpacker(e, &sum, CountLines) != 0)
        return 0;
    ClearUnpackerFlags(e, ufYield | ufDoubleHeight);
    if (data[0] & 0x80)
        SetUnpackerWhitespace(e, 3, 1);
    DecodeFxiPage(e, path, 1);
    e->Invert = (data[0] & 0x40) != 0;
    if (data[0] & 0x20)
        SetUnpackerScaling(e, 1, 3, 2, 5);
    PageBitmapResult r;
    DecodePageToBitmap(e, path, 1, (data[0] & 0x10) != 0, r);
    FreeUnpacker(e);
    return 0;
}
