#include "faximage/faxprintdevice.h"

#include <cstdlib>
#include <utility>

namespace {

// Stands in while no printer is installed: the title is kept so that the
// components agree on it, but no job starts.
class NoPrintDevice : public FaxPrintDevice {
public:
    std::string Title() const override { return title_; }
    void SetTitle(const std::string& Title) override { title_ = Title; }
    bool BeginDoc() override { return false; }
    bool EndDoc() override { return false; }
    void Abort() override {}
    bool Printing() const override { return false; }
    void NewPage() override {}
    TPrinterOrientation Orientation() const override { return poPortrait; }
    int PageWidth() const override { return 0; }
    int PageHeight() const override { return 0; }
    void SetFont(const TFxFont&, int) override {}
    int TextHeight(const std::string&) override { return 0; }
    void TextRect(const TPrintRect&, int, int, const std::string&) override {}
    void DrawLine(int, int, int, int) override {}
    void StretchBitmap(int, int, int, int, const MonoBitmap&) override {}

private:
    std::string title_;
};

NoPrintDevice& StandIn()
{
    // Built on first use and kept until exit, so its title survives while another device is
    // installed.
    static NoPrintDevice device;
    return device;
}

FaxPrintDevice* g_device = nullptr;
PrintDialogRunner g_runner;

} // namespace

int TFxFont::Size() const
{
    // Points at 96 pixels per inch, rounded to the nearest.
    const int px = std::abs(Height);
    // Adding half the divisor rounds halves up: 14 pixels are 10.5 points and give 11.
    return (px * 72 + 48) / 96;
}

FaxPrintDevice& SystemFaxPrintDevice()
{
    return g_device ? *g_device : StandIn();
}

FaxPrintDevice* SetSystemFaxPrintDevice(FaxPrintDevice* Device)
{
    return std::exchange(g_device, Device);
}

PrintDialogRunner SetPrintDialogRunner(PrintDialogRunner Runner)
{
    return std::exchange(g_runner, std::move(Runner));
}

bool TPrintDialog::Execute()
{
    if (!g_runner)
        return false;
    // The runner edits a copy, so whatever it changed before a cancel is dropped.
    TPrintDialogData data = *this;
    if (!g_runner(data))
        return false;
    static_cast<TPrintDialogData&>(*this) = data;
    return true;
}
