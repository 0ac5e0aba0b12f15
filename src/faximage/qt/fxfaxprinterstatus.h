#pragma once

// The standard printer status window: the file being printed, its page
// count, resolution and width, the page range and a line that follows the
// job ("Converting 2 of 3"), with an "Abort" button that cancels the job.
// It shows itself when a job starts and hides itself when it ends; while it
// is up it is modal, so no other job can be started meanwhile.

#include <QDialog>

#include "faximage/fxfaxprn.h"

class QLabel;
class QPushButton;

class TFxFaxPrinterStatusForm : public QDialog, public IFaxPrinterStatusForm {
    Q_OBJECT
public:
    explicit TFxFaxPrinterStatusForm(QWidget* parent = nullptr);

    TPosition Position() const override { return position_; }
    void SetPosition(TPosition v) override { position_ = v; }
    bool Ctl3D() const override { return ctl3D_; }
    void SetCtl3D(bool v) override { ctl3D_ = v; }
    bool Visible() const override { return isVisible(); }
    void SetVisible(bool v) override;

    // Fills the fields from the printer's job.
    void ShowJob(const TFxCustomFaxPrinter& printer);
    // Places the window as Position asks.
    void PlaceWindow();

    QLabel* FileNameLabel = nullptr;
    QLabel* PagesLabel = nullptr;
    QLabel* ResolutionLabel = nullptr;
    QLabel* WidthLabel = nullptr;
    QLabel* FirstPageLabel = nullptr;
    QLabel* LastPageLabel = nullptr;
    QLabel* StatusLabel = nullptr;
    QPushButton* AbortButton = nullptr;

signals:
    void AbortRequested();

protected:
    // Closing the window while a job runs means the same as "Abort".
    void reject() override;

private:
    TPosition position_ = poScreenCenter;
    bool ctl3D_ = true;
};

class TFxFaxPrinterStatus : public TFxAbstractFaxPrinterStatus {
public:
    explicit TFxFaxPrinterStatus(TFxComponentOwner* Owner = nullptr, QWidget* parent = nullptr);
    ~TFxFaxPrinterStatus() override;

    void UpdateDisplay(bool First, bool Last) override;

    TFxFaxPrinterStatusForm* Form() const { return form_; }

protected:
    void CreateDisplay() override;
    void DestroyDisplay() override;

private:
    QWidget* parent_;
    TFxFaxPrinterStatusForm* form_ = nullptr;
};
