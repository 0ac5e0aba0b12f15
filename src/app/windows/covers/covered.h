#pragma once
// "Cover Sheet Template Editor": one cover template, its rich-text sheet with
// placeholders from the Insert menu and its description. It touches no table:
// the template browser fills it before showing it and reads CoverDescription
// and WPCover back after an Accept.

#include <QDialog>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class TRichEdit;
class TRichToolBar;

class TCoverEditor : public QDialog {
    Q_OBJECT
public:
    // The width of the template table's DESCRIPT field.
    static constexpr int kDescriptionLength = 35;

    explicit TCoverEditor(QWidget* parent = nullptr);

    TRichToolBar* WPToolBar1;
    TRichEdit* WPCover;
    QWidget* Panel1;
    QLabel* Label1; // "Description"
    QLineEdit* CoverDescription;
    QPushButton* HelpButton;
    QPushButton* InsertButton;
    QPushButton* Zoombutton;
    QPushButton* OKbutton;
    QPushButton* CancelButton;
    QToolButton* CoverDocPageBreakButton;
    QToolButton* CoverParagraphSetupbutton;
    QToolButton* CoverDocWordWrapButton;
    QToolButton* CoverDefFontbutton;
    QMenu* InsertMenu;
    QMenu* ZoomMenu;

    // The description takes at most width characters (the open table's field).
    void SetDescriptionWidth(int width);

    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void HelpButtonClick();
    void MenuItemClick(QAction* item);
    void InsertButtonClick();
    void ZoombuttonClick();
    void ZoomMenuPopup();
    void SetZoom(int percent);
    void WPCoverStartSpellCheck();

    // Every way of closing saves the placement.
    void done(int result) override;
    // Escape and the title bar's close give Cancel's result.
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool Activated = false;
};
