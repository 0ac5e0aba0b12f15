#pragma once

// "Starting Receive mode...": the small notice shown, without being modal,
// while receive mode starts (a please-wait line) and once it runs (what
// receive mode means, with Ok to put the notice away; receive mode goes on).

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

class TStartingFaxForm : public QDialog {
    Q_OBJECT
public:
    explicit TStartingFaxForm(QWidget* parent = nullptr);

    QWidget* ReadyPanel;
    QWidget* StartingPanel;
    QLabel* StartingLabel;
    QPushButton* okbutton;

    // The please-wait panel alone, or the ready panel with Ok.
    void ShowStarting();
    void ShowReady();

    void okbuttonClick();
};
