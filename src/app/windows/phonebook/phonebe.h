#pragma once
// "Phone Book Editor": the small dialog in which one phone-book entry (a name
// and a fax number) is typed. It touches no table; its caller reads Name and
// Number after an Accept.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TPhoneBookEditor : public QDialog {
    Q_OBJECT
public:
    // The widths of the phone-book table's NAME and PHONE fields.
    static constexpr int kNameLength = 35;
    static constexpr int kNumberLength = 25;

    explicit TPhoneBookEditor(QWidget* parent = nullptr);

    QLabel* Label1; // "Name"
    QLineEdit* Name;
    QLabel* Label2; // "Fax Number"
    QLineEdit* Number;
    QPushButton* OKButton;
    QPushButton* Cancelbutton;
    QPushButton* Helpbutton;

    void OKButtonClick();
    void CancelbuttonClick();
    void HelpButtonClick();

    // Escape and the title bar's close give Cancel's result.
    void reject() override;
};
