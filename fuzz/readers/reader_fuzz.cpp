// One libFuzzer target per input kind of the converter (chosen at build time
// by FUZZ_READER): the input bytes are the file, converted with the coded
// lines dropped.  Nothing is asserted but that the conversion returns.  The
// colour BMP target installs the program's picture loader, so that colour
// files go through decoding, dithering and the temporary one-bit copy.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faximage/bmpreader.h"
#include "faximage/colourbitmap.h"
#include "faximage/converter.h"
#include "faximage/faxcodes.h"
#include "faximage/pcxreader.h"
#include "faximage/textreader.h"
#include "faximage/tiffreader.h"
#include "fuzz_settings.h"
#include "memoryfile.h"
#if FUZZ_READER == 6
#include "faximage/qt/qtcolourbitmap.h"
#endif

namespace {

int Create(ConverterState*& S)
{
#if FUZZ_READER == 1
    return CreateTiffReader(S);
#elif FUZZ_READER == 2
    return CreatePcxReader(S);
#elif FUZZ_READER == 3
    return CreateDcxReader(S);
#elif FUZZ_READER == 4 || FUZZ_READER == 6
    return CreateBmpReader(S);
#else
    return CreateTextReader(S);
#endif
}

[[maybe_unused]] void Free(ConverterState*& S)
{
#if FUZZ_READER == 1
    FreeTiffReader(S);
#elif FUZZ_READER == 2
    FreePcxReader(S);
#elif FUZZ_READER == 3
    FreeDcxReader(S);
#elif FUZZ_READER == 4 || FUZZ_READER == 6
    FreeBmpReader(S);
#else
    FreeTextReader(S);
#endif
}

#if FUZZ_READER == 6
// The program's loader, for pictures of at most 512 x 512 pixels: a few
// bytes of run-length data can describe a page-sized picture, whose
// dithering would take seconds of each run.  Larger ones are refused as
// those larger than a page are.
constexpr int kFuzzPictureSide = 512;
ColourBitmapLoader g_qtLoader = nullptr;

bool SmallPictureLoader(const std::string& path, int maxWidth, int maxHeight, ColourBitmap& out)
{
    return g_qtLoader(path, maxWidth < kFuzzPictureSide ? maxWidth : kFuzzPictureSide,
                      maxHeight < kFuzzPictureSide ? maxHeight : kFuzzPictureSide, out);
}
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitFaxEngineUnit();
#if FUZZ_READER == 6
    // The dithered copies go to the temporary folder: keep them in memory.
    setenv("TMPDIR", MemoryFolder().c_str(), 1);
    InstallQtColourBitmapLoader();
    g_qtLoader = GetColourBitmapLoader();
    SetColourBitmapLoader(SmallPictureLoader);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const FuzzSettings s = TakeSettings(data, size);
    MemoryFile& file = MORVANE_MEMORY_FILE("reader-input");
    if (!file.Fill(data, size))
        return 0;
#if FUZZ_READER == 5
    // One text engine per font and resolution, its glyphs loaded once: the
    // text input starts every file afresh when it opens it.
    static ConverterState* engines[2][2] = {};
    ConverterState*& S = engines[s.Options & 1][s.Fine];
    if (!S && (Create(S) < 0 || LoadGlyphTable(S, "FXFAX.FNT", (s.Options & 1) ? 48 : 16, s.Fine) < 0))
        return 0;
    SetTextLinesPerPage(S, static_cast<uint16_t>(s.Options * 7));
#else
    ConverterState* S = nullptr;
    if (Create(S) < 0)
        return 0;
#endif
    S->DefaultExtension.clear(); // the input's name has no extension, and must get none
    SetConverterResolution(S, s.Fine);
    SetConverterWidth(S, s.Wide ? 2 : 1);
    ClearConverterOptions(S, 0xFFFF);
    SetConverterOptions(S, s.Options);
    SetConverterMargins(S, s.LeftMargin, 0);
#if FUZZ_READER == 5
    // Text makes many raster lines of few bytes: its lines are read as the
    // page loop reads them, but not coded (the picture targets fuzz the coder).
    S->InputName = file.Name();
    S->CurrentPage = 0;
    if (CallOpenInput(S) == 0) {
        bool more = true;
        for (int pages = 0; more && pages < 1000; ++pages) {
            ++S->CurrentPage;
            S->CurrentLine = 0;
            bool end = false;
            int32_t len = 0;
            while (!end) {
                std::memset(S->RasterLine, 0, static_cast<std::size_t>(S->Width) / 8);
                if (ReadConverterLine(S, S->RasterLine, len, end, more) < 0 || S->CurrentLine > kMaxPageRows) {
                    more = false;
                    break;
                }
            }
        }
        CallCloseInput(S);
    }
#else
    RunConverterLoop(S, file.Name(), nullptr);
    Free(S);
#endif
    return 0;
}
