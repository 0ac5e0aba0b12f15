#pragma once
// The "Rebuild Indexes" window: shown modally while all four tables are
// packed and their tags made again, with the step in progress in
// WhatAmIDoing. It does its work once, when it is first shown, and closes
// itself at the end, also after a failure.

#include <QDialog>

class QLabel;
class TFaxTables;

class TRebuildInd : public QDialog {
    Q_OBJECT
public:
    explicit TRebuildInd(TFaxTables& tables, QWidget* parent = nullptr);

    QLabel* Label1;       // "Please wait..."
    QLabel* WhatAmIDoing; // the step in progress; hidden until the rebuild starts

    // The rebuild; runs only the first time.
    void FormActivate();
    // The posted close request.
    void UMCloseForm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFaxTables& Tables;
    bool Activated = false;
};
