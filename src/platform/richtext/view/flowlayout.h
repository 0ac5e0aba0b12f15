// A layout that puts its items in a row and starts a new row where the width runs out, so that
// every control of a toolbar stays in sight in a narrow window.
#pragma once

#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
    // spacing: between items of a row; rowSpacing: between rows.
    TFlowLayout(QWidget* parent, int spacing, int rowSpacing);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (or only measures when place is false); the height used.
    int Arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    int rowSpacing_;
};
