#pragma once
// Independent looks at what the program made: printed PDFs through poppler,
// fax pages through libtiff and the program's own decoder (what its viewer
// shows).

#include <string>
#include <vector>

#include "testing/image/fxitiff.h" // Row

namespace acceptance {

using TPage = std::vector<testing_fx::Row>;

// The pages of a PDF as poppler renders them: for each page the number of
// dark pixels between the printer's header and footer, at 50 dots an inch.
// Empty when poppler cannot read the file.
std::vector<int> PdfPageInk(const std::string& pdf, const std::string& scratch);

// Every page of a fax TIFF as libtiff decodes it.
std::vector<TPage> TiffPages(const std::string& tiff, std::string& error);

// Every page of a fax image file as the program's decoder hands it out.
std::vector<TPage> FxiPages(const std::string& fxi, std::string& error);

// Rows that hold ink.
int InkedRows(const TPage& page);

// Whether sent equals shown below the lines that the send put on top of the
// page (the header line, blank rows before it): the bottom rows of sent are
// shown's rows, one for one. "" when they match, else what differs.
std::string CompareBelowHeader(const TPage& sent, const TPage& shown, int& headerRows);

// Whether two pages are the same, row for row; "" when they are.
std::string ComparePages(const TPage& a, const TPage& b);

} // namespace acceptance
