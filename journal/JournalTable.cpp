#include "JournalTable.h"

#include "db/SqliteFile.h"

#include <variant>

namespace journal {

namespace {

// The Entry member a column holds; none for the table's own bookkeeping.
using Member = std::variant<std::monostate, qint64 Entry::*, QDate Entry::*, QString Entry::*, bool Entry::*>;

struct Column {
    db::ColumnDeclaration declaration;
    Member member;
    // An empty text is written as null: a row without a report file, a valid row.
    bool nullWhenEmpty = false;
};

// The sort key of the list of items due: rejected items, having no next test, come last.
#define DUE_KEY "coalesce(\"Дата следующего испытания\", '9999-12-31')"

const QList<Column>& Columns()
{
    static const QList<Column> columns = {
        {{QStringLiteral("Код"), QStringLiteral("INTEGER"), true}, &Entry::code},
        {{QStringLiteral("Дата испытания"), QStringLiteral("TEXT"), false, true}, &Entry::testDate},
        {{QStringLiteral("Заказчик"), QStringLiteral("TEXT")}, &Entry::customer},
        {{QStringLiteral("Средство"), QStringLiteral("TEXT")}, &Entry::kind},
        {{QStringLiteral("№"), QStringLiteral("TEXT")}, &Entry::number},
        {{QStringLiteral("Количество"), QStringLiteral("TEXT")}, &Entry::quantity},
        {{QStringLiteral("Изолирующая часть"), QStringLiteral("TEXT")}, &Entry::insulatingValue},
        {{QStringLiteral("Время изолирующей части"), QStringLiteral("TEXT")}, &Entry::insulatingTime},
        {{QStringLiteral("Рабочая часть"), QStringLiteral("TEXT")}, &Entry::workingValue},
        {{QStringLiteral("Время рабочей части"), QStringLiteral("TEXT")}, &Entry::workingTime},
        {{QStringLiteral("Порог зажигания"), QStringLiteral("TEXT")}, &Entry::ignitionThreshold},
        {{QStringLiteral("Ток утечки"), QStringLiteral("TEXT")}, &Entry::leakageCurrent},
        {{QStringLiteral("Специальные требования"), QStringLiteral("TEXT")}, &Entry::specialRequirements},
        {{QStringLiteral("Заключение"), QStringLiteral("TEXT")}, &Entry::conclusion},
        {{QStringLiteral("Испытание провел"), QStringLiteral("TEXT")}, &Entry::tester},
        {{QStringLiteral("Брак"), QStringLiteral("INTEGER"), false, true, QStringLiteral("0")}, &Entry::rejected},
        {{QStringLiteral("Дата следующего испытания"), QStringLiteral("TEXT")}, &Entry::nextTestDate},
        {{QStringLiteral("Файл протокола"), QStringLiteral("TEXT")}, &Entry::reportFile, true},
        {{QStringLiteral("Записано"), QStringLiteral("TEXT"), false, true}, &Entry::writtenAt},
        {{QStringLiteral("Причина аннулирования"), QStringLiteral("TEXT")}, &Entry::voidReason, true},
        // The latest valid test of its item: the list of items due reads only those.
        {{QStringLiteral("Последнее"), QStringLiteral("INTEGER"), false, true, QStringLiteral("0")}, {}},
        // The protocol numbers, "N/YYYY": of the row's own report, and of the batch protocol
        // that lists it.
        {{QStringLiteral("Номер протокола"), QStringLiteral("TEXT")}, &Entry::protocol, true},
        {{QStringLiteral("Протокол партии"), QStringLiteral("TEXT")}, &Entry::batchProtocol, true},
    };
    return columns;
}

QVariant ValueOf(const Entry& entry, const Column& column)
{
    return std::visit(
        [&](auto member) -> QVariant {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::monostate>) {
                return QVariant();
            } else {
                const auto& value = entry.*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, QDate>)
                    return value.isValid() ? QVariant(value.toString(Qt::ISODate)) : QVariant();
                else if constexpr (std::is_same_v<T, QString>)
                    return column.nullWhenEmpty && value.isEmpty() ? QVariant() : QVariant(value);
                else
                    return QVariant(qint64(value));
            }
        },
        column.member);
}

