#pragma once

// What the cursor tests share: kinds of equipment with their details, on an SQLite file or on
// a throw-away PostgreSQL server.

#include "DbTestSupport.h"
#include "PgTestServer.h"

#include "db/DataSource.h"
#include "db/DatabaseFile.h"
#include "db/PgEngine.h"
#include "db/SqliteEngine.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

// Kinds of equipment with details. "Галоши" and "Боты" share their "Организация" value; one
// name holds an apostrophe, one both "'" and "#"; one parameter row has no kind.
inline const char* const KindsSql = R"SQL(
CREATE TABLE "защитное средство" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100), "Организация" VARCHAR(100));
CREATE TABLE "Токи и напряжения" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100),
    "изолирующая часть" VARCHAR(20), "Переодичность" INTEGER);
CREATE TABLE "дата" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100), "№" VARCHAR(20), "колличество" INTEGER);
INSERT INTO "защитное средство" ("Средство", "Организация") VALUES
    ('Перчатки', 'П'), ('Галоши', 'Г'), ('Боты', 'Г'), ('Клещи ''Мастер''', 'К'), ('Указатель ''УН'' #2', 'У');
INSERT INTO "Токи и напряжения" ("Средство", "изолирующая часть", "Переодичность") VALUES
    ('Галоши', '3,5 кВ', 365), ('Перчатки', '6 кВ', 180), ('Галоши', '3,5 кВ (повторно)', 30),
    ('Клещи ''Мастер''', '2 кВ', 730), ('Указатель ''УН'' #2', NULL, 365), ('Указатель ''УН''', 'чужая', 1),
    (NULL, 'без вида', 7);
INSERT INTO "дата" ("Средство", "№", "колличество") VALUES
    ('П', '1', 10), ('Г', '2', 5), ('Г', '3', 6), ('П', '4', 11);
)SQL";

// Records every notification a data source passes on.
class RecordingLink : public db::TDataLink {
public:
    QStringList events;

protected:
    void ActiveChanged() override { events << QStringLiteral("active"); }
    void DataSetChanged() override { events << QStringLiteral("changed"); }
    void DataSetScrolled() override { events << QStringLiteral("scrolled"); }
    void RecordChanged(db::TField* field) override
    {
        events << QStringLiteral("record:") + (field ? field->FieldName() : QString());
    }
    void EditingChanged() override { events << QStringLiteral("editing"); }
    void UpdateData() override { events << QStringLiteral("update"); }
};

// Runs on an SQLite file, or with a server the same cases on a PostgreSQL database that a
// settings file beside the database's name selects.
class CursorTestBase : public QObject {
public:
    explicit CursorTestBase(PgTestServer* server) : server_(server) {}

protected:
    static inline const QString ServerDatabase = QStringLiteral("cursor");
    PgTestServer* server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    void Exec(const QString& sql)
    {
        if (server_)
            server_->Exec(ServerDatabase, PgTestServer::FromSqliteDialect(sql));
        else
            ExecSql(path_, sql);
    }

    // The kinds (ADOTable2) with their parameters (ADOTable4) and test records (ADOTable3).
    struct Kinds {
        explicit Kinds(const QString& path) : c(path)
        {
            kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
            kindsSource = c.Source(kinds);
            records = c.Table(QStringLiteral("ADOTable3"), QStringLiteral("дата"), kindsSource,
                              QStringLiteral("Организация"), QStringLiteral("Средство"));
            recordsSource = c.Source(records);
            params = c.Table(QStringLiteral("ADOTable4"), QStringLiteral("Токи и напряжения"), kindsSource,
                             QStringLiteral("Средство"), QStringLiteral("Средство"));
            paramsSource = c.Source(params);
        }
        void Open()
        {
            kinds->Open();
            records->Open();
            params->Open();
        }
        Cursors c;
        db::TADOTable* kinds;
        db::TDataSource* kindsSource;
        db::TADOTable* records;
        db::TDataSource* recordsSource;
        db::TADOTable* params;
        db::TDataSource* paramsSource;
    };

    QStringList FileColumn(const QString& sql)
    {
        if (server_)
            return server_->Query(ServerDatabase, sql);
        return ::FileColumn(path_, sql);
    }

    // Each case starts from the kinds and their details as KindsSql makes them.
    void Prepare()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        if (server_) {
            server_->Exec(ServerDatabase, QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
            server_->WriteSettings(dir_->path(), ServerDatabase);
        }
        Exec(QString::fromUtf8(KindsSql));
    }
    void Tidy() { dir_.reset(); }
};

// Runs the cases of `Test` on a file, or built with OVAST_CURSOR_ON_SERVER on a server.
template <typename Test>
int RunCursorTest(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
#ifdef OVAST_CURSOR_ON_SERVER
    PgTestServer server;
    server.CreateDatabase(QStringLiteral("cursor"));
    Test test(&server);
#else
    Test test(nullptr);
#endif
    return QTest::qExec(&test, argc, argv);
}
