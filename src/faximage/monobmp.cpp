/*
 * Builds a whole one-bit BMP file in memory and then puts it on disk with plain POSIX calls. The
 * headers, palette and pixel rows go into one zeroed buffer, so any field not set explicitly stays
 * 0. The MonoBitmap overload only forwards to the raw-row one. A failed write or close removes the
 * file, so no truncated picture stays behind.
 */
#include "faximage/monobmp.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/base/fxerrors.h"
#include "faximage/monobitmap.h"
#include "platform/files/ioerror.h"

namespace {

void Put16(std::vector<uint8_t>& v, std::size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x)
{
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

} // namespace

int WriteMonoBmpFile(const std::string& path, int width, int height, const uint8_t* rows, std::size_t rowStride)
{
    if (width <= 0 || height <= 0)
        return ecBadArgument;
    // For a width of 10, rowBytes is 2 and stride is 4; pixels start at byte 62, after both
    // headers and two 4-byte palette entries.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t(3);
    const std::size_t headerSize = 14 + 40 + 8;
    const std::size_t fileSize = headerSize + stride * static_cast<std::size_t>(height);
    // The header stores the file size in 32 bits, so a larger picture is refused before anything
    // is allocated.
    if (fileSize > UINT32_MAX)
        return ecBadArgument;

    std::vector<uint8_t> out(fileSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(fileSize));
    Put32(out, 10, static_cast<uint32_t>(headerSize));
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<uint32_t>(width));
    Put32(out, 22, static_cast<uint32_t>(height));
    Put16(out, 26, 1); // planes
    Put16(out, 28, 1); // bits per pixel
    Put32(out, 34, static_cast<uint32_t>(stride * height));
    Put32(out, 38, 2835); // 72 dpi; readers of the program ignore it
    Put32(out, 42, 2835);
    Put32(out, 46, 2);
    Put32(out, 50, 2);
    // Palette: index 0 black, index 1 white (blue, green, red, reserved).
    out[58] = out[59] = out[60] = 0xFF;

    // A width of 10 leaves 2 pixels in the last byte, giving 0xFF >> 2 = 0x3F, which whitens the
    // other 6; a multiple of 8 gives 0.
    const uint8_t tailMask = static_cast<uint8_t>(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rows + static_cast<std::size_t>(y) * rowStride;
        uint8_t* dst = out.data() + headerSize + static_cast<std::size_t>(height - 1 - y) * stride;
        for (std::size_t i = 0; i < rowBytes; ++i)
            dst[i] = static_cast<uint8_t>(~src[i]); // black (1) becomes index 0
        dst[rowBytes - 1] |= tailMask;
    }

    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    std::size_t done = 0;
    // A write may take only part of the buffer, so the loop continues from what was accepted.
    while (done < out.size()) {
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The error is saved first because close and unlink can change errno; a write of 0
            // bytes sets none and is reported as a full disk.
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(path.c_str());
            return IoErrorCode(err, IoOp::Write);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so this result counts too.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return IoErrorCode(err, IoOp::Write);
    }
    return 0;
}

int WriteMonoBmpFile(const std::string& path, const MonoBitmap& bitmap)
{
    return WriteMonoBmpFile(path, bitmap.Width(), bitmap.Height(), bitmap.Bits(),
                            static_cast<std::size_t>(bitmap.RowBytes()));
}
