#pragma once

// The system printer as the fax printer sees it: one print device for the
// whole program, shared by every fax printer (its job title, its current
// printer and its orientation are the same for all of them), and the print
// dialog that chooses a page range on it.
//
// No Qt here: the program installs the device over Qt's printer
// (qtfaxprinting.h); tests install a recording one.  Until one is installed
// the device is a stand-in that keeps the title and refuses to print.

#include <cstdint>
#include <functional>
#include <string>

#include "faximage/monobitmap.h"

enum TPrinterOrientation { poPortrait, poLandscape };

// Font styles, as a set.
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

// A font as the header and footer lines keep it.  Height < 0 is the
// character height in pixels of a 96-dpi screen; a printer draws the same
// point size at its own resolution.
struct TFxFont {
    std::string Name = "Arial";
    int Height = -11;
    uint32_t Color = 0; // 0x00BBGGRR; 0 is black
    TFontStyles Style = 0;

    // The point size that Height stands for (rounded; 8 for -11).
    int Size() const;
    bool operator==(const TFxFont&) const = default;
};

// A rectangle in printer pixels; Right and Bottom lie just outside it.
struct TPrintRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TPrintRect&) const = default;
};

class FaxPrintDevice {
public:
    virtual ~FaxPrintDevice() = default;

    // The job title of the next print job.
    virtual std::string Title() const = 0;
    virtual void SetTitle(const std::string& Title) = 0;

    // Starts a job on the first sheet; false when no job can be started
    // (no printer, or a job is running already).
    virtual bool BeginDoc() = 0;
    // Ends the job and hands it to the printer; false when that fails (the
    // job is gone then).
    virtual bool EndDoc() = 0;
    // Drops the running job: nothing of it reaches the printer.
    virtual void Abort() = 0;
    // A job is running (begun and neither ended nor aborted).
    virtual bool Printing() const = 0;
    virtual void NewPage() = 0;

    virtual TPrinterOrientation Orientation() const = 0;
    // The printable area of a sheet in printer pixels.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;

    // Text is single-byte (Windows-1252).
    virtual void SetFont(const TFxFont& Font, int PointSize) = 0;
    virtual int TextHeight(const std::string& Text) = 0;
    // Draws Text with its top left at (X, Y), clipped to Clip.
    virtual void TextRect(const TPrintRect& Clip, int X, int Y, const std::string& Text) = 0;
    virtual void DrawLine(int X1, int Y1, int X2, int Y2) = 0;
    // Draws all of Bitmap (a 0 bit is black, a 1 bit white) stretched onto
    // the W x H block at (X, Y), pixels copied as they are.
    virtual void StretchBitmap(int X, int Y, int W, int H, const MonoBitmap& Bitmap) = 0;
};

// The device in use (never null).
FaxPrintDevice& SystemFaxPrintDevice();
// Installs a device (null: back to the stand-in) and returns the one it
// replaces.  The caller keeps ownership.
FaxPrintDevice* SetSystemFaxPrintDevice(FaxPrintDevice* Device);

// ---- the print dialog -------------------------------------------------------

enum TPrintRange { prAllPages, prSelection, prPageNums };

// A set of print dialog options.
using TPrintDialogOptions = uint16_t;
constexpr TPrintDialogOptions poPrintToFile = 1;
constexpr TPrintDialogOptions poPageNums = 2;
constexpr TPrintDialogOptions poSelection = 4;

struct TPrintDialogData {
    TPrintDialogOptions Options = 0;
    TPrintRange PrintRange = prAllPages;
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 0;
    int MaxPage = 0;
};

// Shows the dialog preset from Data on the system printer; true, with Data
// holding the user's choice, when the user confirms.
using PrintDialogRunner = std::function<bool(TPrintDialogData& Data)>;
// Installs the runner (empty: every dialog is cancelled at once) and returns
// the one it replaces.
PrintDialogRunner SetPrintDialogRunner(PrintDialogRunner Runner);

class TPrintDialog : public TPrintDialogData {
public:
    // Runs the installed dialog; false when the user cancels.
    bool Execute();
};
