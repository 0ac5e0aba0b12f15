/*
 * Records the fax printer's drawing calls as lists of operations and replays them on the shared
 * QPrinter when the job ends. BeginDoc opens the first sheet, the drawing methods append to the
 * last one, NewPage starts another, and EndDoc plays the sheets through one painter, while Abort
 * just drops them. Measurements come from the same printer at its resolution, so recorded
 * coordinates fit when they are played. The dialog and the choice by name change that printer too,
 * and a routine run at the application's end frees device and printer together.
 */
#include "faximage/qt/qtfaxprinting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringDecoder>

#include <cstring>
#include <variant>
#include <vector>

#include "platform/text/cp1252.h"

namespace {

QPrinter* g_printer = nullptr;

// One drawing call of a sheet, kept until the job is handed over.
struct TextOp {
    // Font and colour are copies taken when the text was drawn, so a later SetFont does not alter
    // text already recorded.
    QFont font;
    QColor color;
    QRect clip;
    QPoint at;
    QString text;
};
struct LineOp {
    QPoint from;
    QPoint to;
};
struct ImageOp {
    QRect target;
    QImage image;
};
using SheetOp = std::variant<TextOp, LineOp, ImageOp>;
using Sheet = std::vector<SheetOp>;

// The lowest byte is red: 0x0000FF gives pure red, 0xFF0000 pure blue.
QColor FromColorRef(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// A page bitmap as a one-bit image: a 0 bit is black.
QImage ToImage(const MonoBitmap& b)
{
    QImage img(b.Width(), b.Height(), QImage::Format_Mono);
    if (img.isNull())
        return img;
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Rows are copied one at a time because QImage pads its lines to four bytes: 21 pixels take 3
    // bytes in a line of 4.
    const size_t rowBytes = static_cast<size_t>((b.Width() + 7) / 8);
    for (int y = 0; y < b.Height(); ++y)
        std::memcpy(img.scanLine(y), b.Row(y), rowBytes);
    return img;
}

class QtFaxPrintDevice : public FaxPrintDevice {
public:
    std::string Title() const override { return Utf8ToCp1252(SystemPrinter().docName().toStdString()); }
    void SetTitle(const std::string& Title) override { SystemPrinter().setDocName(FaxPrintText(Title)); }

    bool BeginDoc() override
    {
        if (printing_ || !SystemPrinter().isValid())
            return false;
        // One empty sheet must exist from the start, since Add writes to the last sheet; n calls
        // of NewPage thus give n + 1 sheets.
        sheets_.assign(1, Sheet());
        printing_ = true;
        return true;
    }

    bool EndDoc() override
    {
        if (!printing_)
            return false;
        // The job is closed and its sheets are taken out before the painter can fail, so a new job
        // can begin even after a false return.
        printing_ = false;
        std::vector<Sheet> sheets;
        sheets.swap(sheets_);
        QPrinter& printer = SystemPrinter();
        QPainter painter;
        if (!painter.begin(&printer))
            return false;
        bool ok = true;
        for (size_t i = 0; i < sheets.size() && ok; ++i) {
            // The printer is already on its first page once the painter has begun, so a new page
            // is asked for only from the second sheet on.
            if (i > 0)
                ok = printer.newPage();
            for (const SheetOp& op : sheets[i])
                Play(painter, op);
        }
        // end() stands first so that the painter is closed even when a page failed.
        return painter.end() && ok;
    }

    void Abort() override
    {
        sheets_.clear();
        printing_ = false;
    }

    bool Printing() const override { return printing_; }

    void NewPage() override
    {
        if (printing_)
            sheets_.emplace_back();
    }

    TPrinterOrientation Orientation() const override
    {
        return SystemPrinter().pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    }
    int PageWidth() const override { return PaintRect().width(); }
    int PageHeight() const override { return PaintRect().height(); }

    void SetFont(const TFxFont& Font, int PointSize) override
    {
        font_ = QFont(FaxPrintText(Font.Name));
        // QFont takes only point sizes above zero, hence the floor of 1.
        font_.setPointSize(std::max(1, PointSize));
        font_.setBold(Font.Style & fsBold);
        font_.setItalic(Font.Style & fsItalic);
        font_.setUnderline(Font.Style & fsUnderline);
        font_.setStrikeOut(Font.Style & fsStrikeOut);
        color_ = FromColorRef(Font.Color);
    }

    // The text is ignored: the result is the line height of the font last set, in printer pixels.
    int TextHeight(const std::string&) override { return QFontMetrics(font_, &SystemPrinter()).height(); }

    void TextRect(const TPrintRect& Clip, int X, int Y, const std::string& Text) override
    {
        // Clip's right and bottom lie just outside the area, while QRect's corner points belong to
        // it: 0 to 100 becomes 0..99, 100 pixels wide.
        Add(TextOp{font_, color_, QRect(QPoint(Clip.Left, Clip.Top), QPoint(Clip.Right - 1, Clip.Bottom - 1)),
                   QPoint(X, Y), FaxPrintText(Text)});
    }

    void DrawLine(int X1, int Y1, int X2, int Y2) override { Add(LineOp{QPoint(X1, Y1), QPoint(X2, Y2)}); }

    void StretchBitmap(int X, int Y, int W, int H, const MonoBitmap& Bitmap) override
    {
        if (Bitmap.IsEmpty() || W <= 0 || H <= 0)
            return;
        Add(ImageOp{QRect(X, Y, W, H), ToImage(Bitmap)});
    }

private:
    static QRect PaintRect()
    {
        const QPrinter& p = SystemPrinter();
        return p.pageLayout().paintRectPixels(p.resolution());
    }

    void Add(SheetOp op)
    {
        // Drawing outside a job is dropped silently.
        if (printing_ && !sheets_.empty())
            sheets_.back().push_back(std::move(op));
    }

    static void Play(QPainter& painter, const SheetOp& op)
    {
        if (const auto* t = std::get_if<TextOp>(&op)) {
            painter.save();
            painter.setClipRect(t->clip);
            painter.setFont(t->font);
            painter.setPen(t->color);
            const QFontMetrics fm(t->font, painter.device());
            // drawText places the baseline, so the ascent is added to make Y the top of the line.
            painter.drawText(t->at.x(), t->at.y() + fm.ascent(), t->text);
            painter.restore();
        } else if (const auto* l = std::get_if<LineOp>(&op)) {
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(l->from, l->to);
        } else if (const auto* i = std::get_if<ImageOp>(&op)) {
            // A plain copy of the pixels, the way a fax is meant to look.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(i->target, i->image);
        }
    }

    bool printing_ = false;
    std::vector<Sheet> sheets_;
    QFont font_;
    QColor color_ = Qt::black;
};

QtFaxPrintDevice* g_device = nullptr;

void FreeSystemPrinter()
{
    if (g_device) {
        // The device is unregistered before it is deleted, so that the engine does not keep a
        // dangling pointer.
        SetSystemFaxPrintDevice(nullptr);
        SetPrintDialogRunner(nullptr);
        delete g_device;
        g_device = nullptr;
    }
    delete g_printer;
    g_printer = nullptr;
}

} // namespace

QString FaxPrintText(const std::string& text)
{
    // Names from the file system come as UTF-8; everything else of the
    // engines is Windows-1252.  Text that is not valid UTF-8 is the latter.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString runs the decoder, so hasError() has its answer only after
    // this line. A lone byte 0xE9, a Windows-1252 letter, is not valid UTF-8 and falls through to
    // the second conversion; plain ASCII reads the same either way.
    QString s = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError())
        return s;
    return QString::fromStdString(Cp1252ToUtf8(text));
}

