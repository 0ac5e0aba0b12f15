#pragma once

// The fax printer: prints the pages of a fax image file on the system
// printer, each decoded into a page bitmap by its own unpacker, optionally
// headed and footed by a line of text built from macros, fitted to the
// printable area (or at its own size) and placed one page to a sheet or,
// with MultiPage, four (portrait) or two (landscape) to a sheet.
//
// Beside it: the header and footer line (TFxFaxPrinterMargin), the print log
// (TFxFaxPrinterLog, "FAXPRINT.LOG") and the abstract status display that
// the standard printer status window makes concrete.
//
// Everything runs on the user-interface thread; a job runs inside
// PrintFaxFile, which lets the message loop run between its steps so that
// CancelPrinting can stop it.

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/base/componentowner.h"
#include "faximage/faxprintdevice.h"
#include "faximage/fxfaxcvt.h"
#include "platform/base/controltypes.h" // TPosition

enum TFaxPrintScale { psNone, psFitToPage };

// What the job is doing with the current page.
using TFaxPrintProgress = uint8_t;
constexpr TFaxPrintProgress ppIdle = 0;      // no page in work (start and end of a job)
constexpr TFaxPrintProgress ppUnpacked = 1;  // page unpacked
constexpr TFaxPrintProgress ppDrawing = 2;   // drawing the page
constexpr TFaxPrintProgress ppDrawn = 3;     // page drawn
constexpr TFaxPrintProgress ppUnpacking = 4; // unpacking a page
// The standard status window's word for a progress value ("Idle" .. "Converting").
const char* PrintProgressText(TFaxPrintProgress Progress);

// Print log codes.
using TFaxPLCode = uint8_t;
constexpr TFaxPLCode plStarted = 0;
constexpr TFaxPLCode plFinished = 1;
constexpr TFaxPLCode plAborted = 2;
constexpr TFaxPLCode plFailed = 3;

// A print job that the printer would not take.
class EPrinter : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The clock of the date and time macros and of the print log (tests set
// their own); an empty one is the system clock.
void SetPrintClock(std::function<std::time_t()> Clock);
// The current date (short format) and time (long format) as the printer writes them.
std::string PrintDateText();
std::string PrintTimeText();

class TFxCustomFaxPrinter;

// ---- header and footer lines -------------------------------------------------

class TFxCustomFaxPrinterMargin {
public:
    TFxCustomFaxPrinterMargin() = default;
    virtual ~TFxCustomFaxPrinterMargin() = default;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& v) { caption_ = v; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { enabled_ = v; }
    const TFxFont& Font() const { return font_; }
    // Copies the given font into the line's own.
    void SetFont(const TFxFont& v) { font_ = v; }

    // The text height measured the last time the line was printed; 0 at first.
    uint16_t LineHeight = 0;

private:
    std::string caption_;
    bool enabled_ = false;
    TFxFont font_;
};

class TFxFaxPrinterMargin : public TFxCustomFaxPrinterMargin {};

// ---- print log ------------------------------------------------------------------

class TFxCustomFaxPrinterLog : public TFxOwnedComponent {
public:
    explicit TFxCustomFaxPrinterLog(TFxComponentOwner* Owner = nullptr);
    ~TFxCustomFaxPrinterLog() override;

    // A name without a folder lives in the program's data folder.
    const std::string& LogFileName() const { return logFileName_; }
    void SetLogFileName(const std::string& v) { logFileName_ = v; }
    // The printer that writes to this log, or null.
    TFxCustomFaxPrinter* LogPrinter() const { return logPrinter_; }
    void SetLogPrinter(TFxCustomFaxPrinter* p) { logPrinter_ = p; }

    // Appends the line of a log code for LogPrinter's file.  Nothing without a
    // LogFileName; EInOutError when the file can be neither opened nor made.
    void WritePrintLog(TFaxPLCode Code);

private:
    std::string logFileName_ = "FAXPRINT.LOG";
    TFxCustomFaxPrinter* logPrinter_ = nullptr;
};

class TFxFaxPrinterLog : public TFxCustomFaxPrinterLog {
public:
    explicit TFxFaxPrinterLog(TFxComponentOwner* Owner = nullptr);
};

// ---- status display ---------------------------------------------------------------

// What a status display knows of its window.
class IFaxPrinterStatusForm {
public:
    virtual ~IFaxPrinterStatusForm() = default;
    virtual TPosition Position() const = 0;
    virtual void SetPosition(TPosition v) = 0;
    virtual bool Ctl3D() const = 0;
    virtual void SetCtl3D(bool v) = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool v) = 0;
};

class TFxAbstractFaxPrinterStatus : public TFxOwnedComponent {
public:
    explicit TFxAbstractFaxPrinterStatus(TFxComponentOwner* Owner = nullptr);
    ~TFxAbstractFaxPrinterStatus() override;

    // Called by the printer: (true, false) when a job starts, (false, false)
    // at each progress change while the window is visible, (false, true)
    // when the job ends or is cancelled.
    virtual void UpdateDisplay(bool First, bool Last) = 0;

