/*
 * Prints a fax file page by page on the shared system print device and reports progress to event
 * handlers, a status display and a text log. SetFileName reads the page count and sets the range;
 * PrintFaxFile then decodes, places and draws the pages of that range. The printer, its log and
 * its display hold plain pointers to each other, which the setters, destructors and Notification
 * keep in step. Messages run between the steps of a job, so CancelPrinting can come in there; the
 * job learns of it by asking the device whether it is still printing.
 */
#include "faximage/fxfaxprn.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/base/yieldpump.h"
#include "platform/files/ioerror.h"
#include "platform/files/paths.h"

namespace {

constexpr const char* kDefaultCaption = "FxKit Fax Printer";
constexpr const char* kDefaultFooter = "PAGE: $P of $N";
constexpr const char* kDefaultHeader = "FILE: $F";
constexpr const char* kPrinterBusy = "Printing in progress";
constexpr const char* kPrinterRefused = "The printer could not start the print job";
constexpr const char* kPrinterFailed = "The print job could not be handed to the printer";

std::function<std::time_t()> g_clock;

std::time_t Now()
{
    return g_clock ? g_clock() : std::time(nullptr);
}

std::string FormatNow(const char* format)
{
    const std::time_t t = Now();
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// a * b / c rounded to the nearest, halves away from zero, without overflow.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    const int64_t q = p / c;
    const int64_t r = p % c;
    // The division cuts towards zero, so a remainder of half the divisor or more moves the result
    // one step away from zero: 7 * 1 / 2 has quotient 3 and remainder 1 and gives 4, and -7 * 1 /
    // 2 gives -4.
    int64_t out = q;
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -c : c))
        out += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(out);
}

void LetMessagesRun()
{
    // A quit request seen here stays pending; the decoder's own yields turn it
    // into a failure of the page being decoded.
    (void)YieldToMessageLoop();
}

} // namespace

const char* PrintProgressText(TFaxPrintProgress Progress)
{
    switch (Progress) {
    case ppIdle: return "Idle";
    case ppUnpacked: return "Composing";
    case ppDrawing: return "Rendering";
    case ppDrawn: return "Submitting";
    case ppUnpacking: return "Converting";
    default: return "";
    }
}

void SetPrintClock(std::function<std::time_t()> Clock)
{
    g_clock = std::move(Clock);
}

std::string PrintDateText()
{
    return FormatNow("%x");
}

std::string PrintTimeText()
{
    return FormatNow("%X");
}

// ---- print log ------------------------------------------------------------------

TFxCustomFaxPrinterLog::TFxCustomFaxPrinterLog(TFxComponentOwner* Owner) : TFxOwnedComponent(Owner) {}

TFxCustomFaxPrinterLog::~TFxCustomFaxPrinterLog()
{
    if (logPrinter_ && logPrinter_->FaxPrinterLog() == this)
        logPrinter_->SetFaxPrinterLog(nullptr);
}

void TFxCustomFaxPrinterLog::WritePrintLog(TFaxPLCode Code)
{
    if (logFileName_.empty())
        return;
    const std::string name = FixedName(logFileName_);
    const std::string path = name.front() == '/' ? name : JoinPath(DataFolder(), name);

    // Indexed by the log code, so the order must follow plStarted to plFailed. A code above
    // plFailed is written as a failure.
    static const char* const kWhat[] = {" started at ", " finished at ", " aborted at ", " failed at "};
    std::string line = "Printing " + (logPrinter_ ? logPrinter_->FileName() : std::string()) +
                       kWhat[Code <= plFailed ? Code : plFailed] + PrintDateText() + " " + PrintTimeText() + "\r\n";
    // The end of a job is followed by an empty line.
    if (Code != plStarted)
        line += "\r\n";

    // O_APPEND puts each write at the end the file has at that moment, even when another process
    // adds to the same log.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        RaiseErrorCode(IoErrorCode(errno, IoOp::Open));
    size_t done = 0;
    int err = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        RaiseErrorCode(IoErrorCode(err, IoOp::Write));
}

