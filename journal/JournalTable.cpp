/*
 * Declares the journal's tables once for both database engines and maps the journal's columns to
 * Entry members. One static column list, Columns(), feeds the table declaration, the SELECT list,
 * the reading of a row into an Entry and the insert's columns and values. Each of these walks that
 * list in the same order and skips the same columns. ValueOf and SetValue convert between an Entry
 * member and a database value according to the member's type. Beside it sit the declarations for
 * archived reports, items due and noted changes, and the triggers that fill the changes table on
 * either engine.
 */
#include "JournalTable.h"

#include "JournalText.h"
#include "db/PgEngine.h"
#include "db/SqliteFile.h"

#include <variant>

namespace journal {

namespace {

// The Entry member a column holds; none for the table's own bookkeeping.
using Member = std::variant<std::monostate, qint64 Entry::*, QDate Entry::*, QString Entry::*, bool Entry::*>;

// One journal column: its declaration for the table, and the Entry member it reads into and writes
// from, chosen through the variant; an empty variant marks a column Entry does not hold.
struct Column {
    db::ColumnDeclaration declaration;
    Member member;
    // An empty text is written as null: a row without a report file, a valid row.
    bool nullWhenEmpty = false;
    // For a date: where the text as stored is kept, to show one that cannot be read.
    QString Entry::* text = nullptr;
};

// The test day the journal is sorted and filtered by: the date read when the row keeps one
// beside its text, else the text, which is then plain ISO.
#define DAY "coalesce(\"День\", \"Дата испытания\")"

// The order here is the order of the SELECT list and of the values EntryOf reads, so a column is
// added by appending it. A column the table keeps on its own is given an empty member ({}), as
// День is, and is then left out of reads and inserts. The list is built once, on the first call.
const QList<Column>& Columns()
{
    static const QList<Column> columns = {
        {{QStringLiteral("Код"), QStringLiteral("INTEGER"), true}, &Entry::code},
        {{QStringLiteral("Дата испытания"), QStringLiteral("TEXT"), false, true}, &Entry::testDate, false, &Entry::testDateText},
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
        {{QStringLiteral("Дата следующего испытания"), QStringLiteral("TEXT")}, &Entry::nextTestDate, false, &Entry::nextTestDateText},
        {{QStringLiteral("Файл протокола"), QStringLiteral("TEXT")}, &Entry::reportFile, true},
        {{QStringLiteral("Записано"), QStringLiteral("TEXT"), false, true}, &Entry::writtenAt},
        {{QStringLiteral("Причина аннулирования"), QStringLiteral("TEXT")}, &Entry::voidReason, true},
        // The test day read from a date text that is not plain ISO (SortDay); the program
        // keeps it, for rows any program writes, as it learns of them.
        {{QStringLiteral("День"), QStringLiteral("TEXT")}, {}},
        // The protocol numbers, "N/YYYY": of the row's own report, and of the batch protocol
        // that lists it.
        {{QStringLiteral("Номер протокола"), QStringLiteral("TEXT")}, &Entry::protocol, true},
        {{QStringLiteral("Протокол партии"), QStringLiteral("TEXT")}, &Entry::batchProtocol, true},
    };
    return columns;
}

// Gives null for a column without a member, and a date as ISO text, or null when the date is
// invalid. A text goes as it is, or as null when it is empty and the column asks for that.
// Anything else, the bool Брак among them, goes as a qint64, so true is written as 1. A date is
// written from the QDate, not from the text kept beside it.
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

// Does the reverse of ValueOf. A date column runs the stored text through ReadDate and, when it
// has a text member, keeps the text too: "08.03.2026" gives the date 2026-03-08 and the text
// "08.03.2026", while null gives an invalid date and an empty text. A bool is true for any nonzero
// number, and a column without a member is left alone.
void SetValue(Entry& entry, const Column& column, const QVariant& value)
{
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (!std::is_same_v<M, std::monostate>) {
                auto& field = entry.*member;
                using T = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<T, QDate>) {
                    field = ReadDate(value.toString());
                    if (column.text)
                        entry.*column.text = value.toString();
                } else if constexpr (std::is_same_v<T, QString>) {
                    field = value.toString();
                } else if constexpr (std::is_same_v<T, bool>) {
                    field = value.toLongLong() != 0;
                } else {
                    field = value.toLongLong();
                }
            }
        },
        column.member);
}

// False only for columns the table keeps without an Entry member; every read and insert list
// filters on it, so their positions agree.
bool HoldsMember(const Column& column)
{
    return !std::holds_alternative<std::monostate>(column.member);
}

}  // namespace

