// Protocol numbers on the demo database, on the SQLite file and, with "-server", on a
// throw-away PostgreSQL server holding the file's copy: unique and sequential in each year
// under programs writing at once, never taken by a report or batch protocol that is not kept,
// taken without holding the database while the protocol is exported, found by the journal's
// filter, and added to a journal made before they were kept. Batch protocols are archived
// where the reports are.

#include "DbTestSupport.h"
#include "PgTestServer.h"

#include "db/ServerCopy.h"
#include "journal/JournalConnection.h"
#include "journal/JournalDatabase.h"
#include "journal/ReportArchive.h"
#include "paperwork/BatchProtocol.h"
#include "paperwork/ProtocolNumbers.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace {

const QString kDatabase = QStringLiteral("numbers");

journal::Entry Test(const QString& number, QDate tested)
{
    journal::Entry e;
    e.customer = QStringLiteral("ООО «Альфа»");
    e.kind = QStringLiteral("Перчатки");
    e.number = number;
    e.testDate = tested;
    e.nextTestDate = tested.addMonths(6);
    e.conclusion = QStringLiteral("Годно");
    return e;
}

void WritePdf(const QString& path)
{
    QFile pdf(path);
    if (pdf.open(QIODevice::WriteOnly))
        pdf.write("%PDF-1.4\n");
}

// The numbers of a year as sorted whole numbers.
QList<int> Sequence(const QStringList& numbers, int year)
{
    QList<int> values;
    for (const QString& n : numbers) {
        const QStringList parts = n.split(u'/');
        if (parts.size() == 2 && parts[1].toInt() == year)
            values << parts[0].toInt();
    }
    std::sort(values.begin(), values.end());
    return values;
}

QList<int> OneTo(int n)
{
    QList<int> values;
    for (int i = 1; i <= n; ++i)
        values << i;
    return values;
}

}  // namespace

class ProtocolNumbersTest : public QObject {
    Q_OBJECT

public:
    explicit ProtocolNumbersTest(PgTestServer* server) : server_(server) {}

private:
    PgTestServer* server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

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
    // The text of a row's archived report: its file, or on a server its row of the archive.
    QString ArchivedReportText(const journal::Entry& row) const
    {
        if (server_)
            return Column(QStringLiteral("SELECT convert_from(\"Протокол\", 'UTF8') FROM \"Протоколы журнала\" "
                                         "WHERE \"Код\" = %1")
                              .arg(row.code))
                .value(0);
        QFile pdf(dir_->filePath(QStringLiteral("Протоколы/") + row.reportFile));
        return pdf.open(QIODevice::ReadOnly) ? QString::fromUtf8(pdf.readAll()) : QString();
    }
    QStringList NumbersOf(const QString& item) const
    {
        return Column(QStringLiteral("SELECT \"Номер протокола\" FROM \"Журнал\" WHERE \"№\" = '%1' ORDER BY \"Код\"")
                          .arg(item));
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
        const QString source = dir_->filePath(QStringLiteral("demo.sqlite"));
        ExecSql(source, DemoSql());
        server_->CreateDatabase(kDatabase);
        db::CopySqliteToServer(source, server_->ConnInfo(kDatabase));
        QFile::remove(source);
        server_->WriteSettings(dir_->path(), kDatabase);
    }
    void cleanup() { dir_.reset(); }

