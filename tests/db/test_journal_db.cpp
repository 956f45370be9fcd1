// The test journal's queries on the demo database, run on the SQLite file and, with
// "-server", on a throw-away PostgreSQL server holding the file's copy: filters and pages
// against the same condition asked directly, the due list, voiding, two programs appending at
// once, the table made when missing, read-only databases and an unreachable server.

#include "DbTestSupport.h"
#include "PgTestServer.h"

#include "db/ServerCopy.h"
#include "db/ServerWatch.h"
#include "journal/JournalConnection.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalText.h"
#include "journal/RowWindow.h"
#include "journal/ReportArchive.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace {

const QString kDatabase = QStringLiteral("journal");

journal::Entry Test(const QString& customer, const QString& kind, const QString& number, QDate tested,
                    QDate next, bool rejected = false)
{
    journal::Entry e;
    e.customer = customer;
    e.kind = kind;
    e.number = number;
    e.testDate = tested;
    e.nextTestDate = next;
    e.rejected = rejected;
    e.conclusion = rejected ? QStringLiteral("Не годно") : QStringLiteral("Годно");
    return e;
}

QStringList Codes(const QList<journal::Entry>& rows)
{
    QStringList codes;
    for (const journal::Entry& e : rows)
        codes << QString::number(e.code);
    return codes;
}

QStringList DueCodes(const QList<journal::DueItem>& items)
{
    QStringList codes;
    for (const journal::DueItem& item : items)
        codes << QString::number(item.code);
    return codes;
}

// A text for SQL, quoted; NULL for a null string.
QString Sql(const QString& text)
{
    return text.isNull() ? QStringLiteral("NULL") : u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A test as this suite reads it: texts as stored, dates as the test knows them to mean.
struct Row {
    qint64 code = 0;
    QString customer, kind, number;
    QDate day;       // the test date meant; invalid for one no reader can know
    bool rejected = false;
    QDate next;      // the next test meant; invalid when missing or unreadable
    bool voided = false;
};

// The list of items due as a person would make it from the rows, written apart from the
// program: an item is its texts read without case, spaces around and between, or the dots
// of "ё"; its latest valid test is the one of the latest known day (then the last written);
// the list goes by the next test, those without one readable after them, rejected ones last.
QStringList ExpectedDue(const QList<Row>& rows)
{
    const auto person = [](const QString& t) { return t.simplified().toLower().replace(u'ё', u'е'); };
    QMap<QString, Row> latest;
    for (const Row& r : rows) {
        if (r.voided)
            continue;
        const QString item = person(r.customer) + u'|' + person(r.kind) + u'|' + person(r.number);
        const auto found = latest.find(item);
        const auto later = [](const Row& a, const Row& b) {
            if (a.day.isValid() != b.day.isValid())
                return a.day.isValid();
            return a.day != b.day ? a.day > b.day : a.code > b.code;
        };
        if (found == latest.end() || later(r, *found))
            latest[item] = r;
    }
    QList<Row> items = latest.values();
    const auto place = [](const Row& r) { return r.rejected ? 2 : r.next.isValid() ? 0 : 1; };
    std::sort(items.begin(), items.end(), [&](const Row& a, const Row& b) {
        if (place(a) != place(b))
            return place(a) < place(b);
        if (place(a) == 0 && a.next != b.next)
            return a.next < b.next;
        return a.code < b.code;
    });
    QStringList codes;
    for (const Row& r : items)
        codes << QString::number(r.code);
    return codes;
}

}  // namespace

class JournalDbTest : public QObject {
    Q_OBJECT

public:
    // Without a server the journal is in the file.
    explicit JournalDbTest(PgTestServer* server) : server_(server) {}

private:
    PgTestServer* server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;  // the database's name in the program's folder