// The DAY text itself, for queries that sort or filter by day; the indexes below are built on the
// same text, so a query written with it matches their expression.
QString DayExpression()
{
    return QStringLiteral(DAY);
}

// The table's columns are those of Columns(), День included. Each index pairs a name with its
// column list in parentheses. DAY is spliced in as an adjacent string literal, and every day index
// ends with Код so the rows of one day keep a fixed order.
const db::TableDeclaration& JournalTable()
{
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kTable;
        for (const Column& column : Columns())
            t.columns << column.declaration;
        t.indexes = {
            {QStringLiteral("журнал по дню"), QStringLiteral("(" DAY ", \"Код\")")},
            {QStringLiteral("журнал по заказчику и дню"), QStringLiteral("(\"Заказчик\", " DAY ", \"Код\")")},
            {QStringLiteral("журнал по средству и дню"), QStringLiteral("(\"Средство\", " DAY ", \"Код\")")},
            {QStringLiteral("журнал по номеру и дню"), QStringLiteral("(\"№\", " DAY ", \"Код\")")},
            {QStringLiteral("журнал по изделию"),
             QStringLiteral(R"(("Заказчик", "Средство", "№", "Дата испытания", "Код"))")},
            {QStringLiteral("журнал по номеру протокола"), QStringLiteral(R"(("Номер протокола"))")},
            {QStringLiteral("журнал по протоколу партии"), QStringLiteral(R"(("Протокол партии"))")},
        };
        return t;
    }();
    return table;
}

// Two columns, the journal row's code and the report itself, and no indexes.
const db::TableDeclaration& ReportTable()
{
    // The code is the journal row's, never numbered here: BIGINT, not INTEGER.
    static const db::TableDeclaration table{kReportTable,
                                            {{QStringLiteral("Код"), QStringLiteral("BIGINT"), true, true},
                                             {QStringLiteral("Протокол"), QStringLiteral("BLOB"), false, true}},
                                            {}};
    return table;
}

// Names only; none of them is used by the indexes JournalTable or DueTable declare, so dropping
// these leaves those intact.
QStringList ObsoleteIndexes()
{
    return {QStringLiteral("журнал по дате"), QStringLiteral("журнал по заказчику"), QStringLiteral("журнал по средству"),
            QStringLiteral("журнал по номеру"), QStringLiteral("журнал сроки"),
            QStringLiteral("журнал сроки по заказчику")};
}

// One row per item, keyed by Изделие. Порядок holds the list's order, and both indexes end with
// Код so equal orders stay in a fixed sequence; the second index serves the list of one customer.
const db::TableDeclaration& DueTable()
{
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kDueTable;
        t.columns = {
            {QStringLiteral("Изделие"), QStringLiteral("TEXT"), true},
            {QStringLiteral("Код"), QStringLiteral("INTEGER"), false, true},
            {QStringLiteral("Заказчик"), QStringLiteral("TEXT")},
            {QStringLiteral("Средство"), QStringLiteral("TEXT")},
            {QStringLiteral("№"), QStringLiteral("TEXT")},
            {QStringLiteral("Дата испытания"), QStringLiteral("TEXT")},
            {QStringLiteral("Брак"), QStringLiteral("INTEGER"), false, true, QStringLiteral("0")},
            {QStringLiteral("Дата следующего испытания"), QStringLiteral("TEXT")},
            {QStringLiteral("Порядок"), QStringLiteral("INTEGER"), false, true},
        };
        t.indexes = {
            {QStringLiteral("сроки по порядку"), QStringLiteral(R"(("Порядок", "Код"))")},
            {QStringLiteral("сроки по заказчику"), QStringLiteral(R"(("Заказчик", "Порядок", "Код"))")},
        };
        return t;
    }();
    return table;
}

// Номер is the key; Код and the item's texts are filled by the triggers below.
const db::TableDeclaration& ChangesTable()
{
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kChangesTable;
        t.columns = {
            {QStringLiteral("Номер"), QStringLiteral("INTEGER"), true},
            {QStringLiteral("Код"), QStringLiteral("INTEGER")},
            {QStringLiteral("Заказчик"), QStringLiteral("TEXT")},
            {QStringLiteral("Средство"), QStringLiteral("TEXT")},
            {QStringLiteral("№"), QStringLiteral("TEXT")},
        };
        return t;
    }();
    return table;
}

namespace {

// The columns whose change can change a row's test day or its item's latest test.
const char* const kWatched = "\"Код\", \"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", \"Брак\", "
                             "\"Дата следующего испытания\", \"Причина аннулирования\"";

}  // namespace

