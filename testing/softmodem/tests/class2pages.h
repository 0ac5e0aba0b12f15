#pragma once

// Test pages for the Class 2 soft modem's tests: rows of packed bits written to
// and read from TIFF files with libtiff.

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace class2test {

using Row = std::vector<uint8_t>; // 216 bytes: 1728 pixels, 1 = black
using Page = std::vector<Row>;

// A page with black runs that move from row to row, so that every row codes
// to a few bytes and a shifted or lost row shows.
inline Page PatternPage(int rows, int seed)
{
    Page page;
    for (int y = 0; y < rows; ++y) {
        Row r(216, 0);
        const int a = (y * 7 + seed * 31) % 180;
        const int b = (y * 3 + seed * 11 + 60) % 200;
        for (int i = a; i < a + 6; ++i)
            r[size_t(i)] = 0xFF;
        r[size_t(b)] |= 0x3C;
        r[size_t((b + 9) % 216)] |= 0x81;
        page.push_back(r);
    }
    return page;
}

inline void SetPageTags(TIFF* t, uint32_t rows, bool fine, uint16_t fillOrder, size_t index, size_t count)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0 : 98.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
}

// A multi-page G3 TIFF as libtiff writes it.
inline bool WriteTiff(const std::string& path, const std::vector<Page>& pages, bool fine)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        SetPageTags(t, uint32_t(pages[p].size()), fine, FILLORDER_LSB2MSB, p, pages.size());
        for (size_t y = 0; y < pages[p].size(); ++y) {
            Row r = pages[p][y];
            TIFFWriteScanline(t, r.data(), uint32_t(y), 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

// The same, with each page's coded data ended by RTC, as fax programs that
// read the strip up to its RTC want it (the bit order of the file is MSB first).
inline bool WriteTiffWithRtc(const std::string& path, const std::vector<Page>& pages, bool fine)
{
    std::vector<std::string> strips;
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string one = path + ".page";
        TIFF* t = TIFFOpen(one.c_str(), "w");
        if (!t)
            return false;
        SetPageTags(t, uint32_t(pages[p].size()), fine, FILLORDER_MSB2LSB, 0, 1);
        for (size_t y = 0; y < pages[p].size(); ++y) {
            Row r = pages[p][y];
            TIFFWriteScanline(t, r.data(), uint32_t(y), 0);
        }
        TIFFClose(t);
        t = TIFFOpen(one.c_str(), "r");
        if (!t)
            return false;
        std::string data(size_t(TIFFRawStripSize(t, 0)), '\0');
        TIFFReadRawStrip(t, 0, data.data(), tmsize_t(data.size()));
        TIFFClose(t);
        std::remove(one.c_str());
        for (int i = 0; i < 3; ++i) // six EOLs, 000000000001 each
            data += std::string("\x00\x10\x01", 3);
        strips.push_back(data);
    }
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        SetPageTags(t, uint32_t(pages[p].size()), fine, FILLORDER_MSB2LSB, p, pages.size());
        TIFFWriteRawStrip(t, 0, strips[p].data(), tmsize_t(strips[p].size()));
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

struct TiffPages {
    std::vector<Page> pages;
    std::vector<bool> fine;
};

// Every page of a bilevel TIFF as rows, 1 = black whatever the file's photometric.
inline TiffPages ReadTiff(const std::string& path)
{
    TiffPages out;
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return out;
    do {
        uint32_t w = 0, h = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        float yres = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        Page page;
        std::vector<uint8_t> buf(size_t(TIFFScanlineSize(t)));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t, buf.data(), y, 0) < 0)
                break;
            Row r(buf.begin(), buf.begin() + std::min<size_t>(216, buf.size()));
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (auto& b : r)
                    b = uint8_t(~b);
            page.push_back(r);
        }
        out.pages.push_back(page);
        out.fine.push_back(unit == RESUNIT_CENTIMETER ? yres > 60 : yres > 150); // 196 per inch, 77 per cm
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}

} // namespace class2test