    // Programs writing reports of one year at once, each on its own connection: every number
    // of the year is taken exactly once, 1 to the count, and each program's own rise.
    void uniqueAndSequentialUnderProgramsWritingAtOnce()
    {
        journal::Database(path_).EnsureTable();
        constexpr int Programs = 3;
        constexpr int PerProgram = 25;
        QStringList errors[Programs];
        const auto program = [this, &errors](int p) {
            errors[p] << ErrorOf([&] {
                journal::Database db(path_);
                for (int i = 0; i < PerProgram; ++i)
                    db.Append(Test(QStringLiteral("п%1").arg(p), QDate(2031, 1 + i % 12, 1 + p)));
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
        QStringList all;
        for (int p = 0; p < Programs; ++p) {
            const QStringList own = NumbersOf(QStringLiteral("п%1").arg(p));
            QCOMPARE(own.size(), PerProgram);
            const QList<int> sequence = Sequence(own, 2031);
            QCOMPARE(sequence.size(), PerProgram);
            // In the order written.
            QList<int> written;
            for (const QString& n : own)
                written << n.section(u'/', 0, 0).toInt();
            QCOMPARE(written, sequence);
            all += own;
        }
        QCOMPARE(Sequence(all, 2031), OneTo(Programs * PerProgram));
    }

    // Each year counts on its own, from the last number the demo's reports took.
    void eachYearCountsOnItsOwn()
    {
        const int demoYear = Column(QStringLiteral("SELECT max(\"Дата испытания\") FROM \"Журнал\"")).value(0).left(4).toInt();
        const int taken = Sequence(Column(QStringLiteral("SELECT \"Номер протокола\" FROM \"Журнал\"")), demoYear).size();
        QVERIFY(taken > 0);
        journal::Database db(path_);
        db.Append(Test(QStringLiteral("a"), QDate(2040, 5, 1)));
        db.Append(Test(QStringLiteral("b"), QDate(demoYear, 1, 1)));
        db.Append(Test(QStringLiteral("c"), QDate(2040, 1, 2)));
        journal::Entry numbered = Test(QStringLiteral("d"), QDate(2040, 1, 3));
        numbered.protocol = QStringLiteral("7/2039");
        db.Append(numbered);
        db.Append(Test(QStringLiteral("e"), QDate(2040, 12, 31)));
        QCOMPARE(NumbersOf(QStringLiteral("a")), QStringList{QStringLiteral("1/2040")});
        QCOMPARE(NumbersOf(QStringLiteral("b")), QStringList{QStringLiteral("%1/%2").arg(taken + 1).arg(demoYear)});
        QCOMPARE(NumbersOf(QStringLiteral("c")), QStringList{QStringLiteral("2/2040")});
        // A row that brings its number keeps it and takes none.
        QCOMPARE(NumbersOf(QStringLiteral("d")), QStringList{QStringLiteral("7/2039")});
        QCOMPARE(NumbersOf(QStringLiteral("e")), QStringList{QStringLiteral("3/2040")});
    }

    // A report given up while it is exported, or one the journal refuses, takes no number:
    // the next report kept gets it. The refused one keeps no PDF and is printed without a
    // number; the kept one is printed with the number its row holds.
    void reportNotKeptTakesNoNumber()
    {
        QStringList printed;
        const auto print = [&printed](const QString& number) { printed << number; };
        QVERIFY_THROWS_EXCEPTION(rtl::EAbort, journal::ArchiveReport(
                                                  path_, false, Test(QStringLiteral("g1"), QDate(2041, 2, 1)),
                                                  [](const QString&) { throw rtl::EAbort(QString()); }, nullptr, print));
        QCOMPARE(printed, QStringList{QStringLiteral("1/2041")});
        QCOMPARE(NumbersOf(QStringLiteral("g1")), QStringList());

        if (server_)
            Exec(QStringLiteral("CREATE FUNCTION \"нет записи\"() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$BEGIN RAISE EXCEPTION 'запись запрещена'; END$$;"
                                "CREATE TRIGGER \"нет записи\" BEFORE INSERT ON \"Журнал\" FOR EACH ROW "
                                "WHEN (NEW.\"№\" = 'g2') EXECUTE FUNCTION \"нет записи\"()"));
        else
            Exec(QStringLiteral("CREATE TRIGGER \"нет записи\" BEFORE INSERT ON \"Журнал\" WHEN NEW.\"№\" = 'g2' "
                                "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END"));
        printed.clear();
        journal::Entry kept;
        const QStringList failures =
            journal::ArchiveReport(path_, false, Test(QStringLiteral("g2"), QDate(2041, 2, 2)), WritePdf, &kept, print);
        // Beside a file the PDF archived meanwhile is removed with the row, and named.
        QCOMPARE(failures.size(), server_ ? 1 : 2);
        QVERIFY2(failures[0].startsWith(QStringLiteral("Испытание не записано в журнал: ")), qPrintable(failures[0]));
        if (!server_)
            QVERIFY2(failures[1].startsWith(QStringLiteral("Протокол «2041-02-02 Перчатки № g2.pdf» удалён из архива")),
                     qPrintable(failures[1]));
        // Printed with the number it would have taken, then without one.
        QCOMPARE(printed, (QStringList{QStringLiteral("1/2041"), QString()}));
        QCOMPARE(kept.code, 0);
        QVERIFY(kept.protocol.isEmpty());
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("Протоколы/2041-02-02 Перчатки № g2.pdf"))));

        printed.clear();
        QCOMPARE(journal::ArchiveReport(path_, false, Test(QStringLiteral("g3"), QDate(2041, 2, 3)), WritePdf, &kept,
                                        print),
                 QStringList());
        QCOMPARE(printed, QStringList{QStringLiteral("1/2041")});
        QCOMPARE(kept.protocol, QStringLiteral("1/2041"));
        QCOMPARE(NumbersOf(QStringLiteral("g3")), QStringList{QStringLiteral("1/2041")});
        QCOMPARE(Column(QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\" WHERE \"№\" = 'g3'")),
                 QStringList{QStringLiteral("2041-02-03 Перчатки № g3.pdf")});
    }

    // While a report is exported nothing of the database is held: another program posts to
    // the laboratory's tables and keeps a report of its own, which takes the number the first
    // was printed with. The first is then printed and exported again with the next number,
    // its first PDF gone; the year's numbers have no gap and none twice.
    void reportExportedWhileOthersWrite()
    {
        journal::Database(path_).EnsureTable();
        QStringList printed;
        QStringList exported;
        QString otherPost;
        QString otherReport;
        journal::Entry kept;
        const QStringList failures = journal::ArchiveReport(
            path_, false, Test(QStringLiteral("x1"), QDate(2043, 4, 1)),
            [&](const QString& path) {
                exported << QFileInfo(path).fileName();
                if (exported.size() == 1) {
                    otherPost = ErrorOf([&] {
                        Cursors c(path_);
                        db::TADOTable* kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
                        kinds->Open();
                        kinds->Append();
                        kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Боты"));
                        kinds->Post();
                    });
                    otherReport = ErrorOf([&] {
                        QVERIFY(journal::ArchiveReport(path_, false, Test(QStringLiteral("x2"), QDate(2043, 4, 2)), WritePdf)
                                    .isEmpty());
                    });
                }
                QFile pdf(path);
                if (pdf.open(QIODevice::WriteOnly))
                    pdf.write("%PDF-1.4 " + printed.last().toUtf8());
            },
            &kept, [&printed](const QString& number) { printed << number; });
        QCOMPARE(otherPost, QString());
        QCOMPARE(otherReport, QString());
        QCOMPARE(failures, QStringList());
        QCOMPARE(printed, (QStringList{QStringLiteral("1/2043"), QStringLiteral("2/2043")}));
        QCOMPARE(exported.size(), 2);
        QCOMPARE(NumbersOf(QStringLiteral("x2")), QStringList{QStringLiteral("1/2043")});
        QCOMPARE(NumbersOf(QStringLiteral("x1")), QStringList{QStringLiteral("2/2043")});
        QCOMPARE(kept.protocol, QStringLiteral("2/2043"));
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"защитное средство\" WHERE \"Средство\" = 'Боты'")),
                 QStringList{"1"});
        // The report kept holds the number its row does; the one printed first is nowhere.
        QCOMPARE(ArchivedReportText(kept), QStringLiteral("%PDF-1.4 2/2043"));
        const QStringList archived = QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files | QDir::Hidden);
        const QStringList inFolder = {QStringLiteral("2043-04-01 Перчатки № x1.pdf"),
                                      QStringLiteral("2043-04-02 Перчатки № x2.pdf")};
        QCOMPARE(archived, server_ ? QStringList() : inFolder);
    }

    // A batch protocol is kept the same way: printed and exported while another program keeps
    // a report, printed again with the next number, and archived where the reports are: on a
    // server in its table, with nothing left in a folder, opened from there by its number.
    void batchProtocolExportedWhileOthersWrite()
    {
        journal::Database db(path_);
        QList<journal::Entry> chosen;
        for (const QString& item : {QStringLiteral("b1"), QStringLiteral("b2")}) {
            journal::Entry e = Test(item, QDate(2044, 6, 1));
            e.code = db.Append(e);
            chosen << e;
        }
        const paperwork::Batch batch = paperwork::MakeBatch(chosen);
        QStringList made;
        QString otherReport;
        const paperwork::KeptBatch kept = paperwork::KeepBatchProtocol(db, batch, [&](const QString& number) {
            made << number;
            if (made.size() == 1)
                otherReport = ErrorOf([&] {
                    QVERIFY(journal::ArchiveReport(path_, false, Test(QStringLiteral("b3"), QDate(2044, 6, 2)), WritePdf)
                                .isEmpty());
                });
            return journal::ExportToArchive(db, paperwork::BatchFileBaseName(batch, number), [&](const QString& path) {
                QFile pdf(path);
                if (pdf.open(QIODevice::WriteOnly))
                    pdf.write("%PDF-1.4 партия " + number.toUtf8());
            });
        });
        QCOMPARE(otherReport, QString());
        QCOMPARE(made, (QStringList{QStringLiteral("3/2044"), QStringLiteral("4/2044")}));
        QCOMPARE(kept.number, QStringLiteral("4/2044"));
        QCOMPARE(NumbersOf(QStringLiteral("b3")), QStringList{QStringLiteral("3/2044")});
        QCOMPARE(Column(QStringLiteral("SELECT \"Протокол партии\" FROM \"Журнал\" WHERE \"№\" IN ('b1', 'b2')")),
                 QStringList(2, QStringLiteral("4/2044")));
        QCOMPARE(Column(QStringLiteral("SELECT \"Файл\" FROM \"Протоколы партий\"")), QStringList{kept.file});
        const QStringList archived = QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files | QDir::Hidden);
        if (server_) {
            QVERIFY(!archived.contains(kept.file));
            QCOMPARE(Column(QStringLiteral("SELECT convert_from(\"Протокол\", 'UTF8') FROM \"Архив протоколов партий\"")),
                     QStringList{QStringLiteral("%PDF-1.4 партия 4/2044")});
        } else {
            QVERIFY(archived.contains(kept.file));
            QCOMPARE(archived.filter(QStringLiteral("Протокол партии")), QStringList{kept.file});
        }
        QFile opened(paperwork::BatchProtocolFileToOpen(db, kept.number));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()), QStringLiteral("%PDF-1.4 партия 4/2044"));
        QCOMPARE(ErrorOf([&] { paperwork::BatchProtocolFileToOpen(db, QStringLiteral("3/2044")); }),
                 QStringLiteral("У протокола партии № 3/2044 нет копии в архиве"));
    }

    // A batch protocol whose rows another program voids while it is exported is not kept:
    // its PDF is removed and its number is the next report's.
    void batchProtocolNotKeptTakesNoNumber()
    {
        journal::Database db(path_);
        journal::Entry e = Test(QStringLiteral("v1"), QDate(2045, 2, 1));
        e.code = db.Append(e);
        const paperwork::Batch batch = paperwork::MakeBatch({e});
        QString file;
        QVERIFY(!ErrorOf([&] {
                     paperwork::KeepBatchProtocol(db, batch, [&](const QString& number) {
                         journal::Database(path_).MarkVoid(e.code, QStringLiteral("ошибка"));
                         const journal::ArchivedPdf pdf = journal::ExportToArchive(
                             db, paperwork::BatchFileBaseName(batch, number), WritePdf);
                         file = pdf.file;
                         return pdf;
                     });
                 }).isEmpty());
        QVERIFY(!file.isEmpty());
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("Протоколы/") + file)));
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"Журнал\" WHERE \"№\" = 'v1' AND \"Протокол партии\" IS NULL")),
                 QStringList{"1"});
        db.Append(Test(QStringLiteral("v2"), QDate(2045, 2, 2)));
        QCOMPARE(NumbersOf(QStringLiteral("v2")), QStringList{QStringLiteral("2/2045")});
    }

    // The journal's filter finds a row by either of its numbers, from the start typed: the
    // rows are those the same condition asked directly finds.
    void filterFindsEitherNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("condition");
        const QString year = QString::number(QDate::currentDate().year());
        const auto either = [](const QString& like) {
            return QStringLiteral("\"Номер протокола\" LIKE '%1' OR \"Протокол партии\" LIKE '%1'").arg(like);
        };
        QTest::newRow("number of any year") << "12" << either(QStringLiteral("12/%"));
        QTest::newRow("with the sign") << "№ 12" << either(QStringLiteral("12/%"));
        QTest::newRow("number and year") << QStringLiteral("12/%1").arg(year) << either(QStringLiteral("12/") + year);
        QTest::newRow("start of a year") << "3/20" << either(QStringLiteral("3/20%"));
        QTest::newRow("batch protocol") << "900" << either(QStringLiteral("900/%"));
        QTest::newRow("none") << "99999" << either(QStringLiteral("99999/%"));
    }
    void filterFindsEitherNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, condition);
        // Some rows listed by a batch protocol.
        Exec(QStringLiteral("UPDATE \"Журнал\" SET \"Протокол партии\" = '900/2031' WHERE \"Код\" IN (3, 5, 12)"));
        journal::Database db(path_);
        journal::Filter filter;
        filter.protocol = typed;
        const QStringList expected =
            Column(QStringLiteral("SELECT \"Код\" FROM \"Журнал\" WHERE %1 ORDER BY \"Дата испытания\" DESC, \"Код\" DESC")
                       .arg(condition));
        QStringList found;
        for (const journal::Entry& e : db.All(filter))
            found << QString::number(e.code);
        QCOMPARE(found, expected);
        QCOMPARE(db.Count(filter), expected.size());
        if (typed == QLatin1String("900"))
            QCOMPARE(expected.size(), 3);
    }

    // A journal made before protocol numbers were kept: open only for reading it is read with
    // the numbers empty; the first program that may write adds the columns and their indexes.
    void olderJournalGainsTheColumns()
    {
        Exec(QStringLiteral("DROP INDEX \"журнал по номеру протокола\"; DROP INDEX \"журнал по протоколу партии\"; "
                            "ALTER TABLE \"Журнал\" DROP COLUMN \"Номер протокола\"; "
                            "ALTER TABLE \"Журнал\" DROP COLUMN \"Протокол партии\""));
        const qint64 rows = Column(QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0).toLongLong();
        {
            journal::Database reading(path_, true);
            const QList<journal::Entry> all = reading.All({});
            QCOMPARE(all.size(), rows);
            QVERIFY(all[0].protocol.isEmpty() && all[0].batchProtocol.isEmpty());
            QCOMPARE(ErrorOf([&] { reading.Append(Test(QStringLiteral("r"), QDate(2042, 1, 1))); }),
                     journal::ReadOnlyMessage());
        }
        journal::Database db(path_);
        QCOMPARE(db.Count({}), rows);
        db.Append(Test(QStringLiteral("w"), QDate(2042, 1, 1)));
        QCOMPARE(NumbersOf(QStringLiteral("w")), QStringList{QStringLiteral("1/2042")});
        QCOMPARE(Column(server_ ? QStringLiteral("SELECT count(*) FROM pg_indexes WHERE tablename = 'Журнал' AND "
                                                 "indexname LIKE 'журнал по %протокол%'")
                                : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE tbl_name = 'Журнал' AND "
                                                 "name LIKE 'журнал по %протокол%'")),
                 QStringList{"2"});
    }

    void typedNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("empty") << "  " << "";
        QTest::newRow("digits") << "12" << "12/";
        QTest::newRow("sign and spaces") << " № 12 " << "12/";
        QTest::newRow("with the year") << "12/2026" << "12/2026";
        QTest::newRow("part of the year") << "12/20" << "12/20";
    }
    void typedNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, prefix);
        QCOMPARE(paperwork::ProtocolPrefix(typed), prefix);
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
    ProtocolNumbersTest test(server.get());
    return QTest::qExec(&test, arguments);
}

#include "test_protocol_numbers.moc"
