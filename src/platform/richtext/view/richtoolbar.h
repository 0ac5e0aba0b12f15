// The editor's toolbar: font and size, normal, bold, italic, underline, the four alignments,
// text colour, undo and redo, copy, cut and paste, and spell check (which raises the editor's
// StartSpellCheck); a window appends controls of its own with AddControl. The groups run on in
// a second row where the window is too narrow for one, so no control is ever out of sight. It
// follows the caret of the editor it is bound to and acts on that editor.
#pragma once

#include <QPointer>
#include <QFrame>

class QActionGroup;
class QComboBox;
class QFontComboBox;
class QMenu;
class QToolButton;
class TFlowLayout;
class TRichEdit;

class TRichToolBar : public QFrame {
    Q_OBJECT
public:
    explicit TRichToolBar(QWidget* parent = nullptr);

    // The editor the toolbar works on (none: everything is disabled).
    void SetEditor(TRichEdit* editor);
    TRichEdit* Editor() const { return editor_; }

    // Appends a window's control after the toolbar's own ones and lays the toolbar out again.
    // The toolbar takes the control; false (and nothing added) past kMaxAddedControls.
    static constexpr int kMaxAddedControls = 100;
    bool AddControl(QWidget* control);
    int AddedControlCount() const { return added_; }

    QFontComboBox* FontName;
    QComboBox* FontSize;
    QAction* NormalAction;
    QAction* BoldAction;
    QAction* ItalicAction;
    QAction* UnderlineAction;
    QAction* AlignLeftAction;
    QAction* AlignRightAction;
    QAction* AlignJustifyAction;
    QAction* AlignCenterAction;
    QAction* ColourAction;
    QMenu* ColourMenu;
    QAction* UndoAction;
    QAction* RedoAction;
    QAction* CopyAction;
    QAction* CutAction;
    QAction* PasteAction;
    QAction* SpellCheckAction;

    // The colours the colour menu offers before "Other colour...".
    static QList<QPair<QString, QColor>> StandardColours();

private:
    void UpdateFromEditor();
    void UpdateClipboard();
    void ApplyFontSize();
    void SetColour(const QColor& colour);
    // A group of buttons for the actions, kept together in one row.
    void AddGroup(std::initializer_list<QWidget*> widgets);
    QToolButton* Button(QAction* action);

    QPointer<TRichEdit> editor_;
    QList<QMetaObject::Connection> links_;
    TFlowLayout* flow_;
    QActionGroup* alignments_;
    QWidget* addedGroup_ = nullptr;
    int added_ = 0;
};
