/*
 * Lays radio buttons out in a grid and lets callers read and set the choice by item index, where
 * -1 stands for none checked.
 */
#include "app/windows/prefs/prefradiogroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TPrefRadioGroup::TPrefRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The id is the item's index, which checkedId() later returns. With 6 columns, item 7
        // lands in row 1, column 1.
        group_->addButton(b, i);
        grid->addWidget(b, i / columns, i % columns);
        buttons_.push_back(b);
    }
}

int TPrefRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TPrefRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count()) {
        buttons_[size_t(index)]->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button go by itself.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_)
        b->setChecked(false);
    group_->setExclusive(true);
}
