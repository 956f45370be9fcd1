// The journal's tables are declared once: the file's tables made from the declarations, the
// demo database's and the server script in resources/ all read back as the same server
// definitions, and every column an Entry holds is written to and read from the column of its
// name.

#include "DbTestSupport.h"
#include "db/ServerCopy.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalTable.h"

#include <QTemporaryDir>
#include <QTest>

// Checks that the journal's three declared tables read back as the same server definitions
// wherever a schema is taken from, and that an appended Entry lands in the columns its names say.
// The data-driven test builds a server script one of three ways: it reads the script file in
// resources, converts a demo database, or converts a file where the journal created its own
// tables. It then compares each table's block in that script with the block made from the table's
// declaration. The field test appends one entry and queries every named column of "Журнал"
// directly. It then reads the entry back through the journal. Each case writes its own file, under
// its own name, into the shared temporary folder.
class JournalSchemaTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // Any source other than "script" or "demo" falls into the branch where the journal creates its
    // tables, so a new row needs its own branch in the test.
    void serverAndFileSchemasAgreeWithTheDeclaration_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("file made by the journal") << "journal";
        QTest::newRow("demo database") << "demo";
        QTest::newRow("server script in resources") << "script";
    }
    void serverAndFileSchemasAgreeWithTheDeclaration()
    {
        QFETCH(QString, source);
        QString script;
        if (source == QLatin1String("script")) {
            // The path comes from the OVAST_SERVER_SCHEMA macro, so this row reads the script file
            // as built, not one made from a database.
            QFile file(QStringLiteral(OVAST_SERVER_SCHEMA));
            QVERIFY(file.open(QIODevice::ReadOnly));
            script = QString::fromUtf8(file.readAll());
        } else {
            const QString path = dir_.filePath(source + QStringLiteral(".mdb"));
            if (source == QLatin1String("demo")) {
                ExecSql(path, DemoSql());
            } else {
                // EnsureTable runs on a file that already holds an "Организация" table, the same
                // one the field test creates before appending.
                ExecSql(path, QStringLiteral("CREATE TABLE \"Организация\" (\"Код\" INTEGER PRIMARY KEY)"));
                journal::Database(path).EnsureTable();
            }
            // Read back as the copy to a server reads any file.
            script = db::ServerSchemaOf(path);
        }
        // Only these three declared tables are compared, so any other table in the script, such as
        // the demo's, goes unchecked.
        for (const db::TableDeclaration* table :
             {&journal::JournalTable(), &journal::DueTable(), &journal::ChangesTable()})
            QCOMPARE(TableBlock(script, table->name), DeclaredServerBlock(*table));
    }

    // Each field lands in the column of its name: a column inserted into the declaration
    // cannot shift the others.
    void entryFieldsAreWrittenToTheirNamedColumns()
    {
        const QString path = dir_.filePath(QStringLiteral("fields.mdb"));
        ExecSql(path, QStringLiteral("CREATE TABLE \"Организация\" (\"Код\" INTEGER PRIMARY KEY)"));
        journal::Entry entry;
        entry.testDate = QDate(2026, 3, 4);
        // Every text field gets a different value, so two fields written into each other's columns
        // would fail the check.
        entry.customer = QStringLiteral("заказчик");
        entry.kind = QStringLiteral("средство");
        entry.number = QStringLiteral("номер");
        entry.quantity = QStringLiteral("количество");
        entry.insulatingValue = QStringLiteral("изолирующая");
        entry.insulatingTime = QStringLiteral("время изолирующей");
        entry.workingValue = QStringLiteral("рабочая");
        entry.workingTime = QStringLiteral("время рабочей");
        entry.ignitionThreshold = QStringLiteral("порог");
        entry.leakageCurrent = QStringLiteral("ток");
        entry.specialRequirements = QStringLiteral("требования");
        entry.conclusion = QStringLiteral("заключение");
        entry.tester = QStringLiteral("испытатель");
        entry.nextTestDate = QDate(2026, 9, 4);
        entry.reportFile = QStringLiteral("протокол.pdf");
        entry.writtenAt = QStringLiteral("2026-03-04T10:11:12");
        journal::Database journal(path);
        // The key Append returns is expected back both in the "Код" column and in the entry read
        // back.
        const qint64 code = journal.Append(entry);

        // These are the texts FileColumn gives for each column: dates as ISO text, the unset flag
        // "Брак" as 0, columns left unset as "<null>", and "Номер протокола" as "1/2026".
        const std::pair<const char*, QString> expected[] = {
            {"Код", QString::number(code)},
            {"Дата испытания", QStringLiteral("2026-03-04")},
            {"Заказчик", entry.customer},
            {"Средство", entry.kind},
            {"№", entry.number},
            {"Количество", entry.quantity},
            {"Изолирующая часть", entry.insulatingValue},
            {"Время изолирующей части", entry.insulatingTime},
            {"Рабочая часть", entry.workingValue},
            {"Время рабочей части", entry.workingTime},
            {"Порог зажигания", entry.ignitionThreshold},
            {"Ток утечки", entry.leakageCurrent},
            {"Специальные требования", entry.specialRequirements},
            {"Заключение", entry.conclusion},
            {"Испытание провел", entry.tester},
            {"Брак", QStringLiteral("0")},
            {"Дата следующего испытания", QStringLiteral("2026-09-04")},
            {"Файл протокола", entry.reportFile},
            {"Записано", entry.writtenAt},
            {"Причина аннулирования", QStringLiteral("<null>")},
            {"День", QStringLiteral("<null>")},
            {"Номер протокола", QStringLiteral("1/2026")},
            {"Протокол партии", QStringLiteral("<null>")},
        };
        // Each column is queried on its own by name, so the check does not depend on where the
        // column sits in the table. The file holds one row, so each query gives a one-item list.
        for (const auto& [column, value] : expected)
            QCOMPARE(FileColumn(path, QStringLiteral("SELECT \"%1\" FROM \"Журнал\"").arg(QString::fromUtf8(column))),
                     QStringList{value});

        // All is called with an empty argument and must return exactly the one appended row.
        const QList<journal::Entry> read = journal.All({});
        QCOMPARE(read.size(), 1);
        const journal::Entry& back = read[0];
        QCOMPARE(back.code, code);
        QCOMPARE(back.testDate, entry.testDate);
        QCOMPARE(back.customer, entry.customer);
        QCOMPARE(back.kind, entry.kind);
        QCOMPARE(back.number, entry.number);
        QCOMPARE(back.quantity, entry.quantity);
        QCOMPARE(back.insulatingValue, entry.insulatingValue);
        QCOMPARE(back.insulatingTime, entry.insulatingTime);
        QCOMPARE(back.workingValue, entry.workingValue);
        QCOMPARE(back.workingTime, entry.workingTime);
        QCOMPARE(back.ignitionThreshold, entry.ignitionThreshold);
        QCOMPARE(back.leakageCurrent, entry.leakageCurrent);
        QCOMPARE(back.specialRequirements, entry.specialRequirements);
        QCOMPARE(back.conclusion, entry.conclusion);
        QCOMPARE(back.tester, entry.tester);
        // The stored 0 in "Брак" must read back as false.
        QCOMPARE(back.rejected, false);
        QCOMPARE(back.nextTestDate, entry.nextTestDate);
        QCOMPARE(back.reportFile, entry.reportFile);
        QCOMPARE(back.writtenAt, entry.writtenAt);
        // The NULL columns read back as empty strings.
        QVERIFY(back.voidReason.isEmpty());
        QCOMPARE(back.protocol, QStringLiteral("1/2026"));
        QVERIFY(back.batchProtocol.isEmpty());
    }
};

// Runs the slots under a console application with no GUI.
QTEST_GUILESS_MAIN(JournalSchemaTest)
#include "test_journal_schema.moc"