TFxFaxPrinterLog::TFxFaxPrinterLog(TFxComponentOwner* Owner) : TFxCustomFaxPrinterLog(Owner)
{
    // Done here rather than in the base constructor: while that one runs, the object is not yet a
    // TFxFaxPrinterLog, and the dynamic_cast by which printers find their log would fail.
    InsertIntoOwner();
}

// ---- status display ---------------------------------------------------------------

TFxAbstractFaxPrinterStatus::TFxAbstractFaxPrinterStatus(TFxComponentOwner* Owner) : TFxOwnedComponent(Owner)
{
    // The derived part does not exist yet at this point, so whoever hears of the insertion may
    // keep the pointer, as SetStatusDisplay does, but must not call UpdateDisplay.
    InsertIntoOwner();
}

TFxAbstractFaxPrinterStatus::~TFxAbstractFaxPrinterStatus()
{
    if (statusPrinter_ && statusPrinter_->StatusDisplay() == this)
        statusPrinter_->SetStatusDisplay(nullptr);
}

void TFxAbstractFaxPrinterStatus::OpenDisplay()
{
    CreateDisplay();
    if (display_) {
        position_ = display_->Position();
        ctl3D_ = display_->Ctl3D();
        visible_ = display_->Visible();
    }
}

void TFxAbstractFaxPrinterStatus::CloseDisplay()
{
    DestroyDisplay();
    display_ = nullptr;
}

void TFxAbstractFaxPrinterStatus::SetPosition(TPosition v)
{
    if (v == position_)
        return;
    position_ = v;
    if (display_)
        display_->SetPosition(v);
}

void TFxAbstractFaxPrinterStatus::SetCtl3D(bool v)
{
    if (v == ctl3D_)
        return;
    ctl3D_ = v;
    if (display_)
        display_->SetCtl3D(v);
}

void TFxAbstractFaxPrinterStatus::SetVisible(bool v)
{
    if (v == visible_)
        return;
    visible_ = v;
    if (display_)
        display_->SetVisible(v);
}

// ---- printer ------------------------------------------------------------------------

TFxCustomFaxPrinter::TFxCustomFaxPrinter(TFxComponentOwner* Owner) : TFxOwnedComponent(Owner)
{
    // The title belongs to the device, so each fax printer made resets it for the ones already
    // there.
    SetCaption(kDefaultCaption);
    footer_.SetCaption(kDefaultFooter);
    footer_.SetEnabled(true);
    header_.SetCaption(kDefaultHeader);
    header_.SetEnabled(true);
    SetStatusDisplay(FindPrinterStatus(Owner));
    SetFaxPrinterLog(FindPrinterLog(Owner));
    InsertIntoOwner();
}

TFxCustomFaxPrinter::~TFxCustomFaxPrinter()
{
    // The display or log can have been handed to another printer since, and then names that one;
    // only a link back to this printer is cut.
    if (status_ && status_->StatusPrinter() == this)
        status_->SetStatusPrinter(nullptr);
    if (log_ && log_->LogPrinter() == this)
        log_->SetLogPrinter(nullptr);
}

std::string TFxCustomFaxPrinter::Caption() const
{
    return SystemFaxPrintDevice().Title();
}

void TFxCustomFaxPrinter::SetCaption(const std::string& v)
{
    SystemFaxPrintDevice().SetTitle(v);
}

void TFxCustomFaxPrinter::SetFaxPrinterLog(TFxFaxPrinterLog* v)
{
    // The log given up no longer names this printer, so neither outlives the
    // other with a dangling link.
    if (log_ && log_ != v && log_->LogPrinter() == this)
        log_->SetLogPrinter(nullptr);
    log_ = v;
    if (v)
        v->SetLogPrinter(this);
}

