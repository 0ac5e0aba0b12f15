#pragma once
// The "Finding Fax Class" window: opens the lent port on PortNumber, resets
// the modem to its factory settings, asks the caller's fax component which
// fax classes the modem supports and recommends one.  It does its work once,
// when it is first shown; the Ok button appears when it is done.

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class TFxCustomComPort;

class TCheckFaxClassForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckFaxClassForm(QWidget* parent = nullptr);

    QPushButton* OkButton;
    QLabel* Label1; // Class 1
    QLabel* Label2; // Class 2
    QLabel* Label3; // Class 2.0
    QLabel* Status;
    QLabel* Label8;

    bool Class1Supported = false;
    bool Class2Supported = false;
    bool Class20Supported = false;
    // Lent by the caller; opened and closed here, never freed.
    TFxCustomComPort* ProbePort = nullptr;
    // The caller's fax component on that same port, asked for its
    // ProbeFaxClasses set (4 Class 1, 8 Class 2, 16 Class 2.0).
    std::function<uint8_t()> ProbeFax;
    int PortNumber = 0;
    // -1 none, 0 Class 1, 1 Class 2, 2 Class 2.0 (the fax-class list's index - 1).
    int RecommendedIndex = -1;
    QString RecommendedName;

    void FormActivate();
    void CheckTheFaxClasses();
    // "OK", or the text that says why the classes are not known.
    void DetermineFaxClassSupport(QString& text);
    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void SetStatus(const QString& text);
    void UnknownLines();
    void ClosingSteps();
    bool Activated = false;
    bool Done = false;
};

// The Check Fax Class button of the send dialog and the preferences wizard:
// runs the window on port (COM number portIndex + 1) and offers the class it
// recommends.  faxClassIndex is the fax-class list's index (0 auto detect,
// 1 Class 1, 2 Class 2, 3 Class 2.0); it changes when the user agrees.
void RunCheckFaxClass(TFxCustomComPort& port, std::function<uint8_t()> probeFax, int portIndex, int& faxClassIndex,
                      QWidget* parent = nullptr);
// The question after the check: true when faxClassIndex was changed.
bool OfferRecommendedClass(int recommendedIndex, const QString& recommendedName, int& faxClassIndex);
