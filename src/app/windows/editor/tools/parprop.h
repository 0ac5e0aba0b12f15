#pragma once
// "Paragraph Properties": the indents (in inches or centimetres) and the
// spacing (in points) of the paragraph at an editor's caret. Values are held in
// twips and converted each time they are shown and each time an edit's text
// changes, so what is applied is what the edits show. OK applies them to the
// editor's selected paragraphs (or the caret's one); Cancel changes nothing.

#include <QDialog>
#include <QTextCursor>

#include "platform/richtext/richdocument.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialog needs of an editor: the caret's paragraph, and setting the
// spacing and indents of the selected paragraphs (all in twips).
class IParagraphEditor {
public:
    virtual ~IParagraphEditor() = default;
    virtual TParagraphProps CurrentParagraph() const = 0;
    virtual void SetSpacing(int before, int after, int lineHeight) = 0;
    virtual void SetIndents(int first, int left, int right) = 0;
};

// A rich-text document with a caret and maybe a selection, as an editing view
// over it has them. The cursor's position is the caret.
class TRichParagraphEditor : public IParagraphEditor {
public:
    TRichParagraphEditor(TRichDocument& document, const QTextCursor& cursor) : Document(document), Cursor(cursor) {}
    TParagraphProps CurrentParagraph() const override;
    void SetSpacing(int before, int after, int lineHeight) override;
    void SetIndents(int first, int left, int right) override;

private:
    TRichDocument& Document;
    QTextCursor Cursor;
};

class TParagraphPropDlg : public QDialog {
    Q_OBJECT
public:
    explicit TParagraphPropDlg(QWidget* parent = nullptr);

    // The editor to change; set by the caller before showing. Not owned.
    IParagraphEditor* Editor = nullptr;

    QLabel* Label2;
    QLineEdit* LeftIndent;
    QLabel* Label3;
    QLineEdit* RightIndent;
    QFrame* Bevel1;
    QLabel* Label1;
    QComboBox* FirstIndentCombo; // "Same as Left Indent", "Indented by"
    QLineEdit* FirstIndent;
    QLabel* Label8;
    QLineEdit* SpaceBeforePts;
    QLabel* Label10;
    QLineEdit* SpaceAfterPts;
    QLabel* Label9;
    QLineEdit* LineHeightPts;
    QLabel* Label7;
    QComboBox* ComboBox1; // "Inch", "Cm"
    QPushButton* Okbutton;
    QPushButton* CancelButton;

    // The six values, in twips.
    int FirstIndentTwips = 0;
    int LeftIndentTwips = 0;
    int RightIndentTwips = 0;
    int SpaceBeforeTwips = 0;
    int SpaceAfterTwips = 0;
    int LineHeightTwips = 0;

    void FormShow();
    void EditChange(QLineEdit* edit);
    void ComboBox1Change();
    void FirstIndentComboClick();
    void OkbuttonClick();
    void SetHints();
    void ShowValues();

    // Escape and the title bar's close give Cancel's result.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int* ValueOf(QLineEdit* edit);
    bool IsSpacing(const QLineEdit* edit) const;
    QString UnitWord() const;
};
