#pragma once

#include "JournalDatabase.h"
#include "RowWindow.h"
#include "TableExport.h"

#include <QAbstractTableModel>
#include <QColor>

namespace journal {

// The journal's rows for a filter, newest first: every row has its place from the start and
// is read with its page when shown (RowWindow); the count is of every row the filter shows.
class JournalModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit JournalModel(Database& db, QObject* parent = nullptr);

    void SetFilter(const Filter& filter);
    // Reads the rows again, as after a change to the journal.
    void Reload();
    const Filter& CurrentFilter() const { return filter_; }
    qint64 Total() const { return rows_.Total(); }
    // The row at `row`, read when needed; an empty entry when it went away meanwhile.
    Entry At(int row) const;
    // The rows held in memory now.
    qint64 Held() const { return rows_.Held(); }
    // Shows a row just marked void as such, where it is.
    void SetVoid(int row, const QString& reason);
    // Every row the filter shows, as the columns show them, read as it is exported or printed.
    Table AsTable(const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Damage in the file was met while reading, once, after the reading: the rows counted and
    // held before no longer match those that can be read.
    void DamageFound();

private:
    void NoteDamage();

    QList<Entry> Load(qint64 first, int count, const Entry* before, const Entry* after);

    Database& db_;
    Filter filter_;
    // Read as the view asks, also from const members.
    mutable RowWindow<Entry> rows_;
    bool damageNoted_ = false;
};

// What a window adds to its count when the database lags behind changes: being taken in
// elsewhere, or that it cannot take in.
QString BehindNote(Database& db);

// Reports an error met while reading rows for a view, whose painting cannot take one, once
// the painting is over; the rows it could not read show empty.
void ReportLater(QObject* context, std::exception_ptr error);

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