QPrinter& SystemPrinter()
{
    if (!g_printer) {
        g_printer = new QPrinter(QPrinter::HighResolution);
        qAddPostRoutine(FreeSystemPrinter);
    }
    return *g_printer;
}

void InstallQtFaxPrinting()
{
    // Making the printer here also registers the routine that later frees the device.
    SystemPrinter();
    if (!g_device)
        g_device = new QtFaxPrintDevice;
    SetSystemFaxPrintDevice(g_device);
    SetPrintDialogRunner(RunQtPrintDialog);
}

QStringList SystemPrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

QString CurrentSystemPrinter()
{
    return SystemPrinter().printerName();
}

bool SelectSystemPrinter(const QString& name)
{
    if (!SystemPrinterNames().contains(name))
        return false;
    SystemPrinter().setPrinterName(name);
    return true;
}

bool RunQtPrintDialog(TPrintDialogData& data)
{
    QPrinter& printer = SystemPrinter();
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOption(QAbstractPrintDialog::PrintToFile, data.Options & poPrintToFile);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, data.Options & poPageNums);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, data.Options & poSelection);
    if (data.MinPage <= data.MaxPage)
        dialog.setMinMax(data.MinPage, data.MaxPage);
    // A range is preset only when it starts at 1 or later and is not reversed.
    if (data.FromPage > 0 && data.FromPage <= data.ToPage)
        printer.setFromTo(data.FromPage, data.ToPage);
    dialog.setPrintRange(data.PrintRange == prPageNums    ? QAbstractPrintDialog::PageRange
                         : data.PrintRange == prSelection ? QAbstractPrintDialog::Selection
                                                          : QAbstractPrintDialog::AllPages);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    switch (dialog.printRange()) {
    case QAbstractPrintDialog::PageRange:
        data.PrintRange = prPageNums;
        data.FromPage = printer.fromPage();
        data.ToPage = printer.toPage();
        break;
    // A selection leaves FromPage and ToPage as they came in.
    case QAbstractPrintDialog::Selection: data.PrintRange = prSelection; break;
    default:
        // All pages are all pages, whatever range was chosen the time before.
        data.PrintRange = prAllPages;
        data.FromPage = data.MinPage;
        data.ToPage = data.MaxPage;
        break;
    }
    return true;
}