void TFxCustomFaxPrinter::SetStatusDisplay(TFxAbstractFaxPrinterStatus* v)
{
    if (status_ && status_ != v && status_->StatusPrinter() == this)
        status_->SetStatusPrinter(nullptr);
    status_ = v;
    if (v)
        v->SetStatusPrinter(this);
}

void TFxCustomFaxPrinter::Notification(TFxOwnedComponent* AComponent, TOperation Operation)
{
    TFxOwnedComponent::Notification(AComponent, Operation);
    if (Operation == opInsert) {
        // Only an empty place is filled, so the first display and the first log to arrive stay
        // until they are removed or replaced.
        if (auto* s = dynamic_cast<TFxAbstractFaxPrinterStatus*>(AComponent); s && !status_)
            SetStatusDisplay(s);
        else if (auto* l = dynamic_cast<TFxFaxPrinterLog*>(AComponent); l && !log_)
            SetFaxPrinterLog(l);
        return;
    }
    // The leaving component may be half destroyed, so only addresses are compared and nothing is
    // called on it, as SetStatusDisplay(nullptr) would do.
    if (AComponent == status_)
        status_ = nullptr;
    if (AComponent == log_)
        log_ = nullptr;
}

TFxAbstractFaxPrinterStatus* TFxCustomFaxPrinter::FindPrinterStatus(TFxComponentOwner* Owner)
{
    if (Owner)
        for (TFxOwnedComponent* c : Owner->Components())
            if (auto* s = dynamic_cast<TFxAbstractFaxPrinterStatus*>(c))
                return s;
    return nullptr;
}

TFxFaxPrinterLog* TFxCustomFaxPrinter::FindPrinterLog(TFxComponentOwner* Owner)
{
    if (Owner)
        for (TFxOwnedComponent* c : Owner->Components())
            if (auto* l = dynamic_cast<TFxFaxPrinterLog*>(c))
                return l;
    return nullptr;
}

void TFxCustomFaxPrinter::SetFileName(const std::string& v)
{
    if (v == fileName_)
        return;
    fileName_ = v;
    dialog_.Options = poPageNums;
    dialog_.PrintRange = prAllPages;
    unpacker_.SetInFileName(fileName_);
    ReadFileHeaders();
    const uint16_t first = PrintPageCount > 0 ? 1 : 0;
    dialog_.FromPage = dialog_.MinPage = first;
    dialog_.ToPage = dialog_.MaxPage = PrintPageCount;
    PrintFirstPage = first;
    PrintLastPage = PrintPageCount;
}

void TFxCustomFaxPrinter::ReadFileHeaders()
{
    const int32_t count = unpacker_.FaxPageCount();
    // The count is limited to 16 bits rather than cut: 70000 becomes 65535, not 4464. A negative
    // count becomes 0, which PrintFaxFile takes as nothing to print.
    PrintPageCount = static_cast<uint16_t>(std::clamp<int32_t>(count, 0, 0xFFFF));
    // A file without pages is a fax file all the same (one whose reception
    // ended before its first page); it has no first page to ask about.
    PrintFirstPageFine = PrintPageCount > 0 && unpacker_.FirstPageFine();
    PrintFirstPageWide = PrintPageCount > 0 && unpacker_.FirstPageWide();
}

void TFxCustomFaxPrinter::ChoosePrintRange()
{
    if (dialog_.Execute()) {
        PrintFirstPage = static_cast<uint16_t>(std::clamp(dialog_.FromPage, 0, 0xFFFF));
        PrintLastPage = static_cast<uint16_t>(std::clamp(dialog_.ToPage, 0, 0xFFFF));
    }
}

