#include "JournalModel.h"

#include "rtl/DateTime.h"

#include <QFont>

namespace journal {

namespace {

const QStringList kHeader = {
    QStringLiteral("Дата испытания"), QStringLiteral("Заказчик"), QStringLiteral("Средство"), QStringLiteral("№"),
    QStringLiteral("Количество"), QStringLiteral("Изолирующая часть"), QStringLiteral("Время"),
    QStringLiteral("Рабочая часть"), QStringLiteral("Время"), QStringLiteral("Порог зажигания"),
    QStringLiteral("Ток утечки"), QStringLiteral("Специальные требования"), QStringLiteral("Заключение"),
    QStringLiteral("Испытание провел"), QStringLiteral("Брак"), QStringLiteral("Дата следующего испытания"),
    QStringLiteral("Протокол"), QStringLiteral("Аннулирована"), QStringLiteral("№ протокола"),
    QStringLiteral("Протокол партии"),
};

QStringList Cells(const Entry& e, const std::function<QString(const QDate&, const QString&)>& date)
{
    return {date(e.testDate, e.testDateText), e.customer, e.kind, e.number, e.quantity, e.insulatingValue,
            e.insulatingTime, e.workingValue, e.workingTime, e.ignitionThreshold, e.leakageCurrent,
            e.specialRequirements, e.conclusion, e.tester, e.rejected ? QStringLiteral("да") : QString(),
            date(e.nextTestDate, e.nextTestDateText), e.reportFile, e.voidReason, e.protocol, e.batchProtocol};
}

}  // namespace

QString ShortDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return rtl::Formats().locale.toString(date, rtl::Formats().shortDateFormat);
}

QString DateCell(const QDate& date, const QString& text)
{
    if (date.isValid())
        return ShortDate(date);
    if (text.trimmed().isEmpty())
        return {};
    return QStringLiteral("не распознана: %1").arg(text.trimmed());
}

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

JournalModel::JournalModel(Database& db, QObject* parent) : QAbstractTableModel(parent), db_(db) {}

void JournalModel::SetFilter(const Filter& filter)
{
    filter_ = filter;
    Reload();
}

void JournalModel::Reload()
{
    beginResetModel();
    total_ = db_.Count(filter_);
    rows_ = db_.Page(filter_, std::nullopt, PageSize, total_);
    endResetModel();
}

void JournalModel::SetVoid(int row, const QString& reason)
{
    rows_[row].voidReason = reason;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

Table JournalModel::AsTable(const QString& title)
{
    // A page has room for the test, the item, the verdict, the next date and the number.
    Table table{title, kHeader, {}, {0, 1, 2, 3, 4, 12, 13, 14, 15, 17, 18}};
    // Spreadsheets read ISO dates as dates.
    for (const Entry& e : db_.All(filter_))
        table.rows << Cells(e, [](const QDate& d, const QString& text) {
            return d.isValid() ? d.toString(Qt::ISODate) : DateCell(d, text);
        });
    return table;
}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kHeader.size());
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Entry& e = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return Cells(e, DateCell).value(index.column());
    case Qt::BackgroundRole:
        return DateFault(e).isEmpty() ? QVariant() : QVariant(FaultColor());
    case Qt::ForegroundRole:
        return DateFault(e).isEmpty() ? QVariant() : QVariant(QColor(Qt::black));
    case Qt::FontRole:
        if (!e.voidReason.isEmpty()) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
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
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
        return kHeader.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool JournalModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && rows_.size() < total_;
}

void JournalModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const Entry& last = rows_.last();
    const QList<Entry> more = db_.Page(filter_, PageKey{last.sortDay, last.code}, PageSize, total_);
    if (more.isEmpty()) {
        total_ = rows_.size();  // rows went away since the count
        return;
    }
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + more.size() - 1));
    rows_ += more;
    endInsertRows();
}

}  // namespace journal
