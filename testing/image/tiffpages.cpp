/*
 * Has libtiff encode fax pages into a TIFF, one directory a page: tags first, then the rows as
 * scanlines, then the directory is written. A failed row or directory makes the result false but
 * does not stop the loop, so a file can be left behind on failure.
 */
#include "testing/image/tiffpages.h"

#include <tiffio.h>

#include <cstdint>

namespace testing_fx {

bool WriteFaxTiff(const std::string& path, const std::vector<std::vector<Row>>& pages)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& rows = pages[p];
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Numbers count from 0 beside the total: three pages are 0, 1 and 2 of 3.
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
        for (std::size_t y = 0; y < rows.size(); ++y) {
            Row r = rows[y]; // libtiff may write into the buffer it is given
            if (TIFFWriteScanline(t, r.data(), static_cast<uint32_t>(y), 0) < 0)
                ok = false;
        }
        // Finishes this page and starts an empty directory, which is why the tags are set anew for
        // each page.
        if (!TIFFWriteDirectory(t))
            ok = false;
    }
    TIFFClose(t);
    return ok;
}

} // namespace testing_fx
