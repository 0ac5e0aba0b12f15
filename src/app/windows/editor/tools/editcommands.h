#pragma once
// The commands that the fax editor and the cover-template editor add to an
// editor's toolbar, and the zoom menu of their bottom bars. Each window keeps
// its own buttons (their names are the window's); what a command does lives
// here once.

#include <functional>

#include <QString>

class QMenu;
class QToolButton;
class QWidget;
class TRichEdit;
class TRichToolBar;

namespace editcmd {

inline constexpr char kPageBreakHint[] = "Insert Page Break";
inline constexpr char kParagraphHint[] = "Paragraph properties";
inline constexpr char kWrapOnHint[] = "Toggle word wrap on";
inline constexpr char kWrapOffHint[] = "Toggle word wrap off";
inline constexpr char kDefaultFontHint[] = "Set the default font for the editor";
inline constexpr char kZoomHint[] = "Set the view percentage for the current editor";

// The percentages of the zoom menu.
inline constexpr int kZoomSteps[] = {70, 80, 100};

// The buttons every editor's toolbar gets, in this order, each followed by a
// small gap.
struct TEditorButtons {
    QToolButton* PageBreak = nullptr;
    QToolButton* Paragraph = nullptr;
    QToolButton* WordWrap = nullptr; // a toggle: pressed while the editor wraps
    QToolButton* DefaultFont = nullptr;
};

// Makes the four buttons (object names given by the window), appends them to
// the toolbar and binds them to the commands below on editor.
TEditorButtons AddEditorButtons(TRichToolBar* toolbar, TRichEdit* editor, const char* pageBreakName,
                                const char* paragraphName, const char* wordWrapName, const char* defaultFontName);

// A plain button of the kind the toolbar holds; its text shows beside its picture
// when it has one.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& hint, const QString& text = {});

// "Add a page break here?" (No is the default); on Yes an empty paragraph that
// starts a new page, in the attributes at the caret.
void PageBreak(TRichEdit* editor);
// Word wrap on or off; the button shows the new state and says what it does next.
void ToggleWordWrap(TRichEdit* editor, QToolButton* button);
// The paragraph dialog on the editor's caret or selection.
void ParagraphDialog(TRichEdit* editor);
// The spell-check dialog on the editor.
void SpellCheck(TRichEdit* editor);
// The default-font dialog; the text in the editors keeps its attributes.
void DefaultFont(QWidget* parent);

// The zoom menu: "70%", "80%", "100%" (object names Zoom70, Zoom80, Zoom100),
// each carrying its percentage; chosen calls zoom(percent).
QMenu* MakeZoomMenu(QWidget* parent, const std::function<void(int)>& zoom);
// Checks the item of percent, unchecks the others.
void CheckZoom(QMenu* menu, int percent);
// The zoom button's caption for a percentage.
QString ZoomCaption(int percent);

} // namespace editcmd