    // The first column of a query's rows where the journal is kept.
    QStringList Column(const QString& sql) const
    {
        return server_ ? server_->Query(kDatabase, sql) : FileColumn(path_, sql);
    }
    void Exec(const QString& sql) const
    {
        if (server_)
            server_->Exec(kDatabase, sql);
        else
            ExecSql(path_, sql);
    }
    // The tables, their indexes and the journal's triggers as the database lists them.
    QStringList JournalObjects() const
    {
        const QString tables = QStringLiteral("('Журнал', 'Сроки испытаний', 'Изменения журнала')");
        return Column(server_ ? QStringLiteral("SELECT tablename FROM pg_tables WHERE tablename IN %1 UNION ALL "
                                               "SELECT indexname FROM pg_indexes WHERE tablename IN %1 "
                                               "AND indexname NOT LIKE '%pkey' UNION ALL SELECT tgname FROM pg_trigger "
                                               "WHERE tgrelid = '\"Журнал\"'::regclass AND NOT tgisinternal ORDER BY 1")
                                    .arg(tables)
                              : QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name IN %1 "
                                               "AND name NOT LIKE 'sqlite_%' ORDER BY 1")
                                    .arg(tables));
    }
    // The columns as the database declares them.
    QStringList ColumnTypes() const
    {
        return Column(server_ ? QStringLiteral("SELECT column_name || ' ' || data_type || ' ' || is_nullable || ' ' || "
                                               "coalesce(column_default, '') || ' ' || is_identity FROM "
                                               "information_schema.columns WHERE table_name = 'Журнал' ORDER BY ordinal_position")
                              : QStringLiteral("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                                               "ifnull(dflt_value, '') || ' ' || pk FROM pragma_table_info('Журнал')"));
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        if (!server_) {
            ExecSql(path_, DemoSql());
            return;
        }
        // The demo file moved to the server as the copying command moves it; no file remains.
        const QString source = dir_->filePath(QStringLiteral("demo.sqlite"));
        ExecSql(source, DemoSql());
        server_->CreateDatabase(kDatabase);
        db::CopySqliteToServer(source, server_->ConnInfo(kDatabase));
        QFile::remove(source);
        server_->WriteSettings(dir_->path(), kDatabase);
    }
    void cleanup() { dir_.reset(); }

    // Each filter: the count, every row and the rows page by page, newest first, are those of
    // the same condition asked directly.
    void filters_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("condition");
        const QDate none;
        QTest::newRow("none") << "" << "" << "" << none << none << "1 = 1";
        QTest::newRow("customer, any case, inside the name")
            << "водокан" << "" << "" << none << none << "\"Заказчик\" = 'МУП «Водоканал»'";
        QTest::newRow("kind, upper case") << "" << "УКАЗАТЕЛЬ" << "" << none << none << "\"Средство\" LIKE 'Указатель%'";
        QTest::newRow("most kinds") << "" << "е" << "" << none << none << "\"Средство\" LIKE '%е%'";
        QTest::newRow("number from its start") << "" << "" << "12" << none << none << "\"№\" LIKE '12%'";
        QTest::newRow("number with the others")
            << "" << "перчат" << "1" << QDate(2015, 1, 1) << none
            << "\"Средство\" = 'Перчатки диэлектрические' AND \"№\" LIKE '1%' AND \"Дата испытания\" >= '2015-01-01'";
        QTest::newRow("date range, ends included")
            << "" << "" << "" << QDate(2020, 1, 1) << QDate(2021, 12, 31)
            << "\"Дата испытания\" BETWEEN '2020-01-01' AND '2021-12-31'";
        QTest::newRow("combined") << "ООО" << "перчат" << "" << QDate(2018, 1, 1) << none
                                  << "\"Заказчик\" LIKE 'ООО%' AND \"Средство\" = 'Перчатки диэлектрические' "
                                     "AND \"Дата испытания\" >= '2018-01-01'";
        QTest::newRow("nothing matches") << "нет такого" << "" << "" << none << none << "1 = 0";
    }
    void filters()
    {
        QFETCH(QString, customer);
        QFETCH(QString, kind);
        QFETCH(QString, number);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, condition);
        const journal::Filter filter{customer, kind, number, from, to};
        const QStringList expected = Column(
            QStringLiteral("SELECT \"Код\" FROM \"Журнал\" WHERE %1 ORDER BY \"Дата испытания\" DESC, \"Код\" DESC")
                .arg(condition));
        journal::Database db(path_);
        const qint64 count = db.Count(filter);
        QCOMPARE(count, expected.size());
        QCOMPARE(Codes(db.All(filter)), expected);
        QStringList paged;
        std::optional<journal::PageKey> after;
        for (;;) {
            const QList<journal::Entry> page = db.Page(filter, after, 7, count);
            paged += Codes(page);
            if (page.size() < 7)
                break;
            after = journal::PageKey{page.last().sortDay, page.last().code};
        }
        QCOMPARE(paged, expected);
        // Any place of the list, counted from either end, and the rows just before a row.
        for (const qint64 first : {qint64(0), qint64(5), count / 2, count - 9, count - 3}) {
            if (first < 0 || first >= count)
                continue;
            const QList<journal::Entry> at = db.PageAt(filter, first, 7, count);
            QCOMPARE(Codes(at), expected.mid(first, 7));
            if (first > 0)
                QCOMPARE(Codes(db.PageBefore(filter, journal::PageKey{at[0].sortDay, at[0].code}, 4, count)),
                         expected.mid(std::max<qint64>(0, first - 4), std::min<qint64>(first, 4)));
        }
    }

    // The rows a view shows are read with their page, from a neighbour's row when one is at
    // hand; however far the view is scrolled, only the pages shown last are kept.
    void rowWindowKeepsFewPages()
    {
        using Window = journal::RowWindow<qint64>;
        constexpr qint64 Rows = 100 * Window::PageSize + 17;
        int fromNeighbour = 0, counted = 0;
        Window rows([&](qint64 first, int count, const qint64* before, const qint64* after) {
            if (before || after)
                ++fromNeighbour;
            else
                ++counted;
            QList<qint64> page;
            for (qint64 r = first; r < first + count; ++r)
                page << r * 3;
            return page;
        });
        rows.Reset(Rows);
        QCOMPARE(*rows.At(Rows - 1), (Rows - 1) * 3);
        QCOMPARE(rows.At(Rows), nullptr);
        QCOMPARE(counted, 1);
        for (qint64 r = Rows - 1; r >= 0; r -= 50)
            QCOMPARE(*rows.At(r), r * 3);
        QCOMPARE(counted, 1);
        QCOMPARE(fromNeighbour, 100);
        QVERIFY(rows.Held() <= Window::KeptPages * Window::PageSize);
        rows.Reset(10);
        QCOMPARE(*rows.At(9), 27);
        QCOMPARE(rows.At(10), nullptr);
    }

    void distinctValues()
    {
        journal::Database db(path_);
        for (const QString& column : {QStringLiteral("Заказчик"), QStringLiteral("Средство")}) {
            QStringList values = column == QStringLiteral("Заказчик") ? db.Customers() : db.Kinds();
            values.sort();
            QStringList expected = Column(
                QStringLiteral("SELECT DISTINCT \"%1\" FROM \"Журнал\" WHERE \"%1\" IS NOT NULL").arg(column));
            expected.sort();
            QCOMPARE(values, expected);
        }
    }

    // The due list: earliest next test first, rejected items last, an older test written
    // later not taken for the latest; voiding the latest test brings back the one before it.
    void dueListAndVoiding()
    {
        const qint64 highest = Column(QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\"")).value(0).toLongLong();
        Exec(QStringLiteral("DELETE FROM \"Журнал\""));
        journal::Database db(path_);
        const QString a = QStringLiteral("ООО «Альфа»"), b = QStringLiteral("АО «Бета»");
        const QString k1 = QStringLiteral("Перчатки"), k2 = QStringLiteral("Галоши");
        QList<qint64> codes;
        for (const journal::Entry& e : {
                 Test(a, k1, "1", {2023, 1, 10}, {2023, 7, 9}),
                 Test(a, k1, "1", {2023, 7, 1}, {2023, 12, 28}),
                 Test(a, k2, "2", {2024, 1, 15}, {2024, 6, 20}),
                 Test(b, k1, "3", {2024, 5, 1}, {2024, 10, 28}),
                 Test(b, k2, "4", {2024, 2, 1}, {}, true),
                 Test(b, k1, "5", {2024, 1, 3}, {2024, 7, 1}),
                 Test(b, k1, "6", {2024, 1, 4}, {2024, 7, 2}),
                 Test(a, k2, "7", {2023, 12, 4}, {2024, 6, 1}),
                 Test(a, k1, "1", {2022, 7, 1}, {2022, 12, 28}),
                 // No number: the item is the one without a number, not every item.
                 Test(a, k2, "", {2024, 3, 1}, {2024, 9, 1}),
             })
            codes << db.Append(e);
        // Numbering goes on after the rows deleted, also in a copied table.
        QCOMPARE(codes.first(), highest + 1);
        QCOMPARE(codes.last(), highest + 10);

        const auto numbers = [](const QList<journal::DueItem>& items) {
            QStringList list;
            for (const journal::DueItem& item : items)
                list << item.number;
            return list;
        };
        QCOMPARE(numbers(db.AllDue({})), QStringList({"1", "7", "2", "5", "6", "", "3", "4"}));
        QCOMPARE(db.AllDue({}).first().lastTest, QDate(2023, 7, 1));
        QCOMPARE(db.DueCount({}), 8);
        QCOMPARE(numbers(db.AllDue(QStringLiteral("бета"))), QStringList({"5", "6", "3", "4"}));
        QCOMPARE(db.DueCount(QStringLiteral("бета")), 4);
        const QList<journal::DueItem> first = db.DuePage({}, std::nullopt, 3);
        QCOMPARE(numbers(first) + numbers(db.DuePage({}, first.last(), 10)), numbers(db.AllDue({})));

        db.MarkVoid(codes[1], QStringLiteral("Ошибка в дате"));
        QCOMPARE(db.AllDue({}).first().lastTest, QDate(2023, 1, 10));
        QCOMPARE(Column(QStringLiteral("SELECT \"Причина аннулирования\" FROM \"Журнал\" WHERE \"Код\" = %1").arg(codes[1])),
                 QStringList{QStringLiteral("Ошибка в дате")});
        QCOMPARE(ErrorOf([&] { db.MarkVoid(codes[1], QStringLiteral("ещё раз")); }),
                 QStringLiteral("Запись журнала с кодом %1 уже аннулирована").arg(codes[1]));
        QCOMPARE(db.DueCount({}), 8);
    }

    // The list of items due from every row, whoever wrote it: tests the program wrote and
    // tests another program wrote with its own spelling of the texts and its own date forms,
    // then changed and deleted there, each time against the list a person would make.
    void dueListCountsEveryRow()
    {
        Exec(QStringLiteral("DELETE FROM \"Журнал\""));
        journal::Database db(path_);
        QList<Row> rows;
        const auto program = [&](const QString& c, const QString& k, const QString& n, QDate day, QDate next,
                                 bool rejected = false) {
            Row r{0, c, k, n, day, rejected, next, false};
            r.code = db.Append(Test(c, k, n, day, next, rejected));
            rows << r;
        };
        // Another program's row: its date texts as it writes them, and what they mean.
        const auto other = [&](const QString& c, const QString& k, const QString& n, const QString& dayText, QDate day,
                               const QString& nextText, QDate next, bool rejected = false,
                               const QString& voided = QString()) {
            Exec(QStringLiteral("INSERT INTO \"Журнал\" (\"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", \"Брак\", "
                                "\"Дата следующего испытания\", \"Записано\", \"Причина аннулирования\") "
                                "VALUES (%1, %2, %3, %4, %5, %6, '2024-01-01T00:00:00', %7)")
                     .arg(Sql(dayText), Sql(c), Sql(k), Sql(n), rejected ? QStringLiteral("1") : QStringLiteral("0"),
                          Sql(nextText), Sql(voided)));
            rows << Row{Column(QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\"")).value(0).toLongLong(), c, k, n,
                        day, rejected, next, !voided.trimmed().isEmpty()};
        };
        const QString alpha = QStringLiteral("ООО «Альфа»"), beta = QStringLiteral("АО «Бета»");
        const QString gloves = QStringLiteral("Перчатки диэлектрические");
        program(alpha, gloves, "1", {2024, 1, 10}, {2024, 7, 10});
        other(QStringLiteral("ооо «альфа» "), QStringLiteral("перчатки диэлектрические"), "1", "15.03.2024", {2024, 3, 15},
              "15.09.2024", {2024, 9, 15});
        other(QStringLiteral("ООО  «АЛЬФА»"), QStringLiteral("ПЕРЧАТКИ ДИЭЛЕКТРИЧЕСКИЕ"), " 1", "2024-3-5", {2024, 3, 5},
              "2024-9-5", {2024, 9, 5});
        program(alpha, QStringLiteral("Ёмкостный указатель"), "7", {2023, 5, 1}, {2024, 5, 1});
        other(alpha, QStringLiteral("емкостный указатель"), "7", " 2029-03-09", {2029, 3, 9}, "2030/03/09", {2030, 3, 9});
        // A passed item without its next test: listed as unknown, never as rejected.
        other(beta, QStringLiteral("Боты"), "3", "2026/03/08", {2026, 3, 8}, "", {});
        other(beta, QStringLiteral("Боты"), "4", "вчера", {}, "2025-01-01", {2025, 1, 1});
        other(beta, QStringLiteral("Боты"), "4", "31.02.2025", {}, "2024-12-01", {2024, 12, 1});
        program(beta, QStringLiteral("Галоши"), "5", {2024, 2, 1}, {}, true);
        other(beta, QStringLiteral("Галоши"), "5", "2024-02-01T10:00:00", {2024, 2, 1}, "2025-02-01T00:00:00", {2025, 2, 1});
        other(beta, QStringLiteral("Галоши"), "6", "2025-01-01", {2025, 1, 1}, "2026-01-01", {2026, 1, 1}, false,
              QStringLiteral("ошибка"));
        other(beta, QStringLiteral("Галоши"), "6", "2024-01-01 09:15", {2024, 1, 1}, "2025-01-01", {2025, 1, 1}, false,
              QStringLiteral(""));
        other(QString(), QStringLiteral("Перчатки"), "9", "2024-06-01", {2024, 6, 1}, "2024-12-01", {2024, 12, 1});
        other(QStringLiteral("ООО «Гамма»"), QStringLiteral("Штанга"), "1", "1970-01-01", {1970, 1, 1}, "2199-12-31",
              {2199, 12, 31});
        program(QStringLiteral("ООО «Гамма»"), QStringLiteral("Штанга"), "2", {2024, 6, 1}, {}, true);

        const auto check = [&](const char* step) {
            const QList<journal::DueItem> due = db.AllDue({});
            QVERIFY2(DueCodes(due) == ExpectedDue(rows),
                     qPrintable(QStringLiteral("%1: %2 instead of %3")
                                    .arg(QString::fromLatin1(step), DueCodes(due).join(u' '), ExpectedDue(rows).join(u' '))));
            QCOMPARE(db.DueCount({}), due.size());
            const QList<journal::DueItem> first = db.DuePage({}, std::nullopt, 4);
            QCOMPARE(DueCodes(first) + DueCodes(db.DuePage({}, first.last(), 100)), DueCodes(due));
            // Each item shows the texts and dates its latest test was written with.
            for (const journal::DueItem& item : due) {
                const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const Row& r) { return r.code == item.code; });
                QCOMPARE(item.customer, row->customer.isNull() ? QString() : row->customer);
                QCOMPARE(item.number, row->number);
                QCOMPARE(item.lastTest, row->day);
                QCOMPARE(item.nextTest, row->next);
                QCOMPARE(item.rejected, row->rejected);
            }
        };
        check("written");

        const auto change = [&](const QString& sql, qint64 code) {
            Exec(sql.arg(code));
            return std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.code == code; });
        };
        // An older test dated anew becomes the latest; the latest deleted gives way to the one
        // before; a customer corrected moves the item; a row voided there counts no more.
        change(QStringLiteral("UPDATE \"Журнал\" SET \"Дата испытания\" = '01.04.2024' WHERE \"Код\" = %1"), rows[2].code)->day =
            QDate(2024, 4, 1);
        check("dated anew");
        rows.erase(change(QStringLiteral("DELETE FROM \"Журнал\" WHERE \"Код\" = %1"), rows[4].code));
        check("deleted");
        change(QStringLiteral("UPDATE \"Журнал\" SET \"Заказчик\" = 'ооо «гамма»', \"Средство\" = 'штанга', \"№\" = '1' "
                              "WHERE \"Код\" = %1"),
               rows[11].code)
            ->customer = QStringLiteral("ооо «гамма»");
        rows[11].kind = QStringLiteral("штанга");
        rows[11].number = QStringLiteral("1");
        check("customer corrected");
        change(QStringLiteral("UPDATE \"Журнал\" SET \"Причина аннулирования\" = 'ошибка' WHERE \"Код\" = %1"), rows[8].code)
            ->voided = true;
        check("voided there");

        // The list made anew from the rows alone, as after the program finds what it keeps
        // missing, is the same list.
        Exec(QStringLiteral("DROP TABLE \"Сроки испытаний\""));
        journal::Database again(path_);
        QCOMPARE(DueCodes(again.AllDue({})), ExpectedDue(rows));
    }

    // The text filters read as a person does: "емкост" finds "Ёмкостный", a customer
    // found whatever its case or spaces.
    void filtersReadAsAPerson()
    {
        Exec(QStringLiteral("DELETE FROM \"Журнал\""));
        journal::Database db(path_);
        const QList<qint64> codes = {
            db.Append(Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Ёмкостный указатель"), "1", {2024, 1, 1}, {})),
            db.Append(Test(QStringLiteral(" ооо  «альфа»"), QStringLiteral("емкостный указатель"), "2", {2024, 1, 2}, {})),
            db.Append(Test(QStringLiteral("АО «Бета»"), QStringLiteral("Перчатки"), "3", {2024, 1, 3}, {})),
        };
        const auto found = [&](const QString& customer, const QString& kind) {
            const journal::Filter filter{customer, kind, {}, {}, {}};
            QStringList shown;
            for (const journal::Entry& e : db.All(filter))
                shown << QString::number(e.code);
            return QString::number(db.Count(filter)) + u':' + shown.join(u' ');
        };
        const QString both = QStringLiteral("2:%1 %2").arg(codes[1]).arg(codes[0]);
        QCOMPARE(found({}, QStringLiteral("емкост")), both);
        QCOMPARE(found({}, QStringLiteral("ЁМКОСТ")), both);
        QCOMPARE(found(QStringLiteral("ООО «АЛЬФА»"), {}), both);
        QCOMPARE(found(QStringLiteral("ооо  «альфа» "), QStringLiteral("указатель")), both);
        QCOMPARE(found(QStringLiteral("бета"), QStringLiteral("емкост")), QStringLiteral("0:"));
        QCOMPARE(db.DueCount(QStringLiteral("ООО «альфа»")), 2);
    }

    // The date forms a lab's programs write, and texts that are no date at all.
    void dateForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        const QDate none;
        QTest::newRow("ISO") << "2026-03-08" << QDate(2026, 3, 8);
        QTest::newRow("ISO with time") << "2026-03-08T10:30:00" << QDate(2026, 3, 8);
        QTest::newRow("ISO with time and zone") << "2026-03-08T23:30:00+03:00" << QDate(2026, 3, 8);
        QTest::newRow("ISO with a space and minutes") << "2026-03-08 10:30" << QDate(2026, 3, 8);
        QTest::newRow("ISO with fractions") << "2026-03-08 10:30:00.123" << QDate(2026, 3, 8);
        QTest::newRow("year first, short") << "2026-3-5" << QDate(2026, 3, 5);
        QTest::newRow("slashes") << "2026/03/08" << QDate(2026, 3, 8);
        QTest::newRow("dots, year first") << "2026.03.08" << QDate(2026, 3, 8);
        QTest::newRow("day first with dots") << "15.03.2026" << QDate(2026, 3, 15);
        QTest::newRow("day first, short") << "5.3.2026" << QDate(2026, 3, 5);
        QTest::newRow("day first with time") << "15.03.2026 08:00" << QDate(2026, 3, 15);
        QTest::newRow("spaces around") << " \t2029-03-09  " << QDate(2029, 3, 9);
        QTest::newRow("leap day") << "29.02.2024" << QDate(2024, 2, 29);
        QTest::newRow("no such day") << "31.02.2026" << none;
        QTest::newRow("no such day, ISO") << "2026-02-30" << none;
        QTest::newRow("month 13") << "2026-13-01" << none;
        QTest::newRow("day first with slashes, ambiguous") << "08/03/2026" << none;
        QTest::newRow("two-digit year") << "08.03.26" << none;
        QTest::newRow("separators mixed") << "2026-03/08" << none;
        QTest::newRow("words") << "вчера" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("time without date") << "10:30" << none;
        QTest::newRow("time not a time") << "2026-03-08 и ещё" << none;
    }
    void dateForms()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(journal::ReadDate(text), date);
        // What the journal sorts by: nothing kept for plain ISO, else the day read or empty.
        const QString day = journal::SortDay(text);
        if (text == date.toString(Qt::ISODate))
            QVERIFY(day.isNull());
        else
            QCOMPARE(day, date.isValid() ? date.toString(Qt::ISODate) : QStringLiteral(""));
    }

    // Texts a person reads as the same item's, and texts that are another's.
    void itemsAsRead_data()
    {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("case and spaces")
            << QStringList{"ООО «Альфа»", "Перчатки", "12"} << QStringList{" ооо  «АЛЬФА» ", "ПЕРЧАТКИ", "12 "} << true;
        QTest::newRow("ё and е") << QStringList{"ИП Ёлкин", "Ёмкостный указатель", "1"}
                                << QStringList{"ип елкин", "емкостный указатель", "1"} << true;
        QTest::newRow("Latin case in a number") << QStringList{"А", "Б", "ab-7"} << QStringList{"А", "Б", "AB-7"} << true;
        QTest::newRow("another number") << QStringList{"А", "Б", "12"} << QStringList{"А", "Б", "121"} << false;
        QTest::newRow("Latin A is not Cyrillic А") << QStringList{"A", "Б", "1"} << QStringList{"А", "Б", "1"} << false;
        QTest::newRow("texts do not run into each other")
            << QStringList{"А Б", "В", "1"} << QStringList{"А", "Б В", "1"} << false;
    }
    void itemsAsRead()
    {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(bool, same);
        QCOMPARE(journal::ItemKey(a[0], a[1], a[2]) == journal::ItemKey(b[0], b[1], b[2]), same);
    }

    // Dates written in other forms are read, sorted by and filtered on; those no reader can
    // know stay in the journal, after every dated row, and within no date bounds.
    void journalReadsOtherDateForms()
    {
        Exec(QStringLiteral("DELETE FROM \"Журнал\""));
        journal::Database db(path_);
        db.Append(Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "1", {2026, 3, 10}, {}));
        const QStringList texts = {"15.03.2026", "2026-3-5", " 2026-03-09", "2026/03/08", "2026-03-07T23:59:59",
                                   "2026-03-06 08:00", "5.3.2026 ", "когда-то", "2026-02-30"};
        for (const QString& text : texts)
            Exec(QStringLiteral("INSERT INTO \"Журнал\" (\"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", "
                                "\"Записано\") VALUES (%1, 'АО «Бета»', 'Боты', '2', '2026-01-01')")
                     .arg(Sql(text)));
        QStringList order;
        for (const journal::Entry& e : db.All({}))
            order << (e.testDate.isValid() ? e.testDate.toString(Qt::ISODate) : u'?' + e.testDateText);
        QCOMPARE(order, QStringList({"2026-03-15", "2026-03-10", "2026-03-09", "2026-03-08", "2026-03-07", "2026-03-06",
                                     "2026-03-05", "2026-03-05", "?2026-02-30", "?когда-то"}));
        journal::Filter march;
        march.from = QDate(2026, 3, 6);
        march.to = QDate(2026, 3, 9);
        QCOMPARE(db.Count(march), 4);
        QStringList inMarch;
        for (const journal::Entry& e : db.Page(march, std::nullopt, 10, 4))
            inMarch << e.testDateText;
        QCOMPARE(inMarch, QStringList({" 2026-03-09", "2026/03/08", "2026-03-07T23:59:59", "2026-03-06 08:00"}));
        // The rows keep their texts as written.
        QCOMPARE(Column(QStringLiteral("SELECT \"Дата испытания\" FROM \"Журнал\" WHERE \"№\" = '2' ORDER BY \"Код\"")),
                 texts);
    }

    // Programs appending tests of the same item at once: each append sees the others' rows,
    // so the item keeps exactly one latest test, the newest.
    void concurrentAppendsKeepOneLatest()
    {
        journal::Database(path_).EnsureTable();
        constexpr int Programs = 4;
        constexpr int PerProgram = 40;
        QStringList errors[Programs];
        const auto program = [this, &errors](int first) {
            errors[first] << ErrorOf([&] {
                journal::Database db(path_);
                for (int i = 0; i < PerProgram; ++i)
                    db.Append(Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "77",
                                   QDate(2000, 1, 1).addDays(first + Programs * i), {}));
            });
        };
        std::vector<std::thread> threads;
        for (int p = 0; p < Programs; ++p)
            threads.emplace_back(program, p);
        QStringList failures;
        for (int p = 0; p < Programs; ++p) {
            threads[size_t(p)].join();
            failures += errors[p];
        }
        QCOMPARE(failures, QStringList(Programs, QString()));
        QStringList latest;
        for (const journal::DueItem& item : journal::Database(path_).AllDue({}))
            if (item.number == QLatin1String("77"))
                latest << item.lastTest.toString(Qt::ISODate);
        QCOMPARE(latest, QStringList{QDate(2000, 1, 1).addDays(Programs * PerProgram - 1).toString(Qt::ISODate)});
    }

    // Without the table, the first use makes it with its indexes; on the server the same as
    // the copy of a file makes it, so that the data layer reads both alike.
    void tableMadeWhenMissing()
    {
        journal::Database(path_).EnsureTable();
        const QStringList objects = JournalObjects();
        const QStringList columns = ColumnTypes();
        QCOMPARE(objects.size(), 15);
        Exec(QStringLiteral("DROP TABLE \"Журнал\""));
        journal::Database db(path_);
        QCOMPARE(db.Count({}), 0);
        QCOMPARE(JournalObjects(), objects);
        QCOMPARE(ColumnTypes(), columns);
        QCOMPARE(db.Append(Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "1", {2024, 1, 1}, {})), 1);
        QCOMPARE(db.DueCount({}), 1);

        // A missing index alone is made again.
        Exec(QStringLiteral("DROP INDEX \"сроки по порядку\""));
        journal::Database(path_).EnsureTable();
        QCOMPARE(JournalObjects(), objects);
    }

    // A read-only database is read; each write fails saying so, and nothing changes.
    void readOnly_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::newRow("opened to read") << true;
        QTest::newRow("server refusing writes") << false;
    }
    void readOnly()
    {
        QFETCH(bool, asked);
        if (!asked) {
            if (!server_)
                QSKIP("the file's own read-only case is in the program's test of read-only folders");
            server_->Exec(kDatabase, QStringLiteral("ALTER DATABASE journal SET default_transaction_read_only = on"));
        }
        const QString before = Column(QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0);
        journal::Database db(path_, asked);
        QCOMPARE(db.Count({}), before.toLongLong());
        // The demo's rows, noted as written, were never taken in: the list says it lags.
        QVERIFY(db.Behind());
        QCOMPARE(db.DueCount({}), 0);
        const QString message = journal::ReadOnlyMessage();
        QCOMPARE(ErrorOf([&] { db.Append(Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "9", {2024, 1, 1}, {})); }),
                 message);
        QCOMPARE(ErrorOf([&] { db.MarkVoid(db.All({}).value(0).code, QStringLiteral("причина")); }), message);
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"Журнал\" WHERE \"Причина аннулирования\" IS NOT NULL")),
                 QStringList{"2"});
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0), before);
    }

    // A report kept: its row in the journal wherever the journal is, and its PDF in the folder
    // beside the database's name, or on a server in the server's table with the row; the
    // row's report opens with the content written.
    void reportArchived()
    {
        const QStringList failures = journal::ArchiveReport(
            path_, false, Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "901", {2024, 3, 1}, {2024, 9, 1}),
            [](const QString& path) {
                QFile pdf(path);
                QVERIFY(pdf.open(QIODevice::WriteOnly));
                pdf.write("%PDF-1.4\n");
            });
        QCOMPARE(failures, QStringList());
        const QString name = QStringLiteral("2024-03-01 Перчатки № 901.pdf");
        QCOMPARE(Column(QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\" WHERE \"№\" = '901'")), QStringList{name});
        QCOMPARE(QFile::exists(path_), !server_);
        QCOMPARE(QFile::exists(dir_->filePath(QStringLiteral("Протоколы/") + name)), !server_);
        if (server_)
            QCOMPARE(Column(QStringLiteral("SELECT convert_from(\"Протокол\", 'UTF8') FROM \"Протоколы журнала\" p "
                                           "JOIN \"Журнал\" j USING (\"Код\") WHERE j.\"№\" = '901'")),
                     QStringList{"%PDF-1.4\n"});
        journal::Database db(path_);
        const QList<journal::Entry> rows = db.All({{}, {}, QStringLiteral("901"), {}, {}});
        QCOMPARE(rows.size(), 1);
        const QString opened = db.ReportFileToOpen(rows[0]);
        QCOMPARE(QFileInfo(opened).fileName(), name);
        QFile pdf(opened);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.readAll(), QByteArray("%PDF-1.4\n"));
    }

    // The office writes the PDF beside its archived name, never under it: an export cut short
    // leaves neither a partial file under the name nor the half-written one; the row is kept
    // without a report.
    void exportCutShortLeavesNoPartialReport()
    {
        if (server_)
            QSKIP("a server keeps the report in its table");
        const QString archive = dir_->filePath(QStringLiteral("Протоколы"));
        const QString name = QStringLiteral("2024-03-01 Перчатки № 902.pdf");
        const QStringList failures = journal::ArchiveReport(
            path_, false, Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "902", {2024, 3, 1}, {2024, 9, 1}),
            [&](const QString& path) {
                QVERIFY(QFileInfo(path).fileName() != name);
                QFile pdf(path);
                QVERIFY(pdf.open(QIODevice::WriteOnly));
                pdf.write("%PDF-1.4\n% half");
                pdf.close();
                QCOMPARE(QFileInfo(archive + u'/' + name).size(), 0);
                throw rtl::Exception(QStringLiteral("офис остановлен"));
            });
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith(QStringLiteral("Протокол не сохранён в архив: ")), qPrintable(failures[0]));
        QCOMPARE(QDir(archive).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(Column(QStringLiteral("SELECT ifnull(\"Файл протокола\", 'нет') FROM \"Журнал\" WHERE \"№\" = '902'")),
                 QStringList{"нет"});
    }

    // Workplaces sharing a server, each with its own folder: reports of the same test date,
    // kind and number made at two of them at the same moment keep their own rows, and every
    // row opens its own report at a third, by content; no workplace's folder gets an archive.
    void workplacesShareOneArchive()
    {
        if (!server_)
            QSKIP("a file database has one folder");
        std::vector<std::unique_ptr<QTemporaryDir>> workplaces;
        for (int i = 0; i < 3; ++i) {
            workplaces.push_back(std::make_unique<QTemporaryDir>());
            server_->WriteSettings(workplaces.back()->path(), kDatabase);
        }
        const auto pathAt = [&](int i) { return workplaces[i]->filePath(QStringLiteral("ovast 2 ver.mdb")); };
        const auto content = [](int workplace, int report) {
            return QStringLiteral("%PDF-1.4 место %1 протокол %2\n").arg(workplace).arg(report).toUtf8();
        };
        QHash<qint64, QByteArray> written;
        const auto archiveAt = [&](int workplace, int report) {
            journal::Entry kept;
            const QStringList failures = journal::ArchiveReport(
                pathAt(workplace), false,
                Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "77", {2024, 5, 6}, {2024, 11, 6}),
                [&](const QString& path) {
                    QFile pdf(path);
                    QVERIFY(pdf.open(QIODevice::WriteOnly));
                    pdf.write(content(workplace, report));
                },
                &kept);
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
            QVERIFY(kept.code > 0);
            written.insert(kept.code, content(workplace, report));
        };
        std::thread second([&] { archiveAt(1, 1); });
        archiveAt(0, 1);
        second.join();
        archiveAt(1, 2);
        archiveAt(0, 2);
        QCOMPARE(written.size(), 4);

        journal::Database third(pathAt(2), true);
        const QList<journal::Entry> rows = third.All({{}, {}, QStringLiteral("77"), {}, {}});
        QCOMPARE(rows.size(), 4);
        for (const journal::Entry& row : rows) {
            QCOMPARE(row.reportFile, QStringLiteral("2024-05-06 Перчатки № 77.pdf"));
            QFile pdf(third.ReportFileToOpen(row));
            QVERIFY2(pdf.open(QIODevice::ReadOnly), qPrintable(pdf.fileName()));
            QCOMPARE(pdf.readAll(), written.value(row.code));
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY(!QFileInfo::exists(workplaces[i]->filePath(QStringLiteral("Протоколы"))));
    }

    // A journal row whose report the server no longer holds says so when opened.
    void reportMissingOnServer()
    {
        if (!server_)
            QSKIP("the folder's own case is the journal window's");
        QVERIFY(journal::ArchiveReport(path_, false,
                                       Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Боты"), "5", {2024, 3, 1}, {}),
                                       [](const QString& path) {
                                           QFile pdf(path);
                                           QVERIFY(pdf.open(QIODevice::WriteOnly));
                                           pdf.write("%PDF");
                                       })
                    .isEmpty());
        Exec(QStringLiteral("DELETE FROM \"Протоколы журнала\""));
        journal::Database db(path_);
        const journal::Entry row = db.All({{}, {}, QStringLiteral("5"), {}, {}}).value(0);
        QCOMPARE(ErrorOf([&] { db.ReportFileToOpen(row); }),
                 QStringLiteral("Протокола «2024-03-01 Боты № 5.pdf» нет в архиве на сервере"));
    }

    // A kind too long for a file name is cut between whole characters (no emoji, no letter
    // with its accent split): the journal names exactly the file written.
    void longReportNames_data()
    {
        QTest::addColumn<QString>("kind");
        const QString d = QStringLiteral("д");
        // "2024-03-01 " takes 11 bytes, each "д" 2: the emoji's 4 bytes cross the 200th.
        QTest::newRow("emoji across the cut") << d.repeated(93) + QStringLiteral("🧤") + d.repeated(40);
        QTest::newRow("emoji across the cut, odd byte") << u'x' + d.repeated(93) + QStringLiteral("🧤") + d.repeated(40);
        QTest::newRow("joined emoji across the cut") << d.repeated(92) + QStringLiteral("👩‍🔬") + d.repeated(40);
        QTest::newRow("accent across the cut") << u'x' + d.repeated(94) + QStringLiteral("е\u0308") + d.repeated(40);
        QTest::newRow("emojis only") << QStringLiteral("🧤").repeated(80);
        QTest::newRow("short, untouched") << QStringLiteral("Перчатки 🧤");
    }
    void longReportNames()
    {
        QFETCH(QString, kind);
        const QStringList failures = journal::ArchiveReport(
            path_, false, Test(QStringLiteral("ООО «Альфа»"), kind, "903", {2024, 3, 1}, {}), [](const QString& path) {
                QFile pdf(path);
                QVERIFY(pdf.open(QIODevice::WriteOnly));
                pdf.write("%PDF-1.4\n");
            });
        QCOMPARE(failures, QStringList());
        const QStringList named = Column(QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\" WHERE \"№\" = '903'"));
        QCOMPARE(named.size(), 1);
        const QString name = named[0];
        // The file written under that name: in the folder, or for the desktop from the server.
        journal::Database db(path_);
        const QString opened = db.ReportFileToOpen(db.All({{}, {}, QStringLiteral("903"), {}, {}}).value(0));
        QCOMPARE(QFileInfo(opened).fileName(), name);
        QVERIFY(QFileInfo(opened).size() > 0);
        if (!server_)
            QCOMPARE(QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files), QStringList{name});
        QVERIFY2(name.toUtf8().size() <= 200 + 4, qPrintable(name));
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
        const QString full = QStringLiteral("2024-03-01 %1 № 903").arg(kind);
        const QString base = name.chopped(4);
        QVERIFY2(full.startsWith(base), qPrintable(name));
        QVERIFY(name.endsWith(QStringLiteral(".pdf")));
        // The cut ends a whole character: what follows it in the full name starts a new one.
        if (base.size() < full.size()) {
            const QChar next = full[base.size()];
            QVERIFY2(!next.isLowSurrogate() && next != QChar(0x200D) && next.category() != QChar::Mark_NonSpacing
                         && !base.endsWith(QChar(0x200D)),
                     qPrintable(name));
        } else {
            QCOMPARE(base, full);
        }
    }

    // A server that does not answer is named in the message, as for the data module.
    void unreachableServer()
    {
        if (!server_)
            QSKIP("only a server can be away");
        QTemporaryDir nowhere;
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QStringLiteral("[database]\nhost=%1\nport=5999\ndatabase=lab\nuser=postgres\n")
                           .arg(nowhere.path()).toUtf8());
        settings.close();
        const QString expected = QStringLiteral("Журнал испытаний недоступен. Нет связи с сервером базы данных "
                                                "«%1:5999» (база «lab»)")
                                     .arg(nowhere.path());
        const QString error = ErrorOf([&] { journal::Database db(path_); });
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        const QStringList failures = journal::ArchiveReport(
            path_, false, Test(QStringLiteral("ООО «Альфа»"), QStringLiteral("Перчатки"), "902", {2024, 3, 1}, {}),
            [](const QString&) {});
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith(QStringLiteral("Испытание не записано в журнал: ") + expected),
                 qPrintable(failures[0]));
    }

    // The server's journal, cut off while open, fails the statement that met it, naming the
    // server, and works again at the next one.
    void connectionLost()
    {
        if (!server_)
            QSKIP("only a server can be away");
        journal::Database db(path_);
        const qint64 count = db.Count({});
        server_->DropProgramConnections();
        const QString error = ErrorOf([&] { db.Count({}); });
        QVERIFY2(error.startsWith(QStringLiteral("Связь с сервером базы данных «%1:%2» (база «journal») потеряна")
                                      .arg(server_->SocketDir())
                                      .arg(PgTestServer::Port)),
                 qPrintable(error));
        QCOMPARE(db.Count({}), count);
    }

    // What another program writes to the journal is told to the others; what a program
    // writes itself, or what is written to other tables, is not. A file tells nobody.
    void othersChangesAreTold()
    {
        journal::Database watching(path_);
        journal::Database other(path_);
        QObject follower;
        int told = 0;
        watching.FollowOtherPrograms(&follower, [&] { ++told; });
        watching.Count({});
        const auto toldWithin = [&](int ms) { return QTest::qWaitFor([&] { return std::exchange(told, 0) > 0; }, ms); };
        if (!server_) {
            other.Append(Test(QStringLiteral("Заказчик"), QStringLiteral("Боты"), QStringLiteral("1"),
                              QDate(2020, 1, 1), QDate(2021, 1, 1)));
            QVERIFY(!toldWithin(300));
            return;
        }
        watching.Append(Test(QStringLiteral("Заказчик"), QStringLiteral("Боты"), QStringLiteral("1"),
                             QDate(2020, 1, 1), QDate(2021, 1, 1)));
        Exec(QStringLiteral("SELECT pg_notify('ovast_changes', '[\"дата\", 5]')"));
        QVERIFY(!toldWithin(300));
        QVERIFY(!watching.Customers().contains(QStringLiteral("Новый заказчик")));
        const qint64 code = other.Append(Test(QStringLiteral("Новый заказчик"), QStringLiteral("Боты"),
                                              QStringLiteral("2"), QDate(2020, 2, 1), QDate(2021, 2, 1)));
        QVERIFY(toldWithin(5000));
        // The customers the filters offer include the other program's new one.
        QVERIFY(watching.Customers().contains(QStringLiteral("Новый заказчик")));
        other.MarkVoid(code, QStringLiteral("ошибка"));
        QVERIFY(toldWithin(5000));
    }

    // The server going away under a journal that is only looked at: nothing is said, the
    // connection comes back by itself once the server is there again, and what was written
    // meanwhile (never told) is told then, as is what is written after.
    void followingSurvivesARestart()
    {
        if (!server_)
            QSKIP("only a server can be away");
        journal::Database watching(path_);
        QObject follower;
        int told = 0;
        watching.FollowOtherPrograms(&follower, [&] { ++told; });
        const qint64 before = watching.Count({});
        server_->Stop();
        QTest::qWait(db::ServerWatch::ReconnectIntervalMs * 2 + 500);
        server_->Start();
        Exec(QStringLiteral("INSERT INTO \"Журнал\" (\"Дата испытания\", \"Записано\") VALUES ('2026-01-01', '2026-01-01')"));
        QTRY_VERIFY_WITH_TIMEOUT(told > 0, db::ServerWatch::ReconnectIntervalMs * 3);
        QCOMPARE(watching.Count({}), before + 1);
        told = 0;
        journal::Database(path_).Append(Test(QStringLiteral("Заказчик"), QStringLiteral("Боты"), QStringLiteral("1"),
                                             QDate(2020, 1, 1), QDate(2021, 1, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(told > 0, 5000);
    }

    void marksNumberedOutsideQuotes()
    {
        QCOMPARE(journal::NumberedMarks(QStringLiteral("SELECT '?''?', \"a?\" FROM t WHERE x = ? AND y IN (?, ?)")),
                 QStringLiteral("SELECT '?''?', \"a?\" FROM t WHERE x = $1 AND y IN ($2, $3)"));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList arguments = app.arguments();
    std::unique_ptr<PgTestServer> server;
    if (arguments.removeAll(QStringLiteral("-server")) > 0)
        server = std::make_unique<PgTestServer>();
    JournalDbTest test(server.get());
    return QTest::qExec(&test, arguments);
}

#include "test_journal_db.moc"
