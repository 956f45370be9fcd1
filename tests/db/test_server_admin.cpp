// What the README tells a laboratory's administrator, done on a throw-away server with the
// scripts the package ships: the database made from the schema script, the roles given their
// rights by the roles script, passwords from a .pgpass with special characters, a tester's and
// a viewer's workplace, and a backup with pg_dump restored with pg_restore, reports, batch
// protocols and history included.

#include "DbTestSupport.h"
#include "PgTestServer.h"

#include "history/EngineChangeLog.h"
#include "history/HistoryCheck.h"
#include "journal/JournalConnection.h"
#include "journal/JournalDatabase.h"
#include "journal/ReportArchive.h"
#include "paperwork/BatchProtocol.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Database that initTestCase creates and the two scripts fill; testerWritesViewerReads writes into
// it and backupRestores dumps it, so those slots rely on running in their declared order.
const QString kLab = QStringLiteral("ovast_lab");
// Passwords with what .pgpass must escape (':' and '\') and what a connection text would.
const QString kTesterPassword = QStringLiteral("и:сп\\ы т'а\"тель,1");
const QString kViewerPassword = QStringLiteral("на:блю\\датель");

QString PgpassField(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u':', QStringLiteral("\\:"));
}

}  // namespace

// Qt Test runs the private slots in declaration order after initTestCase; backupRestores expects
// exactly the two reports and the batch protocol that testerWritesViewerReads left in kLab, while
// copyBringsTheArchive works on a database of its own.
class ServerAdminTest : public QObject {
    Q_OBJECT

    PgTestServer server_;
    // Holds the .pgpass that PGPASSFILE points to, so it has to live as long as the test object,
    // past every slot.
    QTemporaryDir home_;

    // Runs a server program of the Debian package as the administrator, on the test's socket.
    void Admin(const QString& program, QStringList arguments)
    {
        // Socket, port and the postgres superuser go in front of the caller's arguments, so
        // positional ones such as a database name or pg_restore's dump file stay last.
        arguments = QStringList{QStringLiteral("-h"), server_.SocketDir(), QStringLiteral("-p"),
                                QString::number(PgTestServer::Port), QStringLiteral("-U"), QStringLiteral("postgres")}
                    + arguments;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A program missing at this path fails to start, so waitForFinished returns false and the
        // check below fails.
        process.start(QStringLiteral("/usr/lib/postgresql/15/bin/") + program, arguments);
        // A failed check here records the failure and returns only from Admin.
        QVERIFY(process.waitForFinished(120000));
        // A crash and a nonzero exit both fail, with the whole command line and everything it
        // printed.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(program + u' ' + arguments.join(u' ') + u'\n' + QString::fromUtf8(process.readAll())));
    }

