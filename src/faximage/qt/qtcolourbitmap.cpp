/*
 * Reads a picture file with Qt, refuses it when it exceeds the caller's size limits, and hands it
 * over as a size plus a flat, row by row array of 0xRRGGBB values. One call installs this as the
 * program's picture loader.
 */
#include "faximage/qt/qtcolourbitmap.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include "faximage/colourbitmap.h"

namespace {

bool LoadWithQImage(const std::string& path, int maxWidth, int maxHeight, ColourBitmap& out)
{
    QImageReader reader(QString::fromLocal8Bit(path.c_str()));
    // A picture that could never become a page is not decoded at all.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxWidth || size.height() > maxHeight))
        return false;
    QImage image;
    // Some formats give no size before decoding, so the limits are checked again here; up to this
    // point a failure leaves out untouched.
    if (!reader.read(&image) || image.isNull() || image.width() > maxWidth || image.height() > maxHeight)
        return false;
    out = ColourBitmap{};
    out.Width = image.width();
    out.Height = image.height();
    // One-bit pictures return only their size and the flag; Pixels stays empty.
    if (image.depth() == 1) {
        out.Monochrome = true;
        return true;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    out.Pixels.resize(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height));
    for (int y = 0; y < out.Height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < out.Width; ++x)
            out.Pixels[static_cast<std::size_t>(y) * out.Width + x] = line[x] & 0xFFFFFFu;
    }
    return true;
}

} // namespace

void InstallQtColourBitmapLoader()
{
    SetColourBitmapLoader(LoadWithQImage);
}
