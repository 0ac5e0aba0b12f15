/*
 * Carries coded fax data between fax files, a TIFF wrapper and plain rows. A stream comes from
 * ReadFxiPageStream or from EncodeRowsPlain; DecodeMhWithLibtiff puts it in a scratch TIFF through
 * WriteMhAsTiff and reads it back line by line. libtiff's messages arrive in one global string
 * through handlers that are global too, so two decodes must not run at the same time.
 */
#include "testing/image/fxitiff.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <tiffio.h>
#include <unistd.h>

#include "faximage/faxcodes.h"
#include "faximage/fxiformat.h"

namespace testing_fx {

namespace {

std::string g_lastTiffError;

// Keeps only the latest message, cut to 511 characters.
void TiffErrorHandler(const char* module, const char* fmt, va_list ap)
{
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    g_lastTiffError = std::string(module ? module : "") + ": " + buf;
}

// Packs codes into bytes from the lowest bit up, the order that FILLORDER_LSB2MSB declares in the
// TIFF.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int bit = 0; // bits used in the last byte
    void Put(FaxCode c)
    {
        // Bit 0 of Code goes out first. With bit at 6, a code of length 3 fills bits 6 and 7, then
        // bit wraps to 0 and the third bit opens a new byte.
        for (int i = 0; i < c.Length; ++i) {
            if (bit == 0)
                bytes.push_back(0);
            if (c.Code & (1u << i))
                bytes.back() = static_cast<uint8_t>(bytes.back() | (1u << bit));
            bit = (bit + 1) & 7;
        }
    }
    void Run(int len, bool black)
    {
        const FaxCode* term = black ? BlackTermCodes : WhiteTermCodes;
        const FaxCode* makeup = black ? BlackMakeupCodes : WhiteMakeupCodes;
        // A run of 200 takes makeup[2] for 192 and term[8] for the rest. A terminating code
        // follows even when nothing is left: 1728 is makeup[26] and term[0].
        if (len >= 64) {
            Put(makeup[len / 64 - 1]);
            len %= 64;
        }
        Put(term[len]);
    }
};

bool PixelAt(const Row& row, int x)
{
    // Pixel 10 is in byte 1, shifted down by 5.
    return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

} // namespace

bool ReadFxiPageStream(const std::string& fxiPath, unsigned page, std::vector<uint8_t>& stream, int* width, bool* fine)
{
    stream.clear();
    FxiPageReader reader;
    FxiPageHeader ph;
    // On failure here stream is empty; on a read error further down it keeps what was read so far.
    if (reader.Open(fxiPath) != 0 || reader.SeekPage(page, &ph) != 0)
        return false;
    if (width)
        *width = ph.Width();
    if (fine)
        *fine = ph.Fine();
    if (ph.LineRecords()) {
        std::vector<uint8_t> rec;
        while (reader.DataRemaining() > 0) {
            if (reader.ReadRecord(rec) < 0)
                return false;
            stream.insert(stream.end(), rec.begin(), rec.end());
        }
    } else {
        uint8_t buf[4096];
        for (;;) {
            const int n = reader.ReadRaw(buf, sizeof buf);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            stream.insert(stream.end(), buf, buf + n);
        }
    }
    return true;
}

bool WriteMhAsTiff(const std::string& tiffPath, const std::vector<uint8_t>& stream, int width, bool fine, int rows)
{
    TIFF* tif = TIFFOpen(tiffPath.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // All rows go in one strip, so strip 0 below is the whole image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows));
    // The raw call stores the bytes as they are, without encoding, so the tags above have to
    // describe the stream exactly.
    const bool ok =
        TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(stream.data()), static_cast<tmsize_t>(stream.size())) >= 0;
    TIFFClose(tif);
    return ok;
}

bool DecodeMhWithLibtiff(const std::vector<uint8_t>& stream, int width, int rows, std::vector<Row>& out,
                         std::string* error)
{
    out.clear();
    // Process id and the address of out keep the scratch files of parallel test processes and of
    // different results apart.
    const std::string path = ScratchDir() + "/oracle-" + std::to_string(::getpid()) + "-" +
                             std::to_string(reinterpret_cast<uintptr_t>(&out)) + ".tif";
    if (!WriteMhAsTiff(path, stream, width, false, rows)) {
        if (error)
            *error = "cannot write the TIFF wrapper";
        return false;
    }
    TIFFErrorHandler oldHandler = TIFFSetErrorHandler(TiffErrorHandler);
    // A line of the wrong length is only a warning to libtiff: the oracle counts
    // warnings as failures, so such a line cannot pass unseen.
    TIFFErrorHandler oldWarn = TIFFSetWarningHandler(TiffErrorHandler);
    g_lastTiffError.clear();
    bool ok = true;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        ok = false;
    } else {
        // libtiff fills a whole scanline here, so width must be a multiple of 8.
        Row row(static_cast<size_t>(width / 8));
        // Stops at the first bad line; out keeps the lines before it.
        for (int y = 0; y < rows && ok; ++y) {
            if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y)) < 0)
                ok = false;
            else
                out.push_back(row);
        }
        TIFFClose(tif);
    }
    // Restored after TIFFClose, so messages from closing are caught as well.
    TIFFSetErrorHandler(oldHandler);
    TIFFSetWarningHandler(oldWarn);
    std::remove(path.c_str());
    // A message fails the decode even when every line was read.
    if (!g_lastTiffError.empty())
        ok = false;
    if (!ok && error)
        *error = g_lastTiffError.empty() ? "libtiff could not read the data" : g_lastTiffError;
    return ok;
}

std::vector<uint8_t> EncodeRowsPlain(const std::vector<Row>& rows, int width)
{
    BitWriter w;
    for (const Row& row : rows) {
        w.Put(EolCode);
        // Each line opens with a white run, of length 0 if the first pixel is black: 16 pixels
        // with 3 black ones in front give white 0, black 3, white 13.
        bool black = false;
        int x = 0;
        while (x < width) {
            int run = 0;
            while (x + run < width && PixelAt(row, x + run) == black)
                ++run;
            w.Run(run, black);
            x += run;
            black = !black;
        }
    }
    for (int i = 0; i < 6; ++i)
        w.Put(EolCode); // RTC
    return w.bytes;
}

} // namespace testing_fx