    TPosition Position() const { return position_; }
    void SetPosition(TPosition v);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    // The display window, or null.
    IFaxPrinterStatusForm* Display() const { return display_; }
    // The printer whose job the display shows, or null.
    TFxCustomFaxPrinter* StatusPrinter() const { return statusPrinter_; }
    void SetStatusPrinter(TFxCustomFaxPrinter* p) { statusPrinter_ = p; }

protected:
    // Makes the window and hands it over with SetDisplay; DestroyDisplay
    // undoes it.  A concrete display calls OpenDisplay at the end of its
    // constructor and CloseDisplay in its destructor.
    virtual void CreateDisplay() = 0;
    virtual void DestroyDisplay() = 0;
    void SetDisplay(IFaxPrinterStatusForm* Form) { display_ = Form; }
    // CreateDisplay, then Position, Ctl3D and Visible taken from the window.
    void OpenDisplay();
    void CloseDisplay();

private:
    TPosition position_ = poScreenCenter;
    bool ctl3D_ = true;
    bool visible_ = false;
    IFaxPrinterStatusForm* display_ = nullptr;
    TFxCustomFaxPrinter* statusPrinter_ = nullptr;
};

// ---- printer ------------------------------------------------------------------------

class TFxCustomFaxPrinter;
using TFaxPrnNextPageEvent = std::function<void(TFxCustomFaxPrinter* Sender, uint16_t CP, uint16_t TP)>;
using TFaxPLEvent = std::function<void(TFxCustomFaxPrinter* Sender, TFaxPLCode FaxPLCode)>;
using TFaxPrintStatusEvent = std::function<void(TFxCustomFaxPrinter* Sender, TFaxPrintProgress StatusCode)>;

class TFxCustomFaxPrinter : public TFxOwnedComponent {
public:
    explicit TFxCustomFaxPrinter(TFxComponentOwner* Owner = nullptr);
    ~TFxCustomFaxPrinter() override;

    // The job title, held by the one system printer that all fax printers share.
    std::string Caption() const;
    void SetCaption(const std::string& v);
    TFxFaxPrinterMargin& FaxFooter() { return footer_; }
    TFxFaxPrinterMargin& FaxHeader() { return header_; }
    TFxFaxPrinterLog* FaxPrinterLog() const { return log_; }
    // Also makes the log's LogPrinter this printer.
    void SetFaxPrinterLog(TFxFaxPrinterLog* v);
    const std::string& FileName() const { return fileName_; }
    // A new name reads the file's page count and first-page flags and sets the
    // range to all pages; the unpacker's exception reaches the caller when the
    // file is missing or damaged.  The same name again does nothing.
    void SetFileName(const std::string& v);
    bool MultiPage() const { return multiPage_; }
    void SetMultiPage(bool v) { multiPage_ = v; }
    TFaxPrintScale PrintScale() const { return printScale_; }
    void SetPrintScale(TFaxPrintScale v) { printScale_ = v; }
    TFxAbstractFaxPrinterStatus* StatusDisplay() const { return status_; }
    // Also makes the display's StatusPrinter this printer.
    void SetStatusDisplay(TFxAbstractFaxPrinterStatus* v);

    TFaxPrnNextPageEvent OnNextPage;
    TFaxPLEvent OnFaxPrintLog;
    TFaxPrintStatusEvent OnFaxPrintStatus;

    uint16_t PrintPageCount = 0;
    uint16_t PrintCurrentPage = 0; // 0 when no job runs
    uint16_t PrintFirstPage = 0;
    uint16_t PrintLastPage = 0;
    bool PrintFirstPageFine = false;
    bool PrintFirstPageWide = false;
    TFaxPrintProgress PrintProgress = ppIdle;

    // Runs the print dialog; on OK the range becomes the dialog's pages.
    void ChoosePrintRange();
    // Prints PrintFirstPage .. PrintLastPage of FileName.  The file's headers
    // are read again first.  A page that fails to decode ends the job: it is
    // aborted, the status display closed, log code 3 reported and the
    // unpacker's exception raised.
    void PrintFaxFile();
    // Stops the running job (from a message handler during PrintFaxFile).
    void CancelPrinting();

    void Notification(TFxOwnedComponent* AComponent, TOperation Operation) override;
    static TFxAbstractFaxPrinterStatus* FindPrinterStatus(TFxComponentOwner* Owner);
    static TFxFaxPrinterLog* FindPrinterLog(TFxComponentOwner* Owner);

    // Text with its $-macros replaced for page P.
    std::string ExpandPrintMacros(const std::string& Text, int P) const;

    TPrintDialog& PrintDialog() { return dialog_; }
    TFxFaxUnpacker& Unpacker() { return unpacker_; }

private:
    void ReadFileHeaders();
    void ReportPrintLog(TFaxPLCode Code);
    void SetPrintProgress(TFaxPrintProgress v);
    void FireStatus(TFaxPrintProgress v);
    void CloseDisplay();
    void FailJob(bool JobBegun);
    void LeaveCancelledJob();
    void EndJob();
    void PrintHeaderLine(TFxFaxPrinterMargin& M, int P, TPrintRect& R);
    void PrintFooterLine(TFxFaxPrinterMargin& M, int P, TPrintRect& R);
    void SetMarginFont(const TFxFaxPrinterMargin& M);

    TFxFaxPrinterMargin footer_;
    TFxFaxPrinterMargin header_;
    TFxFaxPrinterLog* log_ = nullptr;
    std::string fileName_;
    bool multiPage_ = false;
    TFaxPrintScale printScale_ = psFitToPage;
    TFxAbstractFaxPrinterStatus* status_ = nullptr;
    TPrintDialog dialog_;
    TFxFaxUnpacker unpacker_;
};

class TFxFaxPrinter : public TFxCustomFaxPrinter {
public:
    explicit TFxFaxPrinter(TFxComponentOwner* Owner = nullptr);
};
