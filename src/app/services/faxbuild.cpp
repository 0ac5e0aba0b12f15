#include "app/services/faxbuild.h"

#include "app/services/settings.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/monobmp.h"
#include "platform/files/ioerror.h"
#include "platform/files/paths.h"
#include "platform/ui/uiservices.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTempBmpName[] = "_TMP.BMP";
const char kNoContentsText[] = "Fax has no contents or cover sheet";
const char kCreatingText[] = "Creating fax file";
const char kMessageCaption[] = "Morvane";

constexpr int kBlankTestMaxLength = 255;
constexpr int kBlankTestParagraphs = 201;
constexpr int kMaxNumberedNames = 1000;

// The documents are laid out at 96 pixels per inch whatever the screen has,
// so the zoom that brings them to the fax's 200 lines per inch is fixed.
constexpr double kLayoutPixelsPerInch = 96.0;

int RenderZoom()
{
    return static_cast<int>(std::trunc(200.0 / kLayoutPixelsPerInch * 100.0));
}

// Removes a file and ignores a failure: the files removed this way are the
// build's own leftovers.
void RemoveQuietly(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

// Rows of the painted page with 1 for black, for the BMP writer.
std::vector<uint8_t> BlackRows(const QImage& page, size_t& stride)
{
    const QImage mono = page.format() == QImage::Format_Mono ? page : page.convertToFormat(QImage::Format_Mono);
    stride = static_cast<size_t>((mono.width() + 7) / 8);
    // Which index is black depends on the image's colour table.
    const bool invert = mono.colorCount() >= 2 ? qGray(mono.color(1)) >= qGray(mono.color(0)) : false;
    std::vector<uint8_t> rows(stride * static_cast<size_t>(mono.height()));
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* src = mono.constScanLine(y);
        uint8_t* dst = rows.data() + stride * static_cast<size_t>(y);
        for (size_t i = 0; i < stride; ++i)
            dst[i] = invert ? static_cast<uint8_t>(~src[i]) : src[i];
    }
    return rows;
}

// The end of a fax file's last page, found by walking its page headers as
// the file's page count says.
uint64_t EndOfLastPage(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseErrorCode(IoErrorCode(errno, IoOp::Open));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto readAt = [fd](uint64_t pos, uint8_t* buf, size_t n) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(pos));
        if (got < 0)
            RaiseErrorCode(IoErrorCode(errno, IoOp::Read));
        if (static_cast<size_t>(got) != n)
            RaiseErrorCode(ecReadPastEnd);
    };
    uint8_t raw[kFxiFileHeaderSize];
    readAt(0, raw, sizeof raw);
    FxiFileHeader header;
    if (!header.Parse(raw))
        RaiseErrorCode(ecFaxBadFormat);
    uint64_t pos = header.FirstPageOffset;
    for (unsigned i = 0; i < header.PageCount; ++i) {
        uint8_t ph[kFxiPageHeaderSize];
        readAt(pos, ph, sizeof ph);
        FxiPageHeader page;
        page.Parse(ph);
        pos += kFxiPageHeaderSize + page.DataLength;
    }
    return pos;
}

} // namespace

bool IsEditorBlank(const TRichDocument& editor)
{
    if (editor.IsEmpty())
        return true;
    if (editor.TextLength() > kBlankTestMaxLength)
        return false;
    const QStringList paragraphs = editor.ParagraphTexts();
    const int n = std::min<int>(static_cast<int>(paragraphs.size()), kBlankTestParagraphs);
    for (int i = 0; i < n; ++i)
        if (!StripBlanks(paragraphs[i]).isEmpty())
            return false;
    return true;
}

std::string NewFaxFileName()
{
    const std::string dir = ProgramDir();
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const std::string name = dir + "MRV_" + std::to_string(n) + ".FXI";
        if (!FileExists(name))
            return name;
    }
    return dir + "MRV1.FXI";
}

