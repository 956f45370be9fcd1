/*
 * Shows the journal rows a filter selects in a Qt table view, newest first, without holding them
 * all. The row window asks Load for pages and keeps what it reads; Load reads on from a row
 * already held when it can, and otherwise from a position. A read error while the view paints is
 * passed to the application once painting is over. Damage the database met is signalled once,
 * after the read. AsTable reads every filtered row in batches for export and printing, keyed on
 * the last row of each batch.
 */
#include "JournalModel.h"

#include "rtl/DateTime.h"
#include "ui/Application.h"

#include <QFont>
#include <QTimer>

namespace journal {

namespace {

// Each header's position is the column number RowCell switches on, and columnCount is this list's
// size.
const QStringList kHeader = {
    QStringLiteral("Дата испытания"), QStringLiteral("Заказчик"), QStringLiteral("Средство"), QStringLiteral("№"),
    QStringLiteral("Количество"), QStringLiteral("Изолирующая часть"), QStringLiteral("Время"),
    QStringLiteral("Рабочая часть"), QStringLiteral("Время"), QStringLiteral("Порог зажигания"),
    QStringLiteral("Ток утечки"), QStringLiteral("Специальные требования"), QStringLiteral("Заключение"),
    QStringLiteral("Испытание провел"), QStringLiteral("Брак"), QStringLiteral("Дата следующего испытания"),
    QStringLiteral("Протокол"), QStringLiteral("Аннулирована"), QStringLiteral("№ протокола"),
};

// The row's cells as the window shows them.
constexpr qsizetype kPrintedColumns = 18;

// The row's own protocol number, and its batch protocol's after it.
QString ProtocolNumbers(const Entry& e)
{
    // For example, a protocol "12" with a batch protocol "7" gives "12, партия 7"; with no own
    // protocol it gives "партия 7"; with no batch protocol it gives only the own number.
    if (e.batchProtocol.isEmpty())
        return e.protocol;
    return e.protocol.isEmpty() ? QStringLiteral("партия %1").arg(e.batchProtocol)
                                : QStringLiteral("%1, партия %2").arg(e.protocol, e.batchProtocol);
}

// A cell of the row as the window shows it; the view asks for one cell at a time, and the
// dates' formatting is what costs.
Cell RowCell(const Entry& e, int column)
{
    // A date cell carries both its shown text and the QDate itself.
    const auto date = [](const QDate& d, const QString& t) { return Cell{DateCell(d, t), d}; };
    switch (column) {
    case 0: return date(e.testDate, e.testDateText);
    case 1: return {e.customer, {}};
    case 2: return {e.kind, {}};
    case 3: return {e.number, {}};
    case 4: return {e.quantity, {}};
    case 5: return {e.insulatingValue, {}};
    case 6: return {e.insulatingTime, {}};
    case 7: return {e.workingValue, {}};
    case 8: return {e.workingTime, {}};
    case 9: return {e.ignitionThreshold, {}};
    case 10: return {e.leakageCurrent, {}};
    case 11: return {e.specialRequirements, {}};
    case 12: return {e.conclusion, {}};
    case 13: return {e.tester, {}};
    case 14: return {e.rejected ? QStringLiteral("да") : QString(), {}};
    case 15: return date(e.nextTestDate, e.nextTestDateText);
    case 16: return {e.reportFile, {}};
    case 17: return {e.voidReason, {}};
    case 18: return {ProtocolNumbers(e), {}};
    default: return {};
    }
}

// One cell per header column, in header order.
QList<Cell> RowCells(const Entry& e)
{
    QList<Cell> cells;
    for (int c = 0; c < kHeader.size(); ++c)
        cells << RowCell(e, c);
    return cells;
}

// Rows read at a time for export and printing.
constexpr int kBatch = 1000;

}  // namespace

QString ShortDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return rtl::Formats().locale.toString(date, rtl::Formats().shortDateFormat);
}

// A valid date wins over its text. Otherwise blank text gives an empty cell, and text such as "
// abc " shows as "не распознана: abc".
QString DateCell(const QDate& date, const QString& text)
{
    if (date.isValid())
        return ShortDate(date);
    if (text.trimmed().isEmpty())
        return {};
    return QStringLiteral("не распознана: %1").arg(text.trimmed());
}

// An unreadable test date is always a fault. For the next test date, text that cannot be read is a
// fault; a date missing altogether is a fault only for an item that was not rejected, since a
// rejected item has none. Faults are joined one per line.
QString DateFault(const Entry& entry)
{
    QStringList faults;
    if (!entry.testDate.isValid())
        faults << QStringLiteral("Дата испытания «%1» не распознана").arg(entry.testDateText);
    if (!entry.nextTestDate.isValid() && !entry.nextTestDateText.trimmed().isEmpty())
        faults << QStringLiteral("Дата следующего испытания «%1» не распознана").arg(entry.nextTestDateText);
    else if (!entry.nextTestDate.isValid() && !entry.rejected)
        faults << QStringLiteral("Нет даты следующего испытания, хотя изделие не забраковано");
    return faults.join(u'\n');
}

QColor FaultColor()
{
    return QColor(0xD8, 0xC8, 0xF0);  // violet: neither a state of the item nor a rejection
}

