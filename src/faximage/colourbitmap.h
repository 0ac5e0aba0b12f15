#pragma once

// Loading of colour pictures for dithering.  The engines carry no image
// decoders of their own for colour: the program installs a loader (Qt's, in
// faximage/qt) at start-up; without one a colour BMP cannot be converted.

#include <cstdint>
#include <string>
#include <vector>

struct ColourBitmap {
    int Width = 0;
    int Height = 0;
    bool Monochrome = false;      // the file holds one bit per pixel: no dithering needed
    std::vector<uint32_t> Pixels; // 0xRRGGBB, rows top-down (empty when Monochrome)
};

// Loads the picture in path; false when it cannot be loaded, or when it is
// wider than maxWidth or taller than maxHeight pixels (told from the file's
// header where it can be, before any pixel is decoded).
using ColourBitmapLoader = bool (*)(const std::string& path, int maxWidth, int maxHeight, ColourBitmap& out);

// Installs the loader; null removes it.
void SetColourBitmapLoader(ColourBitmapLoader loader);
ColourBitmapLoader GetColourBitmapLoader();
