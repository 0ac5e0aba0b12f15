#include "faximage/qt/qtcolourbitmap.h"

#include <QImage>
#include <QString>

#include "faximage/colourbitmap.h"

namespace {

bool LoadWithQImage(const std::string& path, ColourBitmap& out)
{
    QImage image;
    if (!image.load(QString::fromLocal8Bit(path.c_str())) || image.isNull())
        return false;
    out = ColourBitmap{};
    out.Width = image.width();
    out.Height = image.height();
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

}  // namespace

void InstallQtColourBitmapLoader() { SetColourBitmapLoader(LoadWithQImage); }
