/*
 * Keeps an append-only history of row changes in which each row's SHA-256 covers its own values
 * and the previous row's hash. Write runs EnsureTable once per connection, then appends one row
 * per changed field. On a file it reads the last code and hash itself and inserts all rows with
 * one multi-row INSERT; on a server it passes the fields to a stored function that takes an
 * advisory lock and computes the same chain there. ChainHash and the server's value function
 * encode values alike, so either engine's rows can be rechecked by ChainHash. HistoryTable is the
 * one declaration whose column order the select list, ReadRow and DeclaredOrder follow.
 */
#include "History.h"

#include "db/SqliteFile.h"
#include "rtl/Exception.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <pwd.h>
#include <unistd.h>

namespace history {

namespace {

// Quoted once for splicing into statements; catalogue queries compare names against the unquoted
// kTable.
const QString kTableName = db::QuoteIdentifier(kTable);

// Serializes writers of the history on a server, where transactions overlap: the row read
// last is still the last one when the next is written. A role that may only insert and read
// the history can take it, unlike a table lock.
constexpr qint64 kServerChainLock = 0x6f76617374;  // "ovast"

// A value in the text the hash is taken over: null apart from every text.
QByteArray Encoded(const QVariant& value)
{
    // Null becomes "-", and text becomes its UTF-8 byte length, a colon and the bytes: "ab" gives
    // "2:ab" and the empty string "0:". Null and empty therefore differ, and the length prefix
    // keeps a '|' inside a value from shifting field boundaries in the hashed text.
    if (value.isNull())
        return QByteArrayLiteral("-");
    const QByteArray text = value.toString().toUtf8();
    return QByteArray::number(text.size()) + ':' + text;
}

QString UtcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// An array of texts as the server reads its literal; null for no value.
QString ArrayLiteral(const QList<QVariant>& values)
{
    // Backslashes are doubled before quotes are escaped, because the reverse order would double
    // the backslash just added before each quote. A value a"b becomes "a\"b"; a null becomes bare
    // NULL, which the server reads as an SQL null rather than text; an empty list gives {}.
    QStringList items;
    for (const QVariant& v : values)
        items << (v.isNull() ? QStringLiteral("NULL")
                             : u'"' + v.toString().replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) + u'"');
    return u'{' + items.join(u',') + u'}';
}

// On a server the function made with the table appends the rows: one round trip a change.
void AppendOnServer(Sql& sql, const Change& change)
{
    // Values pass through ValueText, as on a file; the code, the hash and the role (current_user)
    // are produced by the server function, not here.
    QVariantList fields, befores, afters;
    for (const Change::Field& field : change.fields) {
        fields << field.name;
        befores << ValueText(field.before);
        afters << ValueText(field.after);
    }
    sql.Query(QStringLiteral("SELECT \"история: добавить\"($1, $2, $3, $4, $5, $6::text[], $7::text[], $8::text[])"),
              {UtcNow(), OperatingSystemUser(), change.table, change.record, change.action, ArrayLiteral(fields),
               ArrayLiteral(befores), ArrayLiteral(afters)});
}

}  // namespace

const db::TableDeclaration& HistoryTable()
{
    // Built on the first call only; a function-local static is initialised exactly once, even with
    // concurrent callers.
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kTable;
        t.columns = {
            {QStringLiteral("Код"), QStringLiteral("INTEGER"), true, true},
            {QStringLiteral("Время"), QStringLiteral("TEXT"), false, true},
            {QStringLiteral("Пользователь"), QStringLiteral("TEXT"), false, true},
            {QStringLiteral("Роль"), QStringLiteral("TEXT")},
            {QStringLiteral("Таблица"), QStringLiteral("TEXT"), false, true},
            {QStringLiteral("Запись"), QStringLiteral("TEXT"), false, true},
            {QStringLiteral("Действие"), QStringLiteral("TEXT"), false, true},
            {QStringLiteral("Поле"), QStringLiteral("TEXT"), false, true},
            {QStringLiteral("Было"), QStringLiteral("TEXT")},
            {QStringLiteral("Стало"), QStringLiteral("TEXT")},
            {QStringLiteral("Хеш"), QStringLiteral("TEXT"), false, true},
        };
        // Both index names begin with the prefix that EnsureTable's catalogue queries match with
        // LIKE.
        t.indexes = {
            {QStringLiteral("история по записи"), QStringLiteral("(\"Таблица\", \"Запись\", \"Код\")")},
            {QStringLiteral("история по времени"), QStringLiteral("(\"Время\")")},
        };
        return t;
    }();
    return table;
}

