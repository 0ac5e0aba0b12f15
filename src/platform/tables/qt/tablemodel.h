#pragma once
// A grid's view of an open table: one row per record shown (in the table's
// current order, deleted and filtered records left out), one column per
// visible persistent field, with its title and display width. The model
// follows the table unless the table's controls are disabled.

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "platform/tables/table.h"

struct TGridColumn {
    std::string FieldName;
    QString Title;
    int DisplayWidth = 0; // characters; 0 for the field's own width
    bool Visible = true;
};

class TTableModel : public QAbstractTableModel, private ITableObserver {
    Q_OBJECT
public:
    // headerData(section, Horizontal, DisplayWidthRole): the display width in characters.
    static constexpr int DisplayWidthRole = Qt::UserRole + 1;

    TTableModel(TTable& table, std::vector<TGridColumn> columns, QObject* parent = nullptr);
    ~TTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The field shown in a column (visible columns only).
    const TGridColumn& Column(int column) const { return Shown[size_t(column)]; }
    uint32_t RecNoAt(int row) const;
    int RowOfRecNo(uint32_t recno) const; // -1 when the record is not shown
    int CurrentRow() const;
    // Makes the record of `row` the table's current record.
    void SetCurrentRow(int row);

    // How dates are shown (QDate format); the locale's short format by default.
    void SetDateFormat(const QString& format);
    void Reload();

signals:
    void currentRowChanged(int row);

private:
    void TableChanged(TTable& table, Change change) override;
    QString CellText(int row, int column) const;

    TTable& Table;
    std::vector<TGridColumn> Shown;
    std::vector<uint32_t> Rows;
    mutable std::vector<std::vector<QString>> Cache;
    QString DateFormat;
};
