#pragma once

// A framed group of radio buttons with one item index, as the wizard's port,
// dialling, fax-class and ring groups show them: items laid out in rows of
// the given number of columns; -1 when none is checked.

#include <vector>

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TPrefRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TPrefRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    int Count() const { return int(buttons_.size()); }
    int ItemIndex() const;
    // An index outside the items checks none: a setting the group cannot
    // show is not shown as some other value.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const { return buttons_.at(size_t(index)); }

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};