    // A workplace's folder, its ovast.ini naming the user.
    std::unique_ptr<QTemporaryDir> Workplace(const QString& database, const QString& user)
    {
        // Returned by pointer so the folder outlives this call; it is removed when the caller's
        // pointer goes. No password is written, because the settings reader refuses one; libpq
        // takes it from .pgpass.
        auto folder = std::make_unique<QTemporaryDir>();
        QFile settings(folder->filePath(QStringLiteral("ovast.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\n")
                               .arg(server_.SocketDir())
                               .arg(PgTestServer::Port)
                               .arg(database, user)
                               .toUtf8());
        return folder;
    }

    // For a workplace only the folder matters, its ovast.ini beside this path sending the program
    // to the server; copyBringsTheArchive instead makes a real file database here.
    static QString DatabaseIn(const QTemporaryDir& folder) { return folder.filePath(QStringLiteral("ovast 2 ver.mdb")); }

private slots:
    void initTestCase()
    {
        // Called before any database below is made or written to.
        history::KeepHistoryOfChanges();
        // The README's steps: the database, the roles with their passwords.
        Admin(QStringLiteral("createdb"), {QStringLiteral("--encoding"), QStringLiteral("UTF8"), QStringLiteral("--template"),
                                           QStringLiteral("template0"), kLab});
        // The roles exist before the roles script runs, since that script gets their names through
        // psql variables. Single quotes are doubled for the SQL literal; with
        // standard_conforming_strings on, as by default, the backslashes stay as they are.
        server_.Exec(QStringLiteral("postgres"),
                     QStringLiteral("CREATE ROLE tester LOGIN PASSWORD '%1'; CREATE ROLE viewer LOGIN PASSWORD '%2'")
                         .arg(QString(kTesterPassword).replace(u'\'', QStringLiteral("''")),
                              QString(kViewerPassword).replace(u'\'', QStringLiteral("''"))));
        // -1 runs the whole script in one transaction and ON_ERROR_STOP makes psql stop with a
        // nonzero exit at the first error, so a broken script leaves nothing behind and Admin
        // reports it.
        Admin(QStringLiteral("psql"), {QStringLiteral("-1"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                       QStringLiteral("-d"), kLab, QStringLiteral("-f"), QStringLiteral(OVAST_SERVER_SCHEMA)});
        // The roles script takes the role names from the psql variables tester and viewer.
        Admin(QStringLiteral("psql"), {QStringLiteral("-1"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                       QStringLiteral("-v"), QStringLiteral("tester=tester"), QStringLiteral("-v"),
                                       QStringLiteral("viewer=viewer"), QStringLiteral("-d"), kLab, QStringLiteral("-f"),
                                       QStringLiteral(OVAST_SERVER_ROLES)});
        // Comes only after the schema and roles scripts, which Admin runs as postgres.
        server_.RequirePasswords();
        // Each password in .pgpass, with its special characters escaped as the README says.
        const QString pgpass = home_.filePath(QStringLiteral(".pgpass"));
        QFile file(pgpass);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each line is host:port:database:user:password, with the socket folder as host and * for
        // any database; the socket path is escaped too, in case it holds a colon or backslash.
        for (const auto& [user, password] : {std::pair{QStringLiteral("tester"), kTesterPassword},
                                             std::pair{QStringLiteral("viewer"), kViewerPassword}})
            file.write(QStringLiteral("%1:%2:*:%3:%4\n")
                           .arg(PgpassField(server_.SocketDir()))
                           .arg(PgTestServer::Port)
                           .arg(user, PgpassField(password))
                           .toUtf8());
        file.close();
        // libpq ignores a password file that group or others can read, so it must be 0600 before
        // any connection.
        QCOMPARE(chmod(QFile::encodeName(pgpass).constData(), 0600), 0);
        // PGPASSFILE points libpq at this file instead of ~/.pgpass, and PGPASSWORD is unset
        // because it would take precedence over the file.
        qputenv("PGPASSFILE", QFile::encodeName(pgpass));
        qunsetenv("PGPASSWORD");
    }

    // The script of a new database makes everything the program would make at its first use,
    // which a tester, who may not make tables, could not.
    void schemaScriptLeavesNothingForTheProgram()
    {
        // Opened with the test server's connection text for kLab; the empty list expected back
        // means MakeServerObjects found nothing left to create.
        const std::unique_ptr<journal::Connection> admin = journal::OpenServer(server_.ConnInfo(kLab), false);
        journal::Transaction transaction(*admin);
        QCOMPARE(journal::MakeServerObjects(*admin), QStringList());
    }

    // The tester edits the laboratory's tables and keeps reports, with the history written;
    // the viewer gets the program only for reading; nobody is asked for a password.
    void testerWritesViewerReads()
    {
        AnsweringPrompts prompts;
        SetPrompts(&prompts);
        // Resets the data layer's prompts even when a check returns early, so later slots never
        // see a pointer to this local object.
        const auto restore = qScopeGuard([] { db::SetPrompts(nullptr); });
        const auto tester = Workplace(kLab, QStringLiteral("tester"));
        {
            Cursors c(DatabaseIn(*tester));
            db::TADOTable* kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
            kinds->Open();
            QVERIFY(!c.connection->ReadOnly());
            // An insert followed by an edit of the same row checks both kinds of write under the
            // tester's rights.
            kinds->Append();
            kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки"));
            kinds->Post();
            kinds->Edit();
            kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки диэлектрические"));
            kinds->Post();
        }
        journal::Entry test;
        test.testDate = QDate(2026, 3, 1);
        test.customer = QStringLiteral("ООО «Альфа»");
        test.kind = QStringLiteral("Перчатки диэлектрические");
        test.number = QStringLiteral("12");
        journal::Entry kept;
        // ArchiveReport writes the PDF through the callback and returns its failures, an empty
        // list when report and row are both kept; kept receives the stored entry with its code.
        QCOMPARE(journal::ArchiveReport(DatabaseIn(*tester), false, test,
                                        [](const QString& path) {
                                            QFile pdf(path);
                                            QVERIFY(pdf.open(QIODevice::WriteOnly));
                                            pdf.write("%PDF-1.4 протокол 12\n");
                                        },
                                        &kept),
                 QStringList());
        // The first report is voided and the same test archived again, so kLab ends with two
        // journal rows, the voided one included, as the viewer's count and backupRestores expect.
        journal::Database(DatabaseIn(*tester)).MarkVoid(kept.code, QStringLiteral("повтор"));
        QVERIFY(journal::ArchiveReport(DatabaseIn(*tester), false, test,
                                       [](const QString& path) {
                                           QFile pdf(path);
                                           QVERIFY(pdf.open(QIODevice::WriteOnly));
                                           pdf.write("%PDF-1.4 протокол 12, заново\n");
                                       },
                                       &kept)
                    .isEmpty());
        // A batch protocol of it, archived on the server.
        {
            journal::Database db(DatabaseIn(*tester));
            const paperwork::Batch batch = paperwork::MakeBatch({kept});
            // KeepBatchProtocol hands the protocol number to the callback, which exports the PDF
            // into the server archive under the batch's base name and returns what ExportToArchive
            // returns.
            const paperwork::KeptBatch protocol = paperwork::KeepBatchProtocol(db, batch, [&](const QString& number) {
                return journal::ExportToArchive(db, paperwork::BatchFileBaseName(batch, number), [](const QString& path) {
                    QFile pdf(path);
                    QVERIFY(pdf.open(QIODevice::WriteOnly));
                    pdf.write("%PDF-1.4 протокол партии\n");
                });
            });
            QVERIFY(!protocol.file.isEmpty());
        }
        // No sign-in was asked for: every connection found its password in .pgpass.
        QCOMPARE(prompts.signIns.size(), 0);
        QCOMPARE(prompts.reported, QStringList());

        const auto viewer = Workplace(kLab, QStringLiteral("viewer"));
        Cursors c(DatabaseIn(*viewer));
        db::TADOTable* kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
        kinds->Open();
        // The viewer's connection is read-only and the user is told so once; the tester's session
        // reported nothing, so this is the only message.
        QVERIFY(c.connection->ReadOnly());
        QVERIFY(!kinds->CanModify());
        QCOMPARE(prompts.reported.size(), 1);
        QVERIFY2(prompts.reported[0].startsWith(QStringLiteral("Пользователю «viewer»")), qPrintable(prompts.reported[0]));
        journal::Database journal(DatabaseIn(*viewer));
        QCOMPARE(journal.Count({}), qint64(2));
        // Writing is refused with the program's own read-only message.
        QCOMPARE(ErrorOf([&] { journal.Append(test); }), journal::ReadOnlyMessage());
        QCOMPARE(prompts.signIns.size(), 0);
    }

    // A file database moved with ovast-pgcopy brings the program's own objects and the
    // reports archived beside it, each with its row; a report the folder lost is named, and
    // the history's check on the server finds it missing and the others intact.
    void copyBringsTheArchive()
    {
        QTemporaryDir lab;
        const QString file = DatabaseIn(lab);
        // The demo tables first, then reports 31 and 32 archived beside the file.
        ExecSql(file, DemoSql());
        QList<qint64> codes;
        for (const QString& number : {QStringLiteral("31"), QStringLiteral("32")}) {
            journal::Entry test;
            test.testDate = QDate(2025, 11, 5);
            test.kind = QStringLiteral("Боты");
            test.number = number;
            journal::Entry kept;
            QVERIFY(journal::ArchiveReport(file, false, test,
                                           [&](const QString& path) {
                                               QFile pdf(path);
                                               QVERIFY(pdf.open(QIODevice::WriteOnly));
                                               pdf.write("%PDF-1.4 боты " + number.toUtf8());
                                           },
                                           &kept)
                        .isEmpty());
            codes << kept.code;
        }
        // Report 32's PDF is removed, so the copy must move its row yet name its file as lost.
        QVERIFY(QFile::remove(lab.filePath(QStringLiteral("Протоколы/2025-11-05 Боты № 32.pdf"))));

        const QString copied = QStringLiteral("copied");
        Admin(QStringLiteral("createdb"), {QStringLiteral("--encoding"), QStringLiteral("UTF8"), QStringLiteral("--template"),
                                           QStringLiteral("template0"), copied});
        QProcess command;
        command.setProcessChannelMode(QProcess::MergedChannels);
        // ovast-pgcopy gets the file database's path and the connection text of the empty UTF-8
        // database just made.
        command.start(QStringLiteral(OVAST_PGCOPY), {file, QString::fromUtf8(server_.ConnInfo(copied))});
        QVERIFY(command.waitForFinished(120000));
        const QString output = QString::fromUtf8(command.readAll());
        QVERIFY2(command.exitCode() == 0, qPrintable(output));
        // The output must count one moved report and name the lost one.
        QVERIFY2(output.contains(QStringLiteral("перенесено 1")) && output.contains(QStringLiteral("2025-11-05 Боты № 32.pdf")),
                 qPrintable(output));
        // Rights are given per database, so the roles script runs again on the copy before the
        // tester opens it.
        Admin(QStringLiteral("psql"), {QStringLiteral("-1"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                       QStringLiteral("-v"), QStringLiteral("tester=tester"), QStringLiteral("-v"),
                                       QStringLiteral("viewer=viewer"), QStringLiteral("-d"), copied, QStringLiteral("-f"),
                                       QStringLiteral(OVAST_SERVER_ROLES)});

        const auto tester = Workplace(copied, QStringLiteral("tester"));
        journal::Database journal(DatabaseIn(*tester));
        // The third filter field selects number 31; value(0) gives an empty entry when nothing
        // matches, which then fails the code comparison.
        const journal::Entry first = journal.All({{}, {}, QStringLiteral("31"), {}, {}}).value(0);
        QCOMPARE(first.code, codes[0]);
        // The path returned must open and read back exactly the bytes archived beside the file
        // database.
        QFile pdf(journal.ReportFileToOpen(first));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.readAll(), QByteArray("%PDF-1.4 боты 31"));
        // The check must find the history not broken and no report changed, with only report 32
        // missing.
        const history::CheckResult check = history::CheckHistory(journal.HistorySql(), journal.ReportHashes());
        QVERIFY2(!check.broken && check.changedReports.isEmpty()
                     && check.missingReports == QStringList{QStringLiteral("2025-11-05 Боты № 32.pdf")},
                 qPrintable(history::Describe(check)));
        // The history's guard came along: not even its owner removes its rows.
        QString refused;
        // Exec throws std::runtime_error when the server refuses; the text is caught and must
        // mention the guard.
        try {
            server_.Exec(copied, QStringLiteral("DELETE FROM \"История изменений\""));
        } catch (const std::runtime_error& e) {
            refused = QString::fromUtf8(e.what());
        }
        QVERIFY2(refused.contains(QStringLiteral("не изменяется")), qPrintable(refused));
    }

    // A backup made with pg_dump and restored with pg_restore into a new database holds the
    // same rows, the reports and the batch protocol open with their contents, the history checks intact, and the
    // tester may write again.
    void backupRestores()
    {
        QTemporaryDir backups;
        const QString dump = backups.filePath(QStringLiteral("ovast_lab.dump"));
        // pg_dump's custom format (-Fc) is the one pg_restore reads.
        Admin(QStringLiteral("pg_dump"), {QStringLiteral("-Fc"), QStringLiteral("-d"), kLab, QStringLiteral("-f"), dump});
        const QString restored = QStringLiteral("ovast_lab_restored");
        Admin(QStringLiteral("createdb"), {QStringLiteral("--encoding"), QStringLiteral("UTF8"), QStringLiteral("--template"),
                                           QStringLiteral("template0"), restored});
        // --exit-on-error turns any restore error into a nonzero exit, which Admin reports;
        // without it pg_restore goes on past errors.
        Admin(QStringLiteral("pg_restore"), {QStringLiteral("--exit-on-error"), QStringLiteral("-d"), restored, dump});

        const auto tester = Workplace(restored, QStringLiteral("tester"));
        journal::Database journal(DatabaseIn(*tester));
        const QList<journal::Entry> rows = journal.All({});
        QCOMPARE(rows.size(), 2);
        QStringList contents;
        for (const journal::Entry& row : rows) {
            QFile pdf(journal.ReportFileToOpen(row));
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            contents << QString::fromUtf8(pdf.readAll());
        }
        // The expected order is the one All returns here: the re-archived report first, then the
        // voided original.
        QCOMPARE(contents, (QStringList{"%PDF-1.4 протокол 12, заново\n", "%PDF-1.4 протокол 12\n"}));
        // rows[0] is the re-archived entry, the one the batch protocol was made from.
        QFile batch(paperwork::BatchProtocolFileToOpen(journal, rows[0].batchProtocol));
        QVERIFY(batch.open(QIODevice::ReadOnly));
        QCOMPARE(batch.readAll(), QByteArray("%PDF-1.4 протокол партии\n"));
        const history::CheckResult check = history::CheckHistory(journal.HistorySql(), journal.ReportHashes());
        // rowsChecked above zero shows the history came through the restore and was checked, not
        // merely empty.
        QVERIFY2(check.Intact() && check.rowsChecked > 0, qPrintable(history::Describe(check)));
        // The history table keeps postgres as its owner after the restore, not the tester who
        // writes to it.
        QCOMPARE(server_.Query(restored, QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'История изменений'")),
                 QStringList{"postgres"});
        // A copy of an existing row with its file references cleared, so Append adds a plain new
        // row; a positive result is its code and shows the restored grants let the tester write.
        journal::Entry again = rows[0];
        again.reportFile.clear();
        again.protocol.clear();
        again.batchProtocol.clear();
        QVERIFY(journal.Append(again) > 0);
    }
};

int main(int argc, char** argv)
{
    // The application object comes before the test object, and QTEST_SET_MAIN_SOURCE_PATH records
    // the source folder for QFINDTESTDATA.
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    ServerAdminTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_server_admin.moc"
