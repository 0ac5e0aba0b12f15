/*
 * Decodes little-endian fields from the header images held in a session's PageFile and finds a
 * page by walking the chain of page headers in DataFile. The file header image must be loaded
 * first, since both the page count and the start of the chain come from it.
 */
#include "faxprotocol/pagefile.h"

#include <cerrno>

#include "faxprotocol/faxsession.h"
#include "platform/base/fxerrors.h"
#include "platform/files/ioerror.h"

namespace {

uint32_t LE32(const uint8_t* p)
{
    // Widened before shifting, because a byte promoted to int could overflow at << 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int ReadIoResult(int err)
{
    return IoResultFromErrno(err, IoOp::Read);
}

} // namespace

uint16_t FileHeaderPageCount(const PageFile& p)
{
    return static_cast<uint16_t>(p.FileHeaderImage[32] | (p.FileHeaderImage[33] << 8));
}

uint32_t FileHeaderFirstPage(const PageFile& p)
{
    return LE32(&p.FileHeaderImage[34]);
}

uint16_t PageHeaderFlags(const PageFile& p)
{
    return static_cast<uint16_t>(p.PageHeaderImage[4] | (p.PageHeaderImage[5] << 8));
}

uint32_t PageHeaderLength(const PageFile& p)
{
    return LE32(&p.PageHeaderImage[0]);
}

int SeekSessionPage(FaxSession& session, int32_t page)
{
    PageFile& pf = session.Pages;
    // A zeroed header image counts no pages, so every page number is refused here.
    if (page <= 0 || page > FileHeaderPageCount(pf))
        return ecReadPastEnd;
    std::FILE* f = pf.DataFile;
    if (!f)
        return 103; // file not open
    if (std::fseek(f, static_cast<long>(FileHeaderFirstPage(pf)), SEEK_SET) != 0)
        return ReadIoResult(errno);
    uint8_t header[16];
    // Page 3 reads headers 1 and 2, skipping each one's data; page 1 needs no step.
    for (int32_t p = 1; p < page; ++p) {
        errno = 0;
        if (std::fread(header, 1, sizeof header, f) != sizeof header)
            return std::ferror(f) ? ReadIoResult(errno) : 100;
        if (std::fseek(f, static_cast<long>(LE32(header)), SEEK_CUR) != 0)
            return ReadIoResult(errno);
    }
    return 0;
}
