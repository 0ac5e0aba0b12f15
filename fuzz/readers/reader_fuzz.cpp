// One libFuzzer target per input kind of the converter (chosen at build time
// by FUZZ_READER): the input bytes are the file, converted with the coded
// lines dropped.  Nothing is asserted but that the conversion returns.

#include <cstddef>
#include <cstdint>

#include "faximage/bmpreader.h"
#include "faximage/converter.h"
#include "faximage/faxcodes.h"
#include "faximage/pcxreader.h"
#include "faximage/textreader.h"
#include "faximage/tiffreader.h"
#include "fuzz_input.h"

namespace {

int Create(ConverterState*& S)
{
#if FUZZ_READER == 1
    return CreateTiffReader(S);
#elif FUZZ_READER == 2
    return CreatePcxReader(S);
#elif FUZZ_READER == 3
    return CreateDcxReader(S);
#elif FUZZ_READER == 4
    return CreateBmpReader(S);
#else
    return CreateTextReader(S);
#endif
}

void Free(ConverterState*& S)
{
#if FUZZ_READER == 1
    FreeTiffReader(S);
#elif FUZZ_READER == 2
    FreePcxReader(S);
#elif FUZZ_READER == 3
    FreeDcxReader(S);
#elif FUZZ_READER == 4
    FreeBmpReader(S);
#else
    FreeTextReader(S);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool once = (InitFaxEngineUnit(), true);
    (void)once;
    const FuzzSettings s = TakeSettings(data, size);
    FuzzFile file(data, size);
    if (!file.Ok())
        return 0;
    ConverterState* S = nullptr;
    if (Create(S) < 0)
        return 0;
    S->DefaultExtension.clear();  // the input's name has no extension, and must get none
    SetConverterResolution(S, s.Fine);
    SetConverterWidth(S, s.Wide ? 2 : 1);
    ClearConverterOptions(S, 0xFFFF);
    SetConverterOptions(S, s.Options);
    SetConverterMargins(S, s.LeftMargin, 0);
#if FUZZ_READER == 5
    LoadGlyphTable(S, "FXFAX.FNT", (s.Options & 1) ? 48 : 16, s.Fine);
    SetTextLinesPerPage(S, static_cast<uint16_t>(s.Options * 7));
#endif
    RunConverterLoop(S, file.Name(), nullptr);
    Free(S);
    return 0;
}
