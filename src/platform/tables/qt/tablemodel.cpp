/*
 * Shows a table's visible records as rows of a Qt model. Rows holds the record numbers in display
 * order, and Cache holds one entry per row, filled when a cell of that row is first asked for. The
 * table reports changes through TableChanged, which either announces a new current row or rebuilds
 * both lists. Selecting a row goes the other way, through SetCurrentRow to the table.
 */
#include "platform/tables/qt/tablemodel.h"

#include <QDate>
#include <QLocale>

#include "platform/text/cp1252.h"

TTableModel::TTableModel(TTable& table, std::vector<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), Table(table), DateFormat(QLocale().dateFormat(QLocale::ShortFormat))
{
    for (auto& c : columns)
        if (c.Visible)
            Shown.push_back(std::move(c));
    Table.AddObserver(this);
    Rows = Table.VisibleRecords();
    Cache.assign(Rows.size(), {});
}

TTableModel::~TTableModel()
{
    // The table is used here, so it must outlive the model.
    Table.RemoveObserver(this);
}

void TTableModel::Reload()
{
    beginResetModel();
    Rows = Table.VisibleRecords();
    Cache.assign(Rows.size(), {});
    endResetModel();
    // Sent after the reset, since the current record may now be in another row or in none, which
    // gives -1.
    emit currentRowChanged(CurrentRow());
}

void TTableModel::SetDateFormat(const QString& format)
{
    DateFormat = format;
    // Cached cells hold dates already formatted, so they must be rebuilt.
    Reload();
}

void TTableModel::TableChanged(TTable&, Change change)
{
    // Moving between records leaves rows and texts as they are, so the cache is kept.
    if (change == Scrolled)
        emit currentRowChanged(CurrentRow());
    else
        Reload();
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Rows.size());
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Shown.size());
}

uint32_t TTableModel::RecNoAt(int row) const
{
    return row >= 0 && row < int(Rows.size()) ? Rows[size_t(row)] : 0;
}

// Searches one by one because Rows follows the table's order, not the record numbers.
int TTableModel::RowOfRecNo(uint32_t recno) const
{
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i] == recno)
            return int(i);
    return -1;
}

int TTableModel::CurrentRow() const
{
    if (!Table.Active() || Table.IsEmpty())
        return -1;
    return RowOfRecNo(Table.RecNo());
}

void TTableModel::SetCurrentRow(int row)
{
    uint32_t recno = RecNoAt(row);
    // Record number 0 means a row out of range. Outside dsBrowse the table is left where it is.
    if (recno && Table.Active() && Table.State() == dsBrowse)
        Table.Go(recno);
}

QString TTableModel::CellText(int row, int column) const
{
    auto& cached = Cache[size_t(row)];
    if (cached.empty()) {
        // Sizing the entry first marks the row as done, so after a failed read it is not tried
        // again until Reload.
        cached.resize(Shown.size());
        try {
            // Formats the whole row in one visit to the record, so its other cells come from the
            // cache.
            Table.WithRecord(Rows[size_t(row)], [&] {
                for (size_t c = 0; c < Shown.size(); ++c) {
                    TField* f = Table.FindField(Shown[c].FieldName);
                    if (!f)
                        continue;
                    switch (f->DataType()) {
                    case 'D': {
                        TDbfDate d = f->AsDate();
                        cached[c] = d.IsNull() ? QString() : QDate(d.Year, d.Month, d.Day).toString(DateFormat);
                        break;
                    }
                    case 'M': cached[c] = QStringLiteral("(Memo)"); break;
                    default: cached[c] = QString::fromStdString(Cp1252ToUtf8(f->AsString()));
                    }
                }
            });
        } catch (const std::exception&) {
            // A record that cannot be read shows empty rather than failing the grid.
        }
    }
    return cached[size_t(column)];
}

QVariant TTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(Rows.size()) || index.column() >= int(Shown.size()))
        return {};
    if (role == Qt::DisplayRole)
        return CellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        TField* f = Table.FindField(Shown[size_t(index.column())].FieldName);
        if (f && f->DataType() == 'N')
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(Shown.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto& c = Shown[size_t(section)];
    if (role == Qt::DisplayRole)
        return c.Title;
    if (role == DisplayWidthRole) {
        if (c.DisplayWidth > 0)
            return c.DisplayWidth;
        TField* f = Table.FindField(c.FieldName);
        return f ? f->Size() : 0;
    }
    return {};
}