// Catching up is reported in preference to lagging behind.
QString BehindNote(Database& db)
{
    if (db.CatchingUp())
        return QStringLiteral(" (список обновляется по изменениям журнала…)");
    return db.Behind() ? QStringLiteral(" (не учтены изменения, которые другие программы внесли в журнал: "
                                        "база данных открыта только для чтения или занята)")
                       : QString();
}

// A zero-delay single shot runs the handler once control is back in the event loop. With `context`
// as receiver, it is dropped if that object is destroyed first.
void ReportLater(QObject* context, std::exception_ptr error)
{
    QTimer::singleShot(0, context, [error] { ui::Application->HandleException(error); });
}

JournalModel::JournalModel(Database& db, QObject* parent)
    : QAbstractTableModel(parent),
      db_(db),
      rows_([this](qint64 first, int count, const Entry* before, const Entry* after) {
          return Load(first, count, before, after);
      })
{
}

void JournalModel::SetFilter(const Filter& filter)
{
    filter_ = filter;
    Reload();
}

// The count is read before beginResetModel, so a throwing Count leaves no unmatched reset begun.
void JournalModel::Reload()
{
    const qint64 total = db_.Count(filter_);
    beginResetModel();
    rows_.Reset(total);
    endResetModel();
    NoteDamage();
}

void JournalModel::NoteDamage()
{
    // damageNoted_ keeps the signal to one emission for the model's lifetime.
    if (damageNoted_ || !db_.DamageMet())
        return;
    damageNoted_ = true;
    // A view may be painting: the rows are counted again after it.
    QTimer::singleShot(0, this, &JournalModel::DamageFound);
}

QList<Entry> JournalModel::Load(qint64 first, int count, const Entry* before, const Entry* after)
{
    try {
        // Read on from a row at hand when there is one, else counted from the nearer end.
        if (before || after) {
            // A held row below the page is read on with Page, which returns the rows older than
            // it. A held row above the page is read on with PageBefore, which returns the rows
            // newer than it. Both keys use the row's sortDay and code, the same order Select sorts
            // by.
            QList<Entry> page = before ? db_.Page(filter_, PageKey{before->sortDay, before->code}, count, Total())
                                       : db_.PageBefore(filter_, PageKey{after->sortDay, after->code}, count, Total());
            NoteDamage();
            return page;
        }
        QList<Entry> page = db_.PageAt(filter_, first, count, Total());
        NoteDamage();
        return page;
    } catch (...) {
        ReportLater(this, std::current_exception());
        return {};
    }
}

Entry JournalModel::At(int row) const
{
    const Entry* entry = rows_.At(row);
    return entry ? *entry : Entry();
}

void JournalModel::SetVoid(int row, const QString& reason)
{
    // Only the copy in memory is changed, so the row keeps its place without a reload. The whole
    // row is repainted, so the strike-out font and the tooltip follow.
    if (Entry* entry = rows_.Cached(row))
        entry->voidReason = reason;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

Table JournalModel::AsTable(const QString& title)
{
    // The export and the printout keep the journal's columns as a lab's paper journal has
    // them; the protocol numbers are the window's, to find the rows by.
    Table table{title, kHeader.mid(0, kPrintedColumns), Total(), {}};
    // The filter and total are copied, so a later SetFilter does not alter an export under way.
    // Each call to `rows` starts a fresh reader from the newest row. Its key is shared because the
    // reader's lambda may be copied.
    table.rows = [db = &db_, filter = filter_, total = Total()] {
        auto after = std::make_shared<std::optional<PageKey>>();
        return RowReader([db, filter, total, after] {
            const QList<Entry> page = db->Page(filter, *after, kBatch, total);
            QList<TableRow> rows;
            for (const Entry& e : page)
                rows << TableRow{RowCells(e).mid(0, kPrintedColumns), e.voidReason};
            // The key moves to the last row read; an empty batch leaves it where it was.
            if (!page.isEmpty())
                *after = PageKey{page.last().sortDay, page.last().code};
            return rows;
        });
    };
    return table;
}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Total());
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kHeader.size());
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Entry* found = rows_.At(index.row());
    if (!found)
        return {};
    const Entry& e = *found;
    switch (role) {
    case Qt::DisplayRole:
        return RowCell(e, index.column()).text;
    case Qt::BackgroundRole:
        // A date fault colours the whole row, and its text is set black so it stays dark on the
        // violet.
        return DateFault(e).isEmpty() ? QVariant() : QVariant(FaultColor());
    case Qt::ForegroundRole:
        return DateFault(e).isEmpty() ? QVariant() : QVariant(QColor(Qt::black));
    case Qt::FontRole:
        // A void row is struck through but still shown.
        if (!e.voidReason.isEmpty()) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    // The void reason and the date faults share one tooltip, one per line.
    case Qt::ToolTipRole: {
        QStringList tips;
        if (!e.voidReason.isEmpty())
            tips << QStringLiteral("Аннулирована: %1").arg(e.voidReason);
        if (!DateFault(e).isEmpty())
            tips << DateFault(e);
        return tips.isEmpty() ? QVariant() : QVariant(tips.join(u'\n'));
    }
    default:
        return {};
    }
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // QStringList::value gives an empty text for a section beyond the header list.
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
        return kHeader.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace journal
