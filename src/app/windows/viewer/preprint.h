#pragma once
// "Print": the page range and the three print options asked before the fax
// viewer prints. Ok refuses a range that ends before it starts (a beep, and the
// dialog stays); exec() gives mrOk or mrCancel.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TPrePrintForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrePrintForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QSpinBox* FromPage;
    QSpinBox* ToPage;
    QCheckBox* PrintMultiPage;
    QCheckBox* PrintHeader;
    QCheckBox* PrintFooter;
    QPushButton* BitBtn1; // Ok
    QPushButton* BitBtn2; // Cancel

    void BitBtn1Click();

    // Escape and the title bar's close give Cancel's result.
    void reject() override;
};
