#pragma once

// The converter and unpacker components: the two fax image engines wrapped
// as components with properties and events.  TFxFaxConverter turns one
// document file into a fax image file; TFxFaxUnpacker answers page counts,
// first-page flags and page bitmaps of a fax image file.  Both rebuild their
// engine from their properties before each use and raise the exception of
// any failing engine code (RaiseOnErrorCode), except while being loaded.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "faximage/converter.h"
#include "platform/base/fxerrors.h"
#include "faximage/monobitmap.h"
#include "faximage/unpacker.h"

enum TFaxInputDocumentType { idNone, idText, idTiff, idPcx, idDcx, idBmp, idBitmap, idUser };

// A set of TFaxCvtOptions, held as the converter engine's option bits
// (coDoubleWidth 1, coHalfHeight 2, coCenterImage 4, coYield 8, coYieldOften 16).
using TFaxCvtOptionsSet = uint16_t;
enum TFaxResolution { frNormal, frHigh };
enum TFaxWidth { fwNormal, fwWide };
enum TFaxFont { ffStandard, ffSmall };

// A set of TUnpackerOptions.
using TUnpackerOptionsSet = uint16_t;
constexpr TUnpackerOptionsSet uoYield = 1;
constexpr TUnpackerOptionsSet uoAbort = 2;

enum TAutoScaleMode { asNone, asDoubleHeight, asHalfWidth };

// ---- converter --------------------------------------------------------------

class TFxCustomFaxConverter;

using TFaxStatusEvent =
    std::function<void(TFxCustomFaxConverter* F, bool Starting, bool Ending, int32_t PagesConverted,
                       int32_t LinesConverted, int32_t BytesConverted, int32_t BytesToConvert, bool& Abort)>;
using TFaxOutputLineEvent =
    std::function<void(TFxCustomFaxConverter* F, const uint8_t* Data, int32_t Len, bool EndOfPage, bool MorePages)>;
using TFaxOpenFileEvent = std::function<void(TFxCustomFaxConverter* F, const std::string& FName)>;
using TFaxCloseFileEvent = std::function<void(TFxCustomFaxConverter* F)>;
using TFaxReadLineEvent =
    std::function<void(TFxCustomFaxConverter* F, uint8_t* Data, int32_t& Len, bool& EndOfPage, bool& MorePages)>;

class TFxCustomFaxConverter : public TFxComponent {
public:
    TFxCustomFaxConverter();
    ~TFxCustomFaxConverter() override;
    TFxCustomFaxConverter(const TFxCustomFaxConverter&) = delete;
    TFxCustomFaxConverter& operator=(const TFxCustomFaxConverter&) = delete;

    // Converts DocumentFile into OutFileName.  idNone and idBitmap are refused
    // (EBadArgument) before anything else happens, and so is a call from a
    // handler of the conversion that is running.
    void RunFileConversion();

    TFaxInputDocumentType InputDocumentType() const { return inputDocumentType_; }
    void SetInputDocumentType(TFaxInputDocumentType v) { inputDocumentType_ = v; }
    TFaxCvtOptionsSet Options() const { return options_; }
    // coYieldOften without coYield is stored with coYield added.
    void SetOptions(TFaxCvtOptionsSet v);
    TFaxResolution Resolution() const { return resolution_; }
    void SetResolution(TFaxResolution v) { resolution_ = v; }
    TFaxWidth Width() const { return width_; }
    void SetWidth(TFaxWidth v) { width_ = v; }
    uint32_t TopMargin() const { return topMargin_; }
    void SetTopMargin(uint32_t v) { topMargin_ = v; }
    uint32_t LeftMargin() const { return leftMargin_; }
    void SetLeftMargin(uint32_t v) { leftMargin_ = v; }
    uint32_t LinesPerPage() const { return linesPerPage_; }
    void SetLinesPerPage(uint32_t v) { linesPerPage_ = v; }
    uint32_t TabStop() const { return tabStop_; }
    void SetTabStop(uint32_t v) { tabStop_ = v; }
    const std::string& FontFile() const { return fontFile_; }
    void SetFontFile(const std::string& v) { fontFile_ = v; }
    TFaxFont FontType() const { return fontType_; }
    void SetFontType(TFaxFont v) { fontType_ = v; }
    const std::string& DocumentFile() const { return documentFile_; }
    // A different, non-empty name also sets OutFileName to it with the
    // extension ".FXI" (not while the component is being loaded).
    void SetDocumentFile(const std::string& v);
    const std::string& OutFileName() const { return outFileName_; }
    void SetOutFileName(const std::string& v) { outFileName_ = v; }
    const std::string& DefUserExtension() const { return defUserExtension_; }
    void SetDefUserExtension(const std::string& v) { defUserExtension_ = v; }
    const std::string& ConverterStationId() const { return converterStationId_; }
    void SetConverterStationId(const std::string& v) { converterStationId_ = v; }

