#pragma once

// A framed group of radio buttons with one index, as the send dialog's port,
// fax-class and dialling groups show them: items laid out down the columns,
// -1 when none is checked.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    int ItemIndex() const;
    // An index outside the items checks none.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Button(int index) const { return buttons_.at(static_cast<size_t>(index)); }

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};