std::string TFxCustomFaxPrinter::ExpandPrintMacros(const std::string& Text, int P) const
{
    std::string s = Text;
    size_t i = s.find('$');
    while (i != std::string::npos) {
        // A macro is the whole word from '$' to the next space, but only the letter after '$'
        // counts: on page 2, "$P" and "$Page" both give "2", and so does "$P/$N". An unknown
        // letter or a lone '$' is replaced by nothing.
        const size_t end = s.find(' ', i);
        const size_t wordEnd = end == std::string::npos ? s.size() : end;
        const char letter = wordEnd > i + 1 ? s[i + 1] : '\0';
        std::string with;
        switch (letter) {
        case 'D':
        case 'd': with = PrintDateText(); break;
        case 'F':
        case 'f': with = fileName_; break;
        case 'N':
        case 'n': with = std::to_string(PrintPageCount); break;
        case 'P':
        case 'p': with = std::to_string(P); break;
        case 'T':
        case 't': with = PrintTimeText(); break;
        default: break;
        }
        s.replace(i, wordEnd - i, with);
        // Whatever was put in is not searched again.
        i = s.find('$', i + with.size());
    }
    return s;
}

void TFxCustomFaxPrinter::ReportPrintLog(TFaxPLCode Code)
{
    if (OnFaxPrintLog)
        OnFaxPrintLog(this, Code);
    if (log_)
        log_->WritePrintLog(Code);
}

void TFxCustomFaxPrinter::FireStatus(TFaxPrintProgress v)
{
    if (OnFaxPrintStatus)
        OnFaxPrintStatus(this, v);
}

void TFxCustomFaxPrinter::SetPrintProgress(TFaxPrintProgress v)
{
    // Handlers and display hear only of changes, but messages run on every call. A cancel can
    // therefore come in during this call, and callers must ask the device again before they draw.
    if (v != PrintProgress) {
        PrintProgress = v;
        FireStatus(v);
        if (status_ && status_->Display() && status_->Display()->Visible()) {
            try {
                status_->UpdateDisplay(false, false);
            } catch (...) {
                // A display that cannot show a step does not stop the job.
            }
        }
    }
    LetMessagesRun();
}

void TFxCustomFaxPrinter::CloseDisplay()
{
    if (status_)
        status_->UpdateDisplay(false, true);
}

void TFxCustomFaxPrinter::SetMarginFont(const TFxFaxPrinterMargin& M)
{
    // With several pages on a sheet each has half the width, so the text gets half the size,
    // rounded down: 9 becomes 4.
    const int size = M.Font().Size();
    SystemFaxPrintDevice().SetFont(M.Font(), multiPage_ ? size / 2 : size);
}

void TFxCustomFaxPrinter::PrintHeaderLine(TFxFaxPrinterMargin& M, int P, TPrintRect& R)
{
    FaxPrintDevice& dev = SystemFaxPrintDevice();
    const std::string text = ExpandPrintMacros(M.Caption(), P);
    SetMarginFont(M);
    const int h = dev.TextHeight(text);
    M.LineHeight = static_cast<uint16_t>(std::clamp(h, 0, 0xFFFF));
    dev.TextRect(TPrintRect{R.Left, R.Top, R.Right, R.Top + h}, R.Left, R.Top, text);
    // Takes the line out of the page area so that the picture starts below it. With R.Top 0 and a
    // text height of 30, the rule is drawn at 32 and R.Top ends at 33.
    R.Top += h + 2;
    dev.DrawLine(R.Left, R.Top, R.Right, R.Top);
    R.Top += 1;
}

void TFxCustomFaxPrinter::PrintFooterLine(TFxFaxPrinterMargin& M, int P, TPrintRect& R)
{
    FaxPrintDevice& dev = SystemFaxPrintDevice();
    const std::string text = ExpandPrintMacros(M.Caption(), P);
    SetMarginFont(M);
    const int h = dev.TextHeight(text);
    M.LineHeight = static_cast<uint16_t>(std::clamp(h, 0, 0xFFFF));
    dev.TextRect(TPrintRect{R.Left, R.Bottom - h, R.Right, R.Bottom}, R.Left, R.Bottom - h, text);
    // The mirror of the header: with R.Bottom 1000 and a text height of 30, the text fills 970 to
    // 1000, the rule lies at 968 and R.Bottom ends at 967.
    R.Bottom -= h + 2;
    dev.DrawLine(R.Left, R.Bottom, R.Right, R.Bottom);
    R.Bottom -= 1;
}

