/*
 * Tests how editor documents become one fax file: blank detection, file naming, page rendering,
 * merging, appending and cleaning up after a failure. Most tests run in a fixture that points the
 * program's data folder at a temporary one, feeds texts to the builder through its callbacks and
 * records the status texts, button bar states and cursor changes. Built pages are decoded twice,
 * by the program's own decoder and by libtiff, and then reduced to the extent of their dark
 * pixels, from which the tests judge text position and page order.
 */
#include "app/services/faxbuild.h"

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/unpacker.h"
#include "testing/ui/fakeui.h"
#include "testing/image/fxitiff.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"
#include "testing/image/decoderows.h"

#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Row = std::vector<uint8_t>;

// Where the page bitmap lands on the fax line: behind the converter's left
// margin, and from the first line on (no top margin).
constexpr int kLeftMargin = 50;

// A document of paragraphs; an entry "\f" starts a new page.
void Fill(TRichDocument& doc, const std::vector<QString>& paragraphs)
{
    doc.Clear();
    QTextCursor cursor(doc.Document());
    // Tells whether the cursor already stands in a block that is still to be filled. The first
    // text goes straight into it; later ones need insertBlock() first, or they would run together
    // in one paragraph.
    bool first = true;
    for (const QString& p : paragraphs) {
        if (p == QStringLiteral("\f")) {
            TRichDocument::InsertPageBreak(cursor, cursor.charFormat());
            // The text after a break goes in where InsertPageBreak left the cursor, without
            // another block, which would push it one line further down.
            first = true;
            continue;
        }
        if (!first)
            cursor.insertBlock();
        cursor.insertText(p);
        first = false;
    }
}

std::vector<Row> DecodeOurs(const std::string& path, int page)
{
    // The last argument is the row length in bytes, at eight pixels to a byte.
    const testing_fx::TDecodedPage d = testing_fx::DecodeFxiRows(path, page, kNormalWidth / 8);
    EXPECT_EQ(d.Result, 0);
    EXPECT_EQ(d.BadCodes, 0);
    return d.Rows;
}

// The caller supplies the row count, here the number of rows the program's own decoder found, so
// both results can be compared as a whole.
std::vector<Row> DecodeLibtiff(const std::string& path, unsigned page, size_t rows)
{
    std::vector<uint8_t> stream;
    int width = 0;
    bool fine = false;
    EXPECT_TRUE(testing_fx::ReadFxiPageStream(path, page, stream, &width, &fine));
    EXPECT_EQ(width, kNormalWidth);
    EXPECT_TRUE(fine);
    std::vector<Row> out;
    std::string error;
    EXPECT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, width, int(rows), out, &error)) << error;
    return out;
}

