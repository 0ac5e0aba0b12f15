#pragma once
// "Fax Viewer": one fax file, sent or received, shown page by page with six
// zoom steps and four rotations, and printed whole, as a range or the current
// page. The three print options live in the "Printing" section of MRV.INI.
//
// The opener's part:
//   TFaxViewer v(parent);
//   v.ViewFileName = file;
//   v.FaxPrinter.FaxHeader().SetCaption(header);   // optional
//   v.exec();
// The file is loaded at the first activation of the window.

#include <string>

#include <QDialog>

#include "faximage/fxfaxprn.h"
#include "faximage/qt/faxviewer.h"
#include "faximage/qt/fxfaxprinterstatus.h"

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class TPZLabel;

// The zoom that lets a page of the given shown width fit a control of the
// given width, as one of the six steps. A page that already fits is shown
// at 100%; a page wider than the control is never enlarged.
int FitZoomPercent(int controlWidth, int shownPageWidth);

class TFaxViewer : public QDialog {
    Q_OBJECT
public:
    explicit TFaxViewer(QWidget* parent = nullptr);
    ~TFaxViewer() override;

    TFxFaxViewer* FaxViewer;
    TPZLabel* StatusPanel;
    QPushButton* FirstButton;
    QPushButton* PrevButton;
    QPushButton* NextButton;
    QPushButton* LastButton;
    QPushButton* PrinterSetupButton;
    QPushButton* Printbutton;
    QPushButton* ExplorerButton1; // print the current page
    QPushButton* ZoomInButton;
    QPushButton* ZoomOutButton;
    QPushButton* Helpbutton;
    QPushButton* CloseButton;

    QMenuBar* MainMenu;
    QMenu* ViewItem;
    QAction* N25PercentItem;
    QAction* N50PercentItem;
    QAction* N75PercentItem;
    QAction* N100PercentItem;
    QAction* N150PercentItem;
    QAction* N200PercentItem;
    QAction* NoRotateItem;
    QAction* Rotate90Item;
    QAction* Rotate180Item;
    QAction* Rotate270Item;

    // The status display goes after the printer that names it.
    TFxFaxPrinterStatus PrinterStatus;
    TFxFaxPrinter FaxPrinter;

    std::string ViewFileName;
    bool FirstActivation = true;
    int ZoomPercent = 100;
    bool RangeChosen = false;
    bool MultiPageOption = false;
    bool HeaderOption = true;
    bool FooterOption = true;

    void FormCreate();
    void FormActivate();
    void FormClose();
    void FormResize() {}
    void SetFaxFile();
    void FaxViewerPageChange();
    void FaxViewerViewerError(int errorCode);
    void FirstButtonClick();
    void PrevButtonClick();
    void NextButtonClick();
    void LastButtonClick();
    void ZoomInButtonClick();
    void ZoomOutButtonClick();
    void N25PercentItemClick() { ApplyZoom(25); }
    void N50PercentItemClick() { ApplyZoom(50); }
    void N75PercentItemClick() { ApplyZoom(75); }
    void N100PercentItemClick() { ApplyZoom(100); }
    void N150PercentItemClick() { ApplyZoom(150); }
    void N200PercentItemClick() { ApplyZoom(200); }
    void NoRotateItemClick() { RotateTo(0, NoRotateItem); }
    void Rotate90ItemClick() { RotateTo(1, Rotate90Item); }
    void Rotate180ItemClick() { RotateTo(2, Rotate180Item); }
    void Rotate270ItemClick() { RotateTo(3, Rotate270Item); }
    void UncheckZoomChoices();
    void UncheckRotationChoices();
    void PrinterSetupButtonClick();
    void PrintButtonClick();
    void ExplorerButton1Click();
    void LoadPrintPreferences();
    void SavePrintPreferences();
    void HelpButtonClick();
    void CloseButtonClick();
    void ApplyZoom(int zoomPercent);

    void done(int result) override;

protected:
    bool event(QEvent* e) override;

private:
    QAction* ZoomItem(int percent) const;
    void RotateTo(uint32_t quarterTurns, QAction* item);
    void ChooseRangeOnce();
    void ShowPageButtons();
    void ShowStatus();
    bool HasFile() const { return !FaxViewer->FileName().empty(); }
};
