#pragma once

// TEnterEdit: a one-line edit in which Enter moves the focus on to the next
// control, as Tab does; the Enter itself goes no further, so it never presses
// a dialog's default button.

#include <QLineEdit>

class TEnterEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