QString SelectList()
{
    QStringList names;
    for (const db::ColumnDeclaration& c : HistoryTable().columns)
        names << db::QuoteIdentifier(c.name);
    return names.join(QStringLiteral(", "));
}

Row ReadRow(const QVariantList& v)
{
    // Each value found by its column's name in the declaration the select list was made from.
    static const auto at = [](const char* name) {
        const QString wanted = QString::fromUtf8(name);
        const QList<db::ColumnDeclaration>& columns = HistoryTable().columns;
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns[i].name == wanted)
                return i;
        Q_UNREACHABLE();
        return qsizetype(-1);
    };
    static const qsizetype code = at("Код"), time = at("Время"), user = at("Пользователь"), role = at("Роль"),
                           table = at("Таблица"), record = at("Запись"), action = at("Действие"), field = at("Поле"),
                           before = at("Было"), after = at("Стало"), hash = at("Хеш");
    // Keeps null apart from empty text in the two nullable value columns and turns every other
    // value into a string.
    const auto text = [&v](qsizetype i) { return v[i].isNull() ? QVariant() : QVariant(v[i].toString()); };
    Row row;
    row.code = v[code].toLongLong();
    row.time = v[time].toString();
    row.user = v[user].toString();
    row.role = v[role].toString();
    row.table = v[table].toString();
    row.record = v[record].toString();
    row.action = v[action].toString();
    row.field = v[field].toString();
    row.before = text(before);
    row.after = text(after);
    row.hash = v[hash].toString();
    return row;
}

QStringList GuardStatements(bool server)
{
    const QString refusal = QStringLiteral("История изменений не изменяется и не удаляется");
    QStringList sql;
    if (server) {
        // The refusal function backs two triggers that stop every update, delete and truncate, and
        // PUBLIC loses those privileges. The append function takes kServerChainLock and reads the
        // last code and hash, 0 and '' on an empty table, so numbering starts at 1. For each field
        // it hashes the same '|'-joined encoded values as ChainHash, with the role taken from
        // current_user, then inserts the row.
        sql << QStringLiteral("CREATE OR REPLACE FUNCTION \"история только добавляется\"() RETURNS trigger "
                              "LANGUAGE plpgsql AS $f$ BEGIN RAISE EXCEPTION '%1'; END $f$")
                   .arg(refusal)
            << QStringLiteral("CREATE OR REPLACE TRIGGER \"история неизменна\" BEFORE UPDATE OR DELETE ON %1 "
                              "FOR EACH ROW EXECUTE FUNCTION \"история только добавляется\"()")
                   .arg(kTableName)
            << QStringLiteral("CREATE OR REPLACE TRIGGER \"история не очищается\" BEFORE TRUNCATE ON %1 "
                              "FOR EACH STATEMENT EXECUTE FUNCTION \"история только добавляется\"()")
                   .arg(kTableName)
            << QStringLiteral("REVOKE UPDATE, DELETE, TRUNCATE ON %1 FROM PUBLIC").arg(kTableName)
            // The rows of one change appended in one round trip: the same chain as ChainHash
            // makes, read after the lock, in a statement of the function's own.
            << QStringLiteral("CREATE OR REPLACE FUNCTION \"история: значение\"(v text) RETURNS text LANGUAGE sql "
                              "IMMUTABLE AS $f$ SELECT CASE WHEN v IS NULL THEN '-' ELSE octet_length(v) || ':' || v "
                              "END $f$")
            << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION \"история: добавить\"(t text, u text, tab text, rec text, act text, "
                   "fields text[], befores text[], afters text[]) RETURNS void LANGUAGE plpgsql AS $f$ DECLARE "
                   "code bigint; prev text; h text; r text := current_user; i int; BEGIN "
                   "PERFORM pg_advisory_xact_lock(%2); "
                   "SELECT \"Код\", \"Хеш\" INTO code, prev FROM %1 ORDER BY \"Код\" DESC LIMIT 1; "
                   "code := coalesce(code, 0); prev := coalesce(prev, ''); "
                   "FOR i IN 1 .. coalesce(array_length(fields, 1), 0) LOOP code := code + 1; "
                   "h := encode(sha256(convert_to(prev || '|' || \"история: значение\"(code::text) || '|' || "
                   "\"история: значение\"(t) || '|' || \"история: значение\"(u) || '|' || \"история: значение\"(r) "
                   "|| '|' || \"история: значение\"(tab) || '|' || \"история: значение\"(rec) || '|' || "
                   "\"история: значение\"(act) || '|' || \"история: значение\"(fields[i]) || '|' || "
                   "\"история: значение\"(befores[i]) || '|' || \"история: значение\"(afters[i]), 'UTF8')), 'hex'); "
                   "INSERT INTO %1 VALUES (code, t, u, r, tab, rec, act, fields[i], befores[i], afters[i], h); "
                   "prev := h; END LOOP; END $f$")
                   .arg(kTableName)
                   .arg(kServerChainLock);
    } else {
        // SQLite has no TRUNCATE, so two triggers suffice; IF NOT EXISTS keeps them when they
        // already exist.
        for (const char* event : {"UPDATE", "DELETE"})
            sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"история: %1\" BEFORE %1 ON %2 "
                                  "BEGIN SELECT RAISE(ABORT, '%3'); END")
                       .arg(QLatin1String(event), kTableName, refusal);
    }
    return sql;
}

