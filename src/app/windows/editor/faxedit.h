#pragma once
// "Fax Editor": one outgoing fax being composed, on three pages chosen by
// three exclusive page buttons: the recipient's name, fax number and subject
// (with a pick from the phone book), an optional cover sheet (which can be
// loaded from a cover template, its placeholders filled in at that moment)
// and the fax document. The caller fills the texts and documents before
// showing it and reads them back after an Accept; the editor itself never
// touches the sent-fax table.

#include <optional>

#include <QDialog>
#include <QString>

#include "app/widgets/entedit.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;

class TFaxTables;
class TRichEdit;
class TRichToolBar;
class TTable;

class TFaxEditor : public QDialog {
    Q_OBJECT
public:
    // The widths of the sent-fax table's RECIPIENT, PHONE and SUBJECT fields
    // as the program makes them; LimitToTable takes the open table's own.
    static constexpr int kRecipientLength = 35;
    static constexpr int kFaxNumberLength = 25;
    static constexpr int kSubjectLength = 50;
    // A placeholder's text is cut to this many characters.
    static constexpr int kPlaceholderTextLength = 100;

    // The page names.
    static constexpr char kCoverPage[] = "Cover Sheet";
    static constexpr char kDocumentPage[] = "Fax Document";
    static constexpr char kRecipientPage[] = "Recipient";

    explicit TFaxEditor(TFaxTables& tables, QWidget* parent = nullptr);

    // ---- bottom bar ----
    QWidget* ButtonPanel;
    QPushButton* Helpbutton;
    QPushButton* RecipientButton;
    QPushButton* DocumentButton;
    QPushButton* CoverButton;
    QPushButton* Zoombutton;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QButtonGroup* PageButtons;

    // ---- pages ----
    QStackedWidget* Notebook;
    TRichToolBar* WPToolCover;
    TRichEdit* WPCover;
    TRichToolBar* WPToolDoc;
    TRichEdit* WPDoc;
    QLabel* RecipientLabel;
    QLabel* FaxNumberLabel;
    QLabel* SubjectLabel;
    TEnterEdit* Recipient;
    TEnterEdit* FaxNumber;
    TEnterEdit* Subject;
    QPushButton* AddressButton;

    // ---- toolbar buttons ----
    QToolButton* DocPageBreakButton;
    QToolButton* ParagraphSetupButton;
    QToolButton* DocWordWrapButton;
    QToolButton* DocDefFontbutton;
    QToolButton* CoverDocPageBreakButton;
    QToolButton* CoverParagraphSetupbutton;
    QToolButton* CoverDocWordWrapButton;
    QToolButton* CoverDefFontbutton;
    QToolButton* LoadCoverButton;

    QMenu* ZoomMenu;

    // The three edits take at most the widths of the open sent-fax table's fields.
    void LimitToTable(TTable& faxTable);

    // The page shown (one of the names above).
    QString CurrentPage() const;
    // The editor of the page shown: the document's on its page, the cover's otherwise.
    TRichEdit* CurrentEditor() const;

    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    void FormClose();
    void RecipientButtonClick();
    void DocumentButtonClick();
    void CoverButtonClick();
    void ZoombuttonClick();
    void ZoomMenuPopup();
    void SetZoom(int percent);
    void AddressButtonClick();
    void LoadCoverButtonClick();
    // The text of one placeholder of a template being loaded; nullopt keeps
    // the placeholder's present text.
    std::optional<QString> WPCoverGetTextToInsert(int tag, const QString& present);
    void HelpButtonClick();

    // Every way of closing saves the placement.
    void done(int result) override;
    // Escape and the title bar's close give Cancel's result.
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowPage(const char* name);
    QWidget* Page(const char* name) const;
    void ShowZoomOf(TRichEdit* editor);
    void SetPickedText(QLineEdit* edit, const QString& text, const QString& what);

    TFaxTables& Tables;
    bool Activated = false;
    // What the last placeholder was filled with.
    QString InsertTextBuffer;
};