void RenderDocumentPages(const TRichDocument& editor, TFxFaxConverter& converter, std::vector<std::string>& pages)
{
    const std::string first = NewFaxFileName();
    size_t k = pages.size();
    const std::string dir = ProgramDir();
    const std::string temp = dir + kTempBmpName;
    struct TempRemover {
        std::string path;
        ~TempRemover() { RemoveQuietly(path); }
    } removeTemp{temp};

    QImage bitmap(kFaxPageBitmapWidth, kFaxPageBitmapHeight, QImage::Format_Mono);
    if (bitmap.isNull())
        RaiseErrorCode(ecCantMakeBitmap);
    bitmap.setColorCount(2);
    bitmap.setColor(0, qRgb(255, 255, 255));
    bitmap.setColor(1, qRgb(0, 0, 0));
    const int zoom = RenderZoom();
    converter.SetOptions(coYield);
    converter.SetResolution(frHigh);
    bitmap.fill(0);

    // The area as the page painter takes it: 49 pixels in from every edge.
    const QRect area(QPoint(kFaxPageBorder, kFaxPageBorder),
                     QPoint(kFaxPageBitmapWidth - kFaxPageBorder - 1, kFaxPageBitmapHeight - kFaxPageBorder - 1));
    int start = 0;
    int next;
    do {
        next = editor.PaintPage(bitmap, area, start, kLayoutPixelsPerInch, zoom);
        ++k;
        const std::string pageName = k <= 1 ? first : dir + "MRVAX" + std::to_string(k) + ".FXI";
        // The saved page is never all white.
        bitmap.setPixel(kFaxPageBitmapWidth - 1, kFaxPageBitmapHeight - 1, 1);
        size_t stride = 0;
        const std::vector<uint8_t> rows = BlackRows(bitmap, stride);
        RaiseOnErrorCode(nullptr,
                         WriteMonoBmpFile(temp, kFaxPageBitmapWidth, kFaxPageBitmapHeight, rows.data(), stride));
        Ui().Pump->ProcessMessages();
        converter.SetDocumentFile(temp);
        converter.SetInputDocumentType(idBmp);
        converter.SetOutFileName(pageName);
        converter.RunFileConversion();
        pages.push_back(pageName);
        bitmap.fill(0);
        start = next;
    } while (next > 0);
}

void AppendFaxFile(const std::string& target, const std::string& source)
{
    if (!FileExists(target) || !FileExists(source))
        RaiseErrorCode(ecFileNotFound);
    // Bytes behind the target's last page (left by some other writer) would
    // sit between its pages and the appended ones and break every page walk:
    // they are cut, so that the source's pages follow the last page at once.
    const uint64_t end = EndOfLastPage(target);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        RaiseErrorCode(IoErrorCode(errno, IoOp::Open));
    if (static_cast<uint64_t>(st.st_size) > end && ::truncate(target.c_str(), static_cast<off_t>(end)) != 0)
        RaiseErrorCode(IoErrorCode(errno, IoOp::Write));
    RaiseOnErrorCode(nullptr, JoinFxiFiles(target, source));
}

std::string MergeFaxFiles(const std::vector<std::string>& pages)
{
    if (pages.empty())
        return {};
    for (size_t i = 1; i < pages.size(); ++i)
        AppendFaxFile(pages[0], pages[i]);
    for (size_t i = 1; i < pages.size(); ++i)
        RemoveQuietly(pages[i]);
    return pages[0];
}

TFaxFileBuilder::TFaxFileBuilder()
{
    FxFaxConverter1.SetInputDocumentType(idBmp);
    FxFaxConverter1.SetOptions(coCenterImage | coYield);
    FxFaxConverter1.SetResolution(frHigh);
    FxFaxConverter1.SetFontFile("FXFAX.FNT");
}

std::string TFaxFileBuilder::CreateFaxFile()
{
    auto status = [this](const QString& text) {
        if (SetStatus)
            SetStatus(text);
    };
    auto enableBar = [this](bool on) {
        if (EnableButtonBar)
            EnableButtonBar(on);
    };
    auto restore = [&] {
        Ui().Cursor->SetBusy(false);
        enableBar(true);
        status(QString());
    };
    const QString creating = QString::fromLatin1(kCreatingText);

    std::vector<std::string> pages;
    try {
        Ui().Cursor->SetBusy(true);
        enableBar(false);
        status(creating);
        Ui().Pump->ProcessMessages();

        if (LoadDocuments)
            LoadDocuments(WPCover, WPDoc);
        const bool coverBlank = IsEditorBlank(WPCover);
        const bool docBlank = IsEditorBlank(WPDoc);
        if (coverBlank && docBlank) {
            restore();
            ShowMessageBox(QString::fromLatin1(kNoContentsText), QString::fromLatin1(kMessageCaption), mfOk);
            return {};
        }

        status(creating + QStringLiteral("...."));
        Ui().Pump->ProcessMessages();
        if (!coverBlank)
            RenderDocumentPages(WPCover, FxFaxConverter1, pages);
        if (!docBlank)
            RenderDocumentPages(WPDoc, FxFaxConverter1, pages);
        BuiltFaxPages = static_cast<int>(pages.size());

        status(creating + QStringLiteral("........"));
        Ui().Pump->ProcessMessages();
        const std::string result = MergeFaxFiles(pages);
        restore();
        return result;
    } catch (...) {
        // The page files are the build's own temporary files: none outlives a
        // failed build (the converter removes the file it was writing).
        for (const std::string& page : pages)
            RemoveQuietly(page);
        restore();
        throw;
    }
}
