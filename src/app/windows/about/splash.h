#pragma once
// "About Morvane": the program's picture, name and version, and an Ok button
// that the caller shows. Stays on top of the other windows.

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

class TSplashform : public QDialog {
    Q_OBJECT
public:
    explicit TSplashform(QWidget* parent = nullptr);

    QLabel* Image1;        // the picture
    QLabel* Label1;        // "Morvane"
    QLabel* Version;       // "Version " + the program's version
    QLabel* Label2;        // "<n>-bit version", set by FormCreate
    QPushButton* OKButton; // hidden until the caller shows it

    void FormCreate();
    void OKbuttonClick();
};

// The program's icon in every size it comes in.
QIcon MorvaneIcon();