bool Black(const Row& row, int x)
{
    // The leftmost pixel sits in the highest bit of its byte. For x = 10 this reads byte 1 and
    // shifts by 5, and a set bit means black.
    return (row[size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// Dark pixels of a page, leaving out the single corner pixel every saved page has.
struct Ink {
    int count = 0;
    // The starting values lie outside the page so that the first dark pixel replaces them: left
    // begins huge for min(), right at -1 for max(). On a page without ink they stay as they are,
    // so check count before using the edges.
    int top = -1, bottom = -1, left = 1 << 30, right = -1;
};
Ink InkOf(const std::vector<Row>& rows)
{
    Ink ink;
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; x < kNormalWidth; ++x) {
            if (!Black(rows[size_t(y)], x))
                continue;
            // The corner pixel is at the bitmap's last row and column, moved right by the margin.
            // Counting it would put bottom and right at the far corner on every page and hide
            // where the text lies.
            if (y == kFaxPageBitmapHeight - 1 && x == kLeftMargin + kFaxPageBitmapWidth - 1)
                continue;
            ++ink.count;
            // Rows are visited from the top down, so the first hit fixes top, while bottom simply
            // follows the latest hit.
            if (ink.top < 0)
                ink.top = y;
            ink.bottom = y;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    return ink;
}

// Gives each test its own empty data folder, a fake UI and a builder whose callbacks lead back to
// the fixture's members.
class FaxBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = folder_.Path();
        // Has to be in place before a test asks for a file name, since Path() expects new files
        // directly in this folder.
        dataHome_ = std::make_unique<testing_fx::TScopedDataHome>(home_);
        // The texts are read when the builder calls this, not now, so a test can set coverText and
        // docText after SetUp has run. Capturing this is fine because the builder is a member and
        // doesn't outlive the fixture.
        builder.LoadDocuments = [this](TRichDocument& cover, TRichDocument& doc) {
            Fill(cover, coverText);
            Fill(doc, docText);
        };
        builder.SetStatus = [this](const QString& text) { statusTexts << text; };
        builder.EnableButtonBar = [this](bool on) { barStates.push_back(on); };
    }
    // The data home is given back here, while the temporary folder still exists; folder_ is
    // destroyed later with the fixture.
    void TearDown() override { dataHome_.reset(); }
    std::set<std::string> Files() const
    {
        // A set makes the comparison independent of the order in which the directory lists its
        // entries. Subfolders are listed too, which the failed-build test relies on.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(home_))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string Path(const std::string& name) const { return home_ + "/" + name; }
    // Checks the joined file's pages with both decoders and gives each page's ink.
    std::vector<Ink> CheckPages(const std::string& path, unsigned expectedPages)
    {
        FxiPageReader reader;
        // Plain EXPECT checks are used because googletest's ASSERT macros need a function that
        // returns void, and this one returns the ink list.
        EXPECT_EQ(reader.Open(path), 0);
        EXPECT_EQ(reader.Header().PageCount, expectedPages);
        std::vector<Ink> inks;
        // Page numbers start at 1, so the ink of page p ends up at index p - 1.
        for (unsigned p = 1; p <= expectedPages; ++p) {
            FxiPageHeader page;
            EXPECT_EQ(reader.SeekPage(p, &page), 0) << p;
            EXPECT_TRUE(page.Fine()) << p;
            EXPECT_FALSE(page.Wide()) << p;
            const std::vector<Row> ours = DecodeOurs(path, int(p));
            EXPECT_EQ(ours.size(), size_t(kFaxPageBitmapHeight)) << p;
            const std::vector<Row> theirs = DecodeLibtiff(path, p, ours.size());
            EXPECT_TRUE(ours == theirs) << "page " << p << ": the decoders differ";
            // The corner pixel is there on every page.
            if (!ours.empty()) {
                EXPECT_TRUE(Black(ours.back(), kLeftMargin + kFaxPageBitmapWidth - 1)) << p;
            }
            inks.push_back(InkOf(ours));
        }
        return inks;
    }

    TFakeUi ui;
    TFaxFileBuilder builder;
    std::vector<QString> coverText, docText;
    QStringList statusTexts;
    std::vector<bool> barStates;
    testing_fx::TTempDir folder_{"faxbuild"};
    std::unique_ptr<testing_fx::TScopedDataHome> dataHome_;
    std::string home_;
};

} // namespace

TEST(BlankTest, VisibleTextDecides)
{
    // Builds the given number of empty paragraphs followed by one with text, so the text has index
    // empty: paragraphs(200, "x") puts it at index 200, the last position that still counts.
    auto paragraphs = [](int empty, const QString& last) {
        std::vector<QString> p(static_cast<size_t>(empty));
        p.push_back(last);
        return p;
    };
    struct {
        const char* what;
        std::vector<QString> text;
        bool blank;
    } cases[] = {
        {"empty", {}, true},
        {"blanks and empty paragraphs", {"   ", "", " ", ""}, true},
        {"a word", {"  Dear Sir"}, false},
        {"a tab is no blank", {"\t"}, false},
        {"more than 255 blanks", {QString(256, ' ')}, false},
        {"255 blanks", {QString(255, ' ')}, true},
        {"text in paragraph 201 (index 200)", paragraphs(200, "x"), false},
        {"text only after the 201st paragraph", paragraphs(201, "x"), true},
    };
    // A new document for each case keeps one case's text and formatting out of the next.
    for (const auto& c : cases) {
        TRichDocument doc;
        Fill(doc, c.text);
        EXPECT_EQ(IsEditorBlank(doc), c.blank) << c.what;
    }
}

TEST_F(FaxBuildTest, NewNamesTakeTheFirstFreeNumber)
{
    EXPECT_EQ(NewFaxFileName(), Path("MRV_1.FXI"));
    std::ofstream(Path("MRV_1.FXI")) << "x";
    std::ofstream(Path("MRV_3.FXI")) << "x";
    // Number 2 is the gap between the two existing files, so the lowest free number wins over one
    // past the highest.
    EXPECT_EQ(NewFaxFileName(), Path("MRV_2.FXI"));
    // Names are never changed in case: a lower-case file is another file.
    std::ofstream(Path("mrv_2.fxi")) << "x";
    EXPECT_EQ(NewFaxFileName(), Path("MRV_2.FXI"));
    // With numbers 1 to 1000 all taken, the name changes form: the underscore goes and counting
    // starts again at 1.
    for (int n = 1; n <= 1000; ++n)
        std::ofstream(Path("MRV_" + std::to_string(n) + ".FXI")) << "x";
    EXPECT_EQ(NewFaxFileName(), Path("MRV1.FXI"));
}

TEST_F(FaxBuildTest, ABlankCoverAndAThreePageDocument)
{
    // Each page's text one line lower than the page before's, to see the order.
    docText = {"Page one", "\f", "", "Page two", "\f", "", "", "Page three"};
    // The cover text is left empty, so the result has the document's three pages and no page for
    // the cover.
    const std::string built = builder.CreateFaxFile();
    EXPECT_EQ(built, Path("MRV_1.FXI"));
    EXPECT_EQ(builder.BuiltFaxPages, 3);
    // The files of pages two and three must be gone once they are merged into the first.
    EXPECT_EQ(Files(), std::set<std::string>{"MRV_1.FXI"});
    EXPECT_EQ(statusTexts,
              (QStringList{"Creating fax file", "Creating fax file....", "Creating fax file........", ""}));
    // The button bar goes off once and comes back once; the busy cursor in the next check is the
    // mirror image, on and then off.
    EXPECT_EQ(barStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui.CursorChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(ui.Messages.empty());

    const std::vector<Ink> inks = CheckPages(built, 3);
    ASSERT_EQ(inks.size(), 3u);
    for (size_t i = 0; i < inks.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Text starts at the painted area's corner (49, 49) of the bitmap,
        // which lies behind the 50-pixel margin of the fax line.
        ASSERT_GT(inks[i].count, 200);
        EXPECT_GE(inks[i].left, kLeftMargin + kFaxPageBorder);
        EXPECT_LT(inks[i].left, kLeftMargin + kFaxPageBorder + 20);
        EXPECT_LT(inks[i].right, kLeftMargin + 600);
        EXPECT_GE(inks[i].top, kFaxPageBorder);
        EXPECT_LT(inks[i].bottom - inks[i].top, 60);
        // Allows 60 rows for each of three text lines below the border, so the last page's text
        // must end above row 229.
        EXPECT_LT(inks[i].bottom, 49 + 3 * 60);
    }
    EXPECT_LT(inks[0].top, 49 + 20);
    // The gaps of more than 20 rows prove that the pages were merged in order, as each page's text
    // starts one line lower than the one before.
    EXPECT_LT(inks[0].top + 20, inks[1].top);
    EXPECT_LT(inks[1].top + 20, inks[2].top);
}

TEST_F(FaxBuildTest, CoverPagesComeFirstAndTheNamesCountAcrossBothDocuments)
{
    TRichDocument cover, doc;
    Fill(cover, {"", "", "", "", "COVER SHEET"});
    Fill(doc, {"Body one", "\f", "Body two"});
    std::vector<std::string> pages;
    // Both calls add to the same list, and the numbering runs on across them: the cover takes 1,
    // the two body pages 2 and 3. The first page already bears the name of the finished file,
    // while the others have the "MRVAX" form.
    RenderDocumentPages(cover, builder.FxFaxConverter1, pages);
    RenderDocumentPages(doc, builder.FxFaxConverter1, pages);
    EXPECT_EQ(pages, (std::vector<std::string>{Path("MRV_1.FXI"), Path("MRVAX2.FXI"), Path("MRVAX3.FXI")}));
    EXPECT_EQ(Files(), (std::set<std::string>{"MRV_1.FXI", "MRVAX2.FXI", "MRVAX3.FXI"}));
    EXPECT_EQ(builder.FxFaxConverter1.Options(), coYield);
    EXPECT_EQ(builder.FxFaxConverter1.Resolution(), frHigh);

    // Merging returns the first page's name and removes the other page files, so the list in pages
    // no longer matches what is on disk.
    EXPECT_EQ(MergeFaxFiles(pages), Path("MRV_1.FXI"));
    EXPECT_EQ(Files(), std::set<std::string>{"MRV_1.FXI"});
    const std::vector<Ink> inks = CheckPages(Path("MRV_1.FXI"), 3);
    ASSERT_EQ(inks.size(), 3u);
    EXPECT_GT(inks[0].top, inks[1].top + 60); // the cover's text stands four lines down
    // The page break is an empty paragraph of its own at the top of the next page.
    EXPECT_GT(inks[2].top, inks[1].top);
    // Together with the check above, this places the second body page's text lower than the first
    // one's, but by less than 60 rows.
    EXPECT_LT(inks[2].top, inks[1].top + 60);
}

TEST_F(FaxBuildTest, ThroughTheBuilderACoverAndADocument)
{
    coverText = {"To: the office"};
    docText = {"Body one", "\f", "Body two"};
    const std::string built = builder.CreateFaxFile();
    EXPECT_EQ(built, Path("MRV_1.FXI"));
    // One cover page and two document pages.
    EXPECT_EQ(builder.BuiltFaxPages, 3);
    EXPECT_EQ(Files(), std::set<std::string>{"MRV_1.FXI"});
    EXPECT_EQ(CheckPages(built, 3).size(), 3u);
    // A second build while the first file is still in use gets the next name.
    EXPECT_EQ(builder.CreateFaxFile(), Path("MRV_2.FXI"));
}

TEST_F(FaxBuildTest, BothBlankTellsTheUserAndMakesNothing)
{
    coverText = {"  ", ""};
    docText = {"", "   ", ""};
    // An empty name tells the caller that there is no fax file; the user hears it from one message
    // box.
    EXPECT_EQ(builder.CreateFaxFile(), "");
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Fax has no contents or cover sheet");
    EXPECT_TRUE(Files().empty());
    // The status goes straight from the first text to the empty one, without the two longer
    // progress texts of a full build, and it is cleared even though nothing was made.
    EXPECT_EQ(statusTexts, (QStringList{"Creating fax file", ""}));
    EXPECT_EQ(barStates, (std::vector<bool>{false, true}));
    EXPECT_FALSE(ui.Busy());
}

TEST_F(FaxBuildTest, ManyBlanksMakeAWhitePageWithItsCornerPixel)
{
    // 300 blanks exceed the limit of 255, so the document doesn't count as blank and a page is
    // made, although nothing visible is painted on it.
    docText = {QString(300, ' ')};
    const std::string built = builder.CreateFaxFile();
    ASSERT_EQ(built, Path("MRV_1.FXI"));
    const std::vector<Ink> inks = CheckPages(built, 1);
    ASSERT_EQ(inks.size(), 1u);
    // InkOf leaves the corner pixel out, so a count of 0 means an otherwise white page; CheckPages
    // has already confirmed that the corner is black.
    EXPECT_EQ(inks[0].count, 0);
}

TEST_F(FaxBuildTest, AFailedBuildLeavesNoFileBehind)
{
    coverText = {"Cover"};
    docText = {"Body one", "\f", "Body two"};
    // The second page's file cannot be made: a folder has its name.
    fs::create_directory(Path("MRVAX2.FXI"));
    // The cover has become MRV_1.FXI by the time page two fails, so the builder has a finished
    // page file to remove before the exception reaches the caller.
    EXPECT_ANY_THROW(builder.CreateFaxFile());
    // The folder made by the test is the one entry left.
    EXPECT_EQ(Files(), std::set<std::string>{"MRVAX2.FXI"});
    EXPECT_EQ(statusTexts.back(), "");
    // Status text, button bar and cursor must be restored on the way out through the exception as
    // well, or the window would stay locked after a failure.
    EXPECT_EQ(barStates.back(), true);
    EXPECT_FALSE(ui.Busy());
}

TEST_F(FaxBuildTest, AppendingKeepsEachFilesPages)
{
    // Writes a file with the given flags and raw bytes for each page. The bytes are no real fax
    // data, which is enough here because appending is checked on stored bytes and not on decoded
    // pictures.
    auto makeRaw = [this](const std::string& name, const std::vector<std::pair<uint16_t, std::string>>& pages) {
        FxiRawWriter w;
        EXPECT_EQ(w.Create(Path(name), "STATION " + name), 0);
        for (const auto& [flags, data] : pages) {
            EXPECT_EQ(w.BeginPage(flags), 0);
            EXPECT_EQ(w.Append(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
            EXPECT_EQ(w.EndPage(), 0);
        }
        EXPECT_EQ(w.Close(), 0);
        return Path(name);
    };
    // The pages differ in flags as well as in data, so a page that took over its neighbour's flags
    // would be noticed.
    const std::string a = makeRaw("A.FXI", {{pfFine, "page-a1"}, {0, "page-a2"}});
    const std::string b = makeRaw("B.FXI", {{pfWide, "page-b1-wide"}});
    const std::string empty = makeRaw("E.FXI", {});

    // Missing files: "File not found" before anything is touched.
    const auto sizeBefore = fs::file_size(a);
    // Tries a missing source first and a missing target second; both must raise the same error.
    for (const auto& [target, source] : {std::pair{a, Path("none.FXI")}, std::pair{Path("none.FXI"), b}}) {
        try {
            AppendFaxFile(target, source);
            // Reached when AppendFaxFile returns normally, which would otherwise let the test pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, 2);
        }
    }
    // The failed call with a as its target must not have changed its length.
    EXPECT_EQ(fs::file_size(a), sizeBefore);

    // A source of no pages changes nothing.
    AppendFaxFile(a, empty);
    EXPECT_EQ(fs::file_size(a), sizeBefore);

    // Bytes behind the target's last page do not end up between its pages.
    std::ofstream(a, std::ios::app | std::ios::binary) << "trailing garbage";
    AppendFaxFile(a, b);
    FxiPageReader reader;
    ASSERT_EQ(reader.Open(a), 0);
    EXPECT_EQ(reader.Header().PageCount, 3);
    // Compares the 13 characters of "STATION A.FXI" and ignores whatever follows them in the
    // field. The target keeps its own station text rather than taking the one from B.FXI.
    EXPECT_EQ(reader.Header().StationId.substr(0, 13), "STATION A.FXI");
    const std::pair<uint16_t, std::string> expected[] = {{pfFine, "page-a1"}, {0, "page-a2"}, {pfWide, "page-b1-wide"}};
    for (unsigned p = 1; p <= 3; ++p) {
        FxiPageHeader page;
        ASSERT_EQ(reader.SeekPage(p, &page), 0) << p;
        EXPECT_EQ(page.Flags, expected[p - 1].first) << p;
        // The buffer takes its size from the page header just filled by SeekPage, which also has
        // to come first so that ReadRaw starts at this page's data.
        std::string data(page.DataLength, '\0');
        EXPECT_EQ(reader.ReadRaw(reinterpret_cast<uint8_t*>(data.data()), data.size()), int(data.size()));
        EXPECT_EQ(data, expected[p - 1].second) << p;
    }
    // Growth is measured from the size before the garbage was added: 12 bytes for "page-b1-wide"
    // and 16 more, 28 in all.
    EXPECT_EQ(fs::file_size(a), sizeBefore + 16 + 12);
}
