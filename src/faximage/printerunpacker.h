#pragma once

// Stand-in for the unpacker component while it is not yet in the tree: the
// few calls the fax printer makes of it, on the page bitmap builder, with
// the same meaning (a fresh engine for every call; uoAbort reaches the
// running decode and is not carried into the next one).

#include <cstdint>
#include <string>

#include "faximage/monobitmap.h"
#include "faximage/fxerrors.h"
#include "faximage/unpacker.h"

using TUnpackerOptionsSet = uint16_t;
constexpr TUnpackerOptionsSet uoYield = 1;
constexpr TUnpackerOptionsSet uoAbort = 2;

class TFxFaxUnpacker : public TFxComponent {
public:
    TFxFaxUnpacker() = default;
    TFxFaxUnpacker(const TFxFaxUnpacker&) = delete;
    TFxFaxUnpacker& operator=(const TFxFaxUnpacker&) = delete;
    ~TFxFaxUnpacker() override;

    int32_t FaxPageCount();
    bool FirstPageFine();
    bool FirstPageWide();
    MonoBitmap PageToBitmap(int32_t Page);

    TUnpackerOptionsSet Options() const { return options_; }
    void SetOptions(TUnpackerOptionsSet v);
    const std::string& InFileName() const { return inFileName_; }
    void SetInFileName(const std::string& v) { inFileName_ = v; }

private:
    UnpackerState* Prepare();
    uint16_t FirstPageFlags();

    TUnpackerOptionsSet options_ = uoYield;
    std::string inFileName_;
    UnpackerState* engine_ = nullptr;
};
