#pragma once

// The picture loader behind the BMP input's dithering, on QImage (Qt Gui; no
// display needed).  The program installs it once at start-up.
void InstallQtColourBitmapLoader();
