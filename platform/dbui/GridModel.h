/*
 * Serves TDBGrid's data to Qt as a flat table: one row per record the data set counts, one column
 * per entry of the grid's shown_ list, with every cell text, alignment, title and edit flag asked
 * of the grid. The model's only state is rows_, which changes solely inside Reset and SyncRows, so
 * Qt's begin/end notifications bracket every change of the row count. The vertical header serves
 * as the record marker, blank except on the grid's current row.
 */
#pragma once

// The grid's model: what TDBGrid's view shows, read from its data set. Used by DBGrid.cpp only.

#include "DBGrid.h"
#include "db/DataSet.h"

#include <QAbstractTableModel>
#include <functional>

namespace dbui {

// Cells and titles read from the data set; the row count follows its notifications.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TDBGrid* grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(grid_->shown_.size());
    }

    // Display and edit roles read the same field text, so an opening editor starts from what the
    // cell shows; a column without a field shows empty text.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const db::TField* field = grid_->FieldOf(index.column());
            return field ? field->DisplayTextAt(index.row()) : QString();
        }
        if (role == Qt::TextAlignmentRole)
            return int(grid_->CellAlignment(index.column()));
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (section < 0 || section >= columnCount())
                return QVariant();
            if (role == Qt::DisplayRole)
                return grid_->Title(section);
            if (role == Qt::TextAlignmentRole)
                return int(grid_->TitleAlignment(section));
            return QVariant();
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return QVariant();
        // Only the current row gets a sign, chosen from the data source's state, so a change of
        // state or current row needs MarksChanged to repaint it.
        if (section != grid_->CurrentRow())
            return QString();
        switch (grid_->link_.DataSource()->State()) {
        case db::dsEdit: return QStringLiteral("✎");
        case db::dsInsert: return QStringLiteral("*");
        default: return QStringLiteral("▶");
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.isValid() && grid_->CanEditCell(index.row(), index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    // Runs `change` between beginResetModel and endResetModel and recounts the rows (0 while the
    // link is inactive), so views drop every index and reread cells, titles and the column count;
    // SyncRows, by contrast, announces no change of columns.
    void Reset(const std::function<void()>& change)
    {
        beginResetModel();
        change();
        rows_ = grid_->link_.Active() ? grid_->link_.DataSet()->RecordCount() : 0;
        endResetModel();
    }

    // The rows now shown: added or removed at the end, every cell and mark read again.
    void SyncRows()
    {
        // Example: rows_ is 5 and the data set now has 8, so rows 5 to 7 are announced as
        // inserted; with 3, rows 3 and 4 are removed. Records moved in the middle are not
        // announced as such, which is why every cell is reread below.
        const int rows = grid_->link_.Active() ? grid_->link_.DataSet()->RecordCount() : 0;
        if (rows > rows_) {
            beginInsertRows(QModelIndex(), rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            beginRemoveRows(QModelIndex(), rows, rows_ - 1);
            rows_ = rows;
            endRemoveRows();
        }
        CellsChanged(0, rows_ - 1);
    }

    void CellsChanged(int first, int last)
    {
        // An empty or reversed range, such as (0, -1) from SyncRows on an empty grid, announces
        // nothing.
        if (first > last || first < 0)
            return;
        if (columnCount() > 0)
            emit dataChanged(index(first, 0), index(last, columnCount() - 1));
        // Marks are resent with every cell change because the current row or the data source's
        // state may have changed with the data.
        MarksChanged();
    }

    void MarksChanged()
    {
        if (rows_ > 0)
            emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    }

private:
    TDBGrid* grid_;
    // The row count Qt last heard of; rowCount returns it instead of asking the data set, so model
    // and view agree between notifications.
    int rows_ = 0;
};

}  // namespace dbui