// The order matters: TriggerDefinitions uses the first name for insert, the second for update and
// the third for delete.
QStringList TriggerNames()
{
    return {QStringLiteral("журнал: запись добавлена"), QStringLiteral("журнал: запись изменена"),
            QStringLiteral("журнал: запись удалена")};
}

// An insert notes the new code with no texts, as there were none before. An update notes the new
// code with the item's texts as they were, and a delete notes the old code and texts. An update
// fires only when it names a column of kWatched, so writing День or the report file alone notes
// nothing.
QStringList TriggerDefinitions(bool server)
{
    const QStringList names = TriggerNames();
    const QString watched = QString::fromUtf8(kWatched);
    const QString insert = QStringLiteral("INSERT INTO \"Изменения журнала\" (\"Код\", \"Заказчик\", \"Средство\", \"№\") ");
    // For the file, three triggers, each with its own INSERT; SQLite runs them once per row.
    if (!server) {
        const QString trigger = QStringLiteral("CREATE TRIGGER \"%1\" AFTER %2 ON \"Журнал\" BEGIN %3VALUES (%4); END");
        return {trigger.arg(names[0], QStringLiteral("INSERT"), insert, QStringLiteral("new.\"Код\", NULL, NULL, NULL")),
                trigger.arg(names[1], QStringLiteral("UPDATE OF ") + watched, insert,
                            QStringLiteral("new.\"Код\", old.\"Заказчик\", old.\"Средство\", old.\"№\"")),
                trigger.arg(names[2], QStringLiteral("DELETE"), insert,
                            QStringLiteral("old.\"Код\", old.\"Заказчик\", old.\"Средство\", old.\"№\""))};
    }
    // The server also tells the programs listening, as the program tells of its own writes.
    const QString function =
        QStringLiteral("CREATE OR REPLACE FUNCTION \"журнал: запомнить изменение\"() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN "
                       "IF TG_OP = 'INSERT' THEN %1VALUES (NEW.\"Код\", NULL, NULL, NULL); "
                       "ELSIF TG_OP = 'UPDATE' THEN %1VALUES (NEW.\"Код\", OLD.\"Заказчик\", OLD.\"Средство\", OLD.\"№\"); "
                       "ELSE %1VALUES (OLD.\"Код\", OLD.\"Заказчик\", OLD.\"Средство\", OLD.\"№\"); "
                       "END IF; "
                       "PERFORM pg_notify('%2', '[\"Журнал\"]'); "
                       "RETURN NULL; END $$")
            .arg(insert, QString::fromLatin1(db::PgEngine::Channel));
    // Row-level triggers, one per event, all calling the one function, which tells the event apart
    // by TG_OP.
    const QString trigger = QStringLiteral("CREATE TRIGGER \"%1\" AFTER %2 ON \"Журнал\" FOR EACH ROW "
                                           "EXECUTE FUNCTION \"журнал: запомнить изменение\"()");
    // The function comes first, since the triggers name it when they are made.
    return {function, trigger.arg(names[0], QStringLiteral("INSERT")),
            trigger.arg(names[1], QStringLiteral("UPDATE OF ") + watched), trigger.arg(names[2], QStringLiteral("DELETE"))};
}

// Quoted names of the member columns in Columns() order. A name listed in absent becomes NULL AS
// followed by the quoted name, so the SELECT still yields a value at that position, which EntryOf
// reads as empty text, an invalid date or zero.
QString EntryColumnList(const QStringList& absent)
{
    QStringList quoted;
    for (const Column& column : Columns())
        if (HoldsMember(column))
            quoted << (absent.contains(column.declaration.name) ? QStringLiteral("NULL AS ") : QString())
                          + db::QuoteIdentifier(column.declaration.name);
    return quoted.join(QStringLiteral(", "));
}

// Takes the values by position, counting only member columns, so row must come from a SELECT of
// EntryColumnList; a short row reads its missing values as null.
Entry EntryOf(const QVariantList& row)
{
    Entry entry;
    qsizetype i = 0;
    for (const Column& column : Columns())
        if (HoldsMember(column))
            SetValue(entry, column, row.value(i++));
    return entry;
}

// The member columns without the key, so Entry::code is never written.
QStringList InsertColumns()
{
    QStringList quoted;
    for (const Column& column : Columns())
        if (HoldsMember(column) && !column.declaration.key)
            quoted << db::QuoteIdentifier(column.declaration.name);
    return quoted;
}

// Values in the order of InsertColumns, chosen by the same filter.
QVariantList InsertValues(const Entry& entry)
{
    QVariantList values;
    for (const Column& column : Columns())
        if (HoldsMember(column) && !column.declaration.key)
            values << ValueOf(entry, column);
    return values;
}

}  // namespace journal