bool TableExists(Sql& sql, const QString& table)
{
    const QString exists = sql.IsServer()
                               ? QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() "
                                                "AND tablename = $1")
                               : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = $1");
    // An empty result reads as 0 and gives false; a query error propagates to the caller.
    return sql.Query(exists, {table}).value(0).value(0).toLongLong() > 0;
}

bool EnsureTable(Sql& sql)
{
    // The table, its two indexes and its triggers (two on either engine); on a server also
    // its three functions.
    const int expected = sql.IsServer() ? 8 : 5;
    // On a server the total counts the table (1), its two prefixed indexes, its two non-internal
    // triggers and the three prefixed functions, 8 in all. On a file it counts the sqlite_master
    // rows of the table, its two named indexes and its two triggers, 5 in all; the name filter
    // leaves out any index without the prefix.
    const QString count =
        sql.IsServer()
            ? QStringLiteral("SELECT (SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND "
                             "tablename = $1) + (SELECT count(*) FROM pg_indexes WHERE schemaname = "
                             "current_schema() AND tablename = $1 AND indexname LIKE 'история%') + (SELECT "
                             "count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid WHERE c.relname = "
                             "$1 AND NOT t.tgisinternal) + (SELECT count(*) FROM pg_proc WHERE proname LIKE 'история%')")
            : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE tbl_name = $1 AND (type <> 'index' OR name "
                             "LIKE 'история%')");
    // When every piece is counted, nothing is locked or run, so the usual call costs one query.
    if (sql.Query(count, {kTable}).value(0).value(0).toLongLong() >= expected)
        return false;
    // Programs sharing a server that make the table at the same moment take turns.
    if (sql.IsServer())
        sql.Query(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kServerChainLock));
    const db::TableDeclaration& table = HistoryTable();
    QStringList present;
    // Presence is read again after the lock, since another program may have made pieces meanwhile;
    // only the missing table and indexes are created.
    for (const QVariantList& row :
         sql.Query(sql.IsServer() ? QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
                                                   "AND tablename = $1 UNION ALL SELECT indexname FROM pg_indexes "
                                                   "WHERE schemaname = current_schema() AND tablename = $1")
                                  : QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = $1"),
                   {kTable}))
        present << row.value(0).toString();
    QStringList statements;
    if (!present.contains(kTable))
        statements << (sql.IsServer() ? table.ServerDefinition() : table.FileDefinition());
    // IndexDefinitions() is read in step with indexes, so the two lists must stay in the same
    // order.
    for (qsizetype i = 0; i < table.indexes.size(); ++i)
        if (!present.contains(table.indexes[i].name))
            statements << table.IndexDefinitions()[i];
    // Every guard statement is issued on each repair, because each one either replaces or keeps
    // what exists.
    statements << GuardStatements(sql.IsServer());
    try {
        for (const QString& statement : statements)
            sql.Query(statement);
    } catch (const rtl::Exception& error) {
        throw rtl::EDatabaseError(QStringLiteral("Таблица истории изменений не создана. %1").arg(error.Message()));
    }
    return true;
}

QVariant ValueText(const QVariant& value)
{
    // Doubles use the shortest text that reads back the same, 0.1 as "0.1"; bytes become 0x and
    // lowercase hex, {0x0A, 0xFF} as "0x0aff"; bools become "1" or "0".
    if (value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::Bool:
        return QString::number(value.toBool() ? 1 : 0);
    default:
        return value.toString();
    }
}