void TFxCustomFaxPrinter::FailJob(bool JobBegun)
{
    // The job is given up so that the printer is free for the next one, and
    // the display closed so that it does not wait for a job that has gone.
    FaxPrintDevice& dev = SystemFaxPrintDevice();
    // When JobBegun is false, the device may be busy with a document that is not this job's, which
    // is why the job was refused; that document must not be aborted.
    if (JobBegun && dev.Printing())
        dev.Abort();
    PrintCurrentPage = 0;
    PrintProgress = ppIdle;
    try {
        CloseDisplay();
        FireStatus(ppIdle);
        ReportPrintLog(plFailed);
    } catch (...) {
        // The failure that ended the job is the one to report.
    }
}

void TFxCustomFaxPrinter::LeaveCancelledJob()
{
    // The steps that ran on after the cancel (progress of a page that is no
    // longer printed) must not leave the printer looking busy.
    PrintCurrentPage = 0;
    PrintProgress = ppIdle;
}

void TFxCustomFaxPrinter::CancelPrinting()
{
    PrintProgress = ppIdle;
    FaxPrintDevice& dev = SystemFaxPrintDevice();
    // Runs inside one of PrintFaxFile's message calls. The job relies on Printing() being false
    // after Abort: that is how it finds out and leaves once control returns to it. With nothing
    // printing, only the progress is reset.
    if (dev.Printing()) {
        unpacker_.SetOptions(unpacker_.Options() | uoAbort);
        dev.Abort();
        PrintCurrentPage = 0;
        try {
            ReportPrintLog(plAborted);
        } catch (...) {
            // A log that cannot be written must not keep the window up.
            CloseDisplay();
            throw;
        }
        CloseDisplay();
    }
    LetMessagesRun();
}

