#pragma once

// A page of a fax image file decoded into rows by the program's own
// unpacker, for tests that compare it with what was sent.

#include <string>
#include <vector>

#include "testing/image/fxitiff.h" // Row

namespace testing_fx {

struct TDecodedPage {
    int Result = 0;        // DecodeFxiPage's answer (0 = decoded)
    bool Fine = false;     // the page header's resolution
    int BadCodes = 0;      // lines with codes the decoder did not know
    std::vector<Row> Rows; // every line as the unpacker handed it out
};

// Decodes page (1-based) of the file at path.  rowBytes > 0 cuts or pads
// every row to that many bytes; doubleHeight asks the unpacker to hand out
// every line of a normal-resolution page twice.
TDecodedPage DecodeFxiRows(const std::string& path, int page, int rowBytes = 0, bool doubleHeight = false);

} // namespace testing_fx