void SetValue(Entry& entry, const Column& column, const QVariant& value)
{
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (!std::is_same_v<M, std::monostate>) {
                auto& field = entry.*member;
                using T = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<T, QDate>)
                    field = QDate::fromString(value.toString(), Qt::ISODate);
                else if constexpr (std::is_same_v<T, QString>)
                    field = value.toString();
                else if constexpr (std::is_same_v<T, bool>)
                    field = value.toLongLong() != 0;
                else
                    field = value.toLongLong();
            }
        },
        column.member);
}

bool HoldsMember(const Column& column)
{
    return !std::holds_alternative<std::monostate>(column.member);
}

}  // namespace

QString DueKey()
{
    return QStringLiteral(DUE_KEY);
}

const db::TableDeclaration& JournalTable()
{
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kTable;
        for (const Column& column : Columns())
            t.columns << column.declaration;
        t.indexes = {
            {QStringLiteral("журнал по дате"), QStringLiteral(R"(("Дата испытания", "Код"))")},
            {QStringLiteral("журнал по заказчику"), QStringLiteral(R"(("Заказчик", "Дата испытания", "Код"))")},
            {QStringLiteral("журнал по средству"), QStringLiteral(R"(("Средство", "Дата испытания", "Код"))")},
            {QStringLiteral("журнал по номеру"), QStringLiteral(R"(("№", "Дата испытания", "Код"))")},
            {QStringLiteral("журнал по изделию"),
             QStringLiteral(R"(("Заказчик", "Средство", "№", "Дата испытания", "Код"))")},
            {QStringLiteral("журнал сроки"), QStringLiteral(R"(()" DUE_KEY R"(, "Код") WHERE "Последнее" = 1)")},
            {QStringLiteral("журнал сроки по заказчику"),
             QStringLiteral(R"(("Заказчик", )" DUE_KEY R"(, "Код") WHERE "Последнее" = 1)")},
            {QStringLiteral("журнал по номеру протокола"), QStringLiteral(R"(("Номер протокола"))")},
            {QStringLiteral("журнал по протоколу партии"), QStringLiteral(R"(("Протокол партии"))")},
        };
        return t;
    }();
    return table;
}

const db::TableDeclaration& ReportTable()
{
    // The code is the journal row's, never numbered here: BIGINT, not INTEGER.
    static const db::TableDeclaration table{kReportTable,
                                            {{QStringLiteral("Код"), QStringLiteral("BIGINT"), true, true},
                                             {QStringLiteral("Протокол"), QStringLiteral("BLOB"), false, true}},
                                            {}};
    return table;
}

QString EntryColumnList(const QStringList& absent)
{
    QStringList quoted;
    for (const Column& column : Columns())
        if (HoldsMember(column))
            quoted << (absent.contains(column.declaration.name) ? QStringLiteral("NULL AS ") : QString())
                          + db::QuoteIdentifier(column.declaration.name);
    return quoted.join(QStringLiteral(", "));
}

Entry EntryOf(const QVariantList& row)
{
    Entry entry;
    qsizetype i = 0;
    for (const Column& column : Columns())
        if (HoldsMember(column))
            SetValue(entry, column, row.value(i++));
    return entry;
}

QStringList InsertColumns()
{
    QStringList quoted;
    for (const Column& column : Columns())
        if (HoldsMember(column) && !column.declaration.key)
            quoted << db::QuoteIdentifier(column.declaration.name);
    return quoted;
}

QVariantList InsertValues(const Entry& entry)
{
    QVariantList values;
    for (const Column& column : Columns())
        if (HoldsMember(column) && !column.declaration.key)
            values << ValueOf(entry, column);
    return values;
}

}  // namespace journal
