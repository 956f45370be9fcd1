#pragma once

#include "JournalDatabase.h"
#include "TableExport.h"

#include <QAbstractTableModel>
#include <QColor>

namespace journal {

// The journal's rows for a filter, newest first, read a page at a time as the view scrolls;
// the count is of every row the filter shows.
class JournalModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit JournalModel(Database& db, QObject* parent = nullptr);

    void SetFilter(const Filter& filter);
    // Reads the rows again, as after a change to the journal.
    void Reload();
    const Filter& CurrentFilter() const { return filter_; }
    qint64 Total() const { return total_; }
    const Entry& At(int row) const { return rows_[row]; }
    // Shows a row just marked void as such, where it is.
    void SetVoid(int row, const QString& reason);
    // Every row the filter shows, as the columns show them: for export and printing.
    Table AsTable(const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    static constexpr int PageSize = 200;

private:
    Database& db_;
    Filter filter_;
    QList<Entry> rows_;
    qint64 total_ = 0;
};

// A date in the user's short date format; empty for none.
QString ShortDate(const QDate& date);
// A date read from `text` as the windows show it: in the short date format, empty when there
// is none, and the text itself said to be unreadable when it cannot be read.
QString DateCell(const QDate& date, const QString& text);
// What is wrong with a row's dates, for the user; empty when nothing.
QString DateFault(const Entry& entry);
// The colour of a row or item whose dates need a person's eye.
QColor FaultColor();

}  // namespace journal
