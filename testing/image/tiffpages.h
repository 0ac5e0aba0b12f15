#pragma once

// Fax pages as a TIFF file for a far end to send (spandsp reads it): width
// 1728, fine resolution, one-dimensional Group 3, one strip a page.

#include <string>
#include <vector>

#include "testing/image/fxitiff.h" // Row

namespace testing_fx {

// Writes pages (each a list of 216-byte rows) as a multi-page TIFF; false
// when libtiff cannot make the file.
bool WriteFaxTiff(const std::string& path, const std::vector<std::vector<Row>>& pages);

} // namespace testing_fx