QString ChainHash(const QString& previous, const Row& row)
{
    // The previous hash is hex, so Latin-1 loses nothing, and the first row starts from the empty
    // string. Each value is preceded by '|', so a first row with code 1 begins "|1:1". The row's
    // own hash is left out of the text, and an empty role is hashed as null, as DeclaredOrder
    // stores it.
    QByteArray text = previous.toLatin1();
    text.reserve(512);
    const auto add = [&text](const QVariant& value) {
        text += '|';
        text += Encoded(value);
    };
    add(row.code);
    add(row.time);
    add(row.user);
    add(row.role.isEmpty() ? QVariant() : QVariant(row.role));
    add(row.table);
    add(row.record);
    add(row.action);
    add(row.field);
    add(row.before);
    add(row.after);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString OperatingSystemUser()
{
    // Read once: the user a program runs as does not change while it runs.
    static const QString user = [] {
        // Uses the account name of the effective user, then the USER variable when there is no
        // entry, then the numeric uid when that is empty too.
        if (const passwd* entry = getpwuid(geteuid()))
            return QString::fromLocal8Bit(entry->pw_name);
        const QString name = qEnvironmentVariable("USER");
        return name.isEmpty() ? QString::number(geteuid()) : name;
    }();
    return user;
}

namespace {

// A row's values in the order of the declared columns, as the select list names them.
QVariantList DeclaredOrder(const Row& row)
{
    // Values are matched by name, so their order follows HistoryTable's columns wherever those
    // move; an empty role is stored as null, matching ChainHash.
    const QHash<QString, QVariant> byName = {
        {QStringLiteral("Код"), row.code},
        {QStringLiteral("Время"), row.time},
        {QStringLiteral("Пользователь"), row.user},
        {QStringLiteral("Роль"), row.role.isEmpty() ? QVariant() : QVariant(row.role)},
        {QStringLiteral("Таблица"), row.table},
        {QStringLiteral("Запись"), row.record},
        {QStringLiteral("Действие"), row.action},
        {QStringLiteral("Поле"), row.field},
        {QStringLiteral("Было"), row.before},
        {QStringLiteral("Стало"), row.after},
        {QStringLiteral("Хеш"), row.hash},
    };
    QVariantList values;
    for (const db::ColumnDeclaration& c : HistoryTable().columns)
        values << byName.value(c.name);
    return values;
}

}  // namespace

void Write(Sql& sql, const Change& change, bool* ready)
{
    // A change without fields writes nothing and does not even check the table.
    if (change.fields.isEmpty())
        return;
    // The table check runs once per connection: after EnsureTable succeeds the flag stays set; if
    // it throws, the flag stays clear and the next write tries again.
    if (!*ready) {
        EnsureTable(sql);
        *ready = true;
    }
    if (sql.IsServer()) {
        AppendOnServer(sql, change);
        return;
    }
    // The file's writers take turns from the start of their transaction.
    const QVariantList last =
        sql.Query(QStringLiteral("SELECT \"Код\", \"Хеш\" FROM %1 ORDER BY \"Код\" DESC LIMIT 1").arg(kTableName))
            .value(0);
    Row row;
    row.time = UtcNow();
    row.user = OperatingSystemUser();
    row.table = change.table;
    row.record = change.record;
    row.action = change.action;
    // An empty table yields an empty row, so code starts from 0 and previous from the empty
    // string, and the first field gets code 1.
    qint64 code = last.value(0).toLongLong();
    QString previous = last.value(1).toString();
    QStringList tuples;
    QVariantList arguments;
    // Each field takes the next code and chains on the hash just computed, so a change of three
    // fields after code 41 writes 42, 43 and 44, linked in order.
    for (const Change::Field& field : change.fields) {
        row.code = ++code;
        row.field = field.name;
        row.before = ValueText(field.before);
        row.after = ValueText(field.after);
        row.hash = ChainHash(previous, row);
        previous = row.hash;
        const QVariantList values = DeclaredOrder(row);
        QStringList marks;
        // Marks continue across tuples: with 11 columns the first tuple uses $1 to $11 and the
        // second $12 to $22.
        for (qsizetype i = 1; i <= values.size(); ++i)
            marks << u'$' + QString::number(arguments.size() + i);
        tuples << u'(' + marks.join(QStringLiteral(", ")) + u')';
        arguments << values;
    }
    // All rows go in one INSERT within the transaction under way, using the same column list the
    // checker reads them back with.
    sql.Query(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                  .arg(kTableName, SelectList(), tuples.join(QStringLiteral(", "))),
              arguments);
}

}  // namespace history