void TFxCustomFaxPrinter::PrintFaxFile()
{
    // The file may have changed since its name was set (a name used again for
    // another fax): its headers are read afresh for every job.
    if (!fileName_.empty())
        ReadFileHeaders();
    // No handler, log or display hears of a job without pages. The headers are read before the try
    // block, so an exception from them reaches the caller without a log entry either.
    if (PrintPageCount == 0) {
        PrintCurrentPage = 0;
        return;
    }

    FaxPrintDevice& dev = SystemFaxPrintDevice();
    bool begun = false;
    try {
        PrintProgress = ppIdle;
        if (status_)
            status_->UpdateDisplay(true, false);
        FireStatus(ppIdle);
        ReportPrintLog(plStarted);

        // Tested after the start was reported, so a refused job shows in the log as started and
        // then failed.
        if (dev.Printing())
            throw EPrinter(kPrinterBusy);
        if (!dev.BeginDoc())
            throw EPrinter(kPrinterRefused);
        begun = true;

        // The range comes from SetFileName, ChoosePrintRange or the caller; reading the headers
        // again does not change it. The copies keep it fixed while handlers run.
        const int first = PrintFirstPage;
        const int last = PrintLastPage;
        // An int counter can pass 65535; a 16-bit one would wrap to 0 and never end when the last
        // page is 65535.
        for (int P = first; P <= last; ++P) {
            if (!dev.Printing())
                return LeaveCancelledJob();
            const int n = P - first;
            PrintCurrentPage = static_cast<uint16_t>(P);
            LetMessagesRun();

            // The first page needs no new sheet. n counts the pages of the job, not of the file:
            // with MultiPage in portrait, pages 5 to 8 are n 0 to 3 and share a sheet, and page 9
            // starts the next.
            if (n > 0 && dev.Printing()) {
                const bool portrait = dev.Orientation() == poPortrait;
                if (!multiPage_ || (portrait ? n % 4 == 0 : n % 2 == 0))
                    dev.NewPage();
            }
            LetMessagesRun();
            if (!dev.Printing())
                return LeaveCancelledJob();

            if (OnNextPage)
                OnNextPage(this, static_cast<uint16_t>(P), PrintPageCount);

            SetPrintProgress(ppUnpacking);
            MonoBitmap bitmap = unpacker_.PageToBitmap(P);
            LetMessagesRun();
            if (!dev.Printing())
                return LeaveCancelledJob();
            SetPrintProgress(ppUnpacked);

            TPrintRect R{0, 0, dev.PageWidth(), dev.PageHeight()};
            if (multiPage_) {
                const bool portrait = dev.Orientation() == poPortrait;
                R.Right /= 2;
                if (portrait)
                    R.Bottom /= 2;
                // Places run left to right, then down. On a portrait sheet of 1000 by 1400, n 3
                // gives Left 500, Top 700, Right 1000 and Bottom 1400, and 502, 702, 998 and 1398
                // after the gap of 2 on each side. Landscape halves only the width, so n 2 is on
                // the left again, on a new sheet.
                const int quarter = n % 4;
                if (quarter == 1 || quarter == 3) {
                    R.Left = R.Right;
                    R.Right *= 2;
                }
                if ((quarter == 2 || quarter == 3) && portrait) {
                    R.Top = R.Bottom;
                    R.Bottom *= 2;
                }
                R.Left += 2;
                R.Top += 2;
                R.Right -= 2;
                R.Bottom -= 2;
            }

            LetMessagesRun();
            if (dev.Printing() && header_.Enabled())
                PrintHeaderLine(header_, P, R);
            LetMessagesRun();
            if (dev.Printing() && footer_.Enabled())
                PrintFooterLine(footer_, P, R);

            // A page without lines has an empty bitmap: nothing to size or draw.
            int W = 0;
            int H = 0;
            const int bw = bitmap.Width();
            const int bh = bitmap.Height();
            if (bw > 0 && bh > 0) {
                if (printScale_ == psFitToPage) {
                    // Full height is tried first; if the picture would then fill or exceed the
                    // width, the width decides instead. A bitmap of 1728 by 2200 in an area of
                    // 1000 by 1400 would be 1100 wide at full height, so it becomes 1000 wide and
                    // 1273 high.
                    W = MulDiv(bw, R.Height(), bh);
                    if (W < R.Width()) {
                        H = R.Height();
                    } else {
                        W = R.Width();
                        H = MulDiv(bh, R.Width(), bw);
                    }
                } else {
                    W = bw;
                    H = std::min(bh, R.Height());
                }
            }

            SetPrintProgress(ppDrawing);
            if (dev.Printing() && W > 0 && H > 0)
                dev.StretchBitmap(R.Left, R.Top, W, H, bitmap);
            SetPrintProgress(ppDrawn);
        }

        LetMessagesRun();
        if (dev.Printing() && !dev.EndDoc())
            throw EPrinter(kPrinterFailed);
    } catch (...) {
        FailJob(begun);
        throw;
    }

    try {
        // Kept out of the block above because printing is over by now: a log that cannot be
        // written must not run FailJob and report a failed job. EndJob runs either way.
        ReportPrintLog(plFinished);
    } catch (...) {
        EndJob();
        throw;
    }
    EndJob();
}

void TFxCustomFaxPrinter::EndJob()
{
    PrintProgress = ppIdle;
    if (status_)
        status_->UpdateDisplay(false, true);
    FireStatus(ppIdle);
    PrintCurrentPage = 0;
}

TFxFaxPrinter::TFxFaxPrinter(TFxComponentOwner* Owner) : TFxCustomFaxPrinter(Owner) {}