    TFaxStatusEvent OnStatus;
    TFaxOutputLineEvent OnOutputLine;
    TFaxOpenFileEvent OnOpenUserFile;
    TFaxCloseFileEvent OnCloseUserFile;
    TFaxReadLineEvent OnReadUserLine;

    // The engine of the last conversion (kept until the next one), or null.
    ConverterState* Engine() const { return engine_; }

    virtual void DoConvertStatus(bool Starting, bool Ending, int32_t PagesConverted, int32_t LinesConverted,
                                 int32_t BytesConverted, int32_t BytesToConvert, bool& Abort);
    virtual void DoConvertOutputLine(const uint8_t* Data, int32_t Len, bool EndOfPage, bool MorePages);
    virtual void DoOpenUserFile(const std::string& FName);
    virtual void DoCloseUserFile();
    // Without a handler every read ends the page, and no page follows.
    void DoReadUserLine(uint8_t* Data, int32_t& Len, bool& EndOfPage, bool& MorePages);

protected:
    // 0, or the code that RaiseOnErrorCode let pass while loading.
    int CreateConverterEngine();
    void FreeConverterEngine();

private:
    static bool ForwardConvertStatus(ConverterState* State, EngineStatusKind Kind, uint32_t BytesRead,
                                     uint32_t BytesTotal);
    static int UserOpenInput(ConverterState* State, const std::string& Name);
    static int UserReadLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
    static void UserCloseInput(ConverterState* State);

    TFaxInputDocumentType inputDocumentType_ = idNone;
    TFaxCvtOptionsSet options_ = coDefaultOptions;
    TFaxResolution resolution_ = frNormal;
    TFaxWidth width_ = fwNormal;
    uint32_t topMargin_ = 0;
    uint32_t leftMargin_ = 50;
    uint32_t linesPerPage_ = 60;
    uint32_t tabStop_ = 4;
    std::string fontFile_ = "FXFAX.FNT";
    TFaxFont fontType_ = ffStandard;
    std::string documentFile_;
    std::string outFileName_;
    std::string defUserExtension_;
    std::string converterStationId_;

    ConverterState* engine_ = nullptr;
    TFaxInputDocumentType engineType_ = idNone; // the kind engine_ was made for
    // An exception that an event handler raised inside the engine: the engine
    // is stopped through its own failure path (so that it closes and removes
    // its files) and the exception is raised again when it has returned.
    std::exception_ptr pending_;
    bool running_ = false;
};

class TFxFaxConverter : public TFxCustomFaxConverter {
public:
    using TFxCustomFaxConverter::TFxCustomFaxConverter;
};

// ---- unpacker ---------------------------------------------------------------

class TFxCustomFaxUnpacker;

using TUnpackOutputLineEvent = std::function<void(TFxCustomFaxUnpacker* Sender, bool Starting, bool Ending,
                                                  const uint8_t* Data, int32_t Len, int32_t PageNum)>;
using TUnpackStatusEvent = std::function<void(TFxCustomFaxUnpacker* Sender, const std::string& FName, int32_t PageNum,
                                              int32_t BytesUnpacked, int32_t BytesToUnpack)>;

class TFxCustomFaxUnpacker : public TFxComponent {
public:
    TFxCustomFaxUnpacker();
    ~TFxCustomFaxUnpacker() override;
    TFxCustomFaxUnpacker(const TFxCustomFaxUnpacker&) = delete;
    TFxCustomFaxUnpacker& operator=(const TFxCustomFaxUnpacker&) = delete;

