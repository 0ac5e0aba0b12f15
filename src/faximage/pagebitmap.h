#pragma once

// Page bitmaps: one page of a fax image file as a monochrome bitmap, cropped
// on the right to the widest part that holds black and, when the engine's
// scale is not 1:1, stretched (shrunk areas combined by AND).

#include <cstdint>
#include <string>

#include "faximage/monobitmap.h"
#include "faximage/unpacker.h"

struct PageBitmapResult {
    int32_t Width = 0;  // pixels
    int32_t Height = 0; // rows
    MonoBitmap Bitmap;  // empty for a page whose lines never reached the builder
};

// Decodes page Page of FileName into a bitmap.  With Invert a fax black pixel
// is a 0 bit (how the viewer and the printer draw pages).  Result is written
// only when the answer is 0.  Whatever the outcome, the engine's own line
// callback is back in place and its invert field is off afterwards, and the
// engine's page header describes Page.
int DecodePageToBitmap(UnpackerState* Engine, const std::string& FileName, int32_t Page, bool Invert,
                       PageBitmapResult& Result);

// The builder, the engine's line callback while DecodePageToBitmap runs:
// Kind 1 starts a page, Kind 0 adds a line, Kind 2 ends the page and makes
// the bitmap in the engine's result fields.
int PageBitmapBuilderLine(UnpackerState* Engine, EngineStatusKind Kind, const uint8_t* Data, int32_t Page, int32_t Len);
