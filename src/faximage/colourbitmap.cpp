/*
 * Holds one program-wide loader pointer, null until set; each set replaces the last.
 */
#include "faximage/colourbitmap.h"

namespace {
ColourBitmapLoader g_loader = nullptr;
}

void SetColourBitmapLoader(ColourBitmapLoader loader)
{
    g_loader = loader;
}
ColourBitmapLoader GetColourBitmapLoader()
{
    return g_loader;
}