    // The page count of InFileName.
    int32_t FaxPageCount();
    // Fine resolution and wide page flags of page 1.
    bool FirstPageFine();
    bool FirstPageWide();
    // Page Page (1-based) as a bitmap, inverted (a 0 bit is black) and scaled
    // when Scaling is on.  An empty bitmap for a page without lines.
    MonoBitmap PageToBitmap(int32_t Page);

    TUnpackerOptionsSet Options() const { return options_; }
    // Reaches a running decode at once: uoYield switches its yielding, uoAbort stops it.
    void SetOptions(TUnpackerOptionsSet v);
    bool WhitespaceCompression() const { return whitespaceCompression_; }
    void SetWhitespaceCompression(bool v) { whitespaceCompression_ = v; }
    uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
    void SetWhitespaceFrom(uint32_t v) { whitespaceFrom_ = v; }
    uint32_t WhitespaceTo() const { return whitespaceTo_; }
    void SetWhitespaceTo(uint32_t v) { whitespaceTo_ = v; }
    bool Scaling() const { return scaling_; }
    void SetScaling(bool v) { scaling_ = v; }
    // Writing 0 leaves a factor as it is.
    uint32_t HorizMult() const { return horizMult_; }
    void SetHorizMult(uint32_t v) { SetFactor(horizMult_, v); }
    uint32_t HorizDiv() const { return horizDiv_; }
    void SetHorizDiv(uint32_t v) { SetFactor(horizDiv_, v); }
    uint32_t VertMult() const { return vertMult_; }
    void SetVertMult(uint32_t v) { SetFactor(vertMult_, v); }
    uint32_t VertDiv() const { return vertDiv_; }
    void SetVertDiv(uint32_t v) { SetFactor(vertDiv_, v); }
    TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
    void SetAutoScaleMode(TAutoScaleMode v) { autoScaleMode_ = v; }
    const std::string& InFileName() const { return inFileName_; }
    // A different name (names are compared exactly) also sets OutFileName.
    void SetInFileName(const std::string& v);
    // InFileName without its extension.
    const std::string& OutFileName() const { return outFileName_; }
    void SetOutFileName(const std::string& v) { outFileName_ = v; }

    TUnpackOutputLineEvent OnOutputLine;
    TUnpackStatusEvent OnStatus;

    // The engine of the last call, or null.
    UnpackerState* Engine() const { return engine_; }

    virtual void DoUnpackOutputLine(bool Starting, bool Ending, const uint8_t* Data, int32_t Len, int32_t PageNum);
    virtual void DoUnpackStatus(const std::string& FName, int32_t PageNum, int32_t BytesUnpacked,
                                int32_t BytesToUnpack);

protected:
    // A fresh engine from the properties; null when RaiseOnErrorCode let a
    // failure pass while loading.
    UnpackerState* PrepareUnpackerEngine();

private:
    class Use;
    static void SetFactor(uint32_t& f, uint32_t v)
    {
        if (v != 0)
            f = v;
    }
    static int ForwardUnpackLine(UnpackerState* Engine, EngineStatusKind Kind, const uint8_t* Data, int32_t Page,
                                 int32_t Len);
    static void ForwardUnpackStatus(UnpackerState* Engine, const char* FileName, int32_t Page, int32_t BytesDone,
                                    int32_t BytesTotal);

    TUnpackerOptionsSet options_ = uoYield;
    bool whitespaceCompression_ = false;
    uint32_t whitespaceFrom_ = 0;
    uint32_t whitespaceTo_ = 0;
    bool scaling_ = false;
    uint32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
    TAutoScaleMode autoScaleMode_ = asDoubleHeight;
    std::string inFileName_;
    std::string inFileNameText_; // what the engine is handed: at most 511 characters
    std::string outFileName_;

    UnpackerState* engine_ = nullptr;
    int busy_ = 0; // calls running on engine_ (a handler may call in while a decode yields)
};

class TFxFaxUnpacker : public TFxCustomFaxUnpacker {
public:
    using TFxCustomFaxUnpacker::TFxCustomFaxUnpacker;
};
