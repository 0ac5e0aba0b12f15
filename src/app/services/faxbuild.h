#pragma once

// Turning a fax record's two documents (cover sheet and body) into the one
// fax image file that is sent or viewed: every page is painted into a
// monochrome bitmap at fax resolution, saved as a one-bit BMP, converted into
// a one-page fax file, and the page files are joined into the first of them.
// All files live in the data folder:
//   "_TMP.BMP"          the page being converted
//   "MRV_<n>.FXI"       the first page, later the joined fax (n = 1..1000, the
//                       first free one; "MRV1.FXI" when all are taken)
//   "MRVAX<k>.FXI"      page k (2, 3, ...) until it is joined

#include "faximage/fxfaxcvt.h"
#include "platform/richtext/richdocument.h"

#include <functional>
#include <string>
#include <vector>

class QString;

// The page bitmap: fine resolution, 1664 x 2156 pixels, painted with a
// 49-pixel border.
inline constexpr int kFaxPageBitmapWidth = 1664;
inline constexpr int kFaxPageBitmapHeight = 2156;
inline constexpr int kFaxPageBorder = 49;

// True when the document holds no visible text: empty, or at most 255
// characters of which none of the first 201 paragraphs holds more than blanks.
bool IsEditorBlank(const TRichDocument& editor);

// The data folder's first free "MRV_<n>.FXI" (n = 1..1000), else "MRV1.FXI".
std::string NewFaxFileName();

// Paints every page of editor, converts each with converter into a one-page
// fax file and appends the files' names to pages.  The temporary BMP is
// removed afterwards, also when a step fails (the failure passes on).
void RenderDocumentPages(const TRichDocument& editor, TFxFaxConverter& converter, std::vector<std::string>& pages);

// Appends the pages of files 2..n to file 1, removes files 2..n and gives file 1.
std::string MergeFaxFiles(const std::vector<std::string>& pages);

// Appends all pages of the fax file source to the fax file target.  Raises
// EInOutError "File not found" (2) when either is missing, before anything is
// opened; I/O and format failures raise their exceptions.
void AppendFaxFile(const std::string& target, const std::string& source);

// The main window's share of building: its two hidden documents, its
// converter and the window parts that the build disables and writes to.
class TFaxFileBuilder {
public:
    TFaxFileBuilder();

    TRichDocument WPCover;
    TRichDocument WPDoc;
    TFxFaxConverter FxFaxConverter1;
    // Pages of the file last built.
    int BuiltFaxPages = 0;

    // Fills WPCover and WPDoc from the current record (RTFCOVER, RTFDOC).
    std::function<void(TRichDocument& cover, TRichDocument& document)> LoadDocuments;
    // The status line and the button bar of the window.
    std::function<void(const QString& text)> SetStatus;
    std::function<void(bool enabled)> EnableButtonBar;

    // Builds the fax of the current record and gives its full name, or ""
    // (after telling the user) when both documents are blank.  The built file
    // belongs to the caller.  A failure passes on to the caller with the
    // window set back and no page file left behind.
    std::string CreateFaxFile();
};
