#pragma once
// "Received Fax Notes": the user's notes on one received fax, under a line
// naming its sender.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TEditReceiveNotes : public QDialog {
    Q_OBJECT
public:
    explicit TEditReceiveNotes(QWidget* parent = nullptr);

    // The NOTES field's width.
    static constexpr int kMaxNotes = 60;

    QLabel* Descript; // "From: " + the sender
    QLabel* Label1;   // "Notes"
    QLineEdit* Notes;
    QPushButton* OKButton;
    QPushButton* Cancelbutton;

    // Escape and the title bar's close give Cancel's result.
    void reject() override;
};
