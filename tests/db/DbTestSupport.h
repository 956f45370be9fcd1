#pragma once

#include "db/ADO.h"
#include "db/Prompts.h"
#include "db/TableDeclaration.h"
#include "rtl/Exception.h"
#include "ui/MessageBox.h"

#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

// Runs SQL on a database file, creating it when needed: how the tests make their files.
inline void ExecSql(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(handle);
        throw std::runtime_error("cannot open " + path.toStdString());
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message);
}

// The values of one column of a query on a database file, in row order: "<null>" for null,
// and the engine's message when the query cannot be prepared.
inline QStringList FileColumn(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QStringList values;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        values << QString::fromUtf8(sqlite3_errmsg(handle));
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        values << (sqlite3_column_type(stmt, 0) == SQLITE_NULL
                       ? QStringLiteral("<null>")
                       : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return values;
}

// The message of the error `action` ends with; empty when it ends normally.
inline QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return QString();
}

inline QString DemoSql()
{
    QFile file(QStringLiteral(OVAST_DEMO_SQL));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("demo.sql not found");
    return QString::fromUtf8(file.readAll());
}

// Answers the data layer's questions as the test says, keeping what was asked: not to retry
// and no sign-in, unless told otherwise. Installed with db::SetPrompts.
struct AnsweringPrompts : db::Prompts {
    std::function<bool()> answer = [] { return false; };
    std::function<bool()> answerServer = [] { return false; };
    std::function<std::optional<db::SignIn>(const db::SignInRequest&)> signIn = [](const db::SignInRequest&) {
        return std::optional<db::SignIn>();
    };
    QStringList asked;
    QStringList askedServer;
    QList<db::SignInRequest> signIns;
    QStringList reported;

    bool AskToRetry(const QString& message) override
    {
        asked << message;
        return answer();
    }
    bool AskToRetryServer(const QString& message) override
    {
        askedServer << message;
        return answerServer();
    }
    std::optional<db::SignIn> AskSignIn(const db::SignInRequest& request) override
    {
        signIns << request;
        return signIn(request);
    }
    void Report(const std::exception& error) override { reported << rtl::MessageOf(error); }
};

// Answers every message box with OK and keeps its text.
struct ReportRecorder {
    QStringList texts;
    ReportRecorder()
    {
        ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& box) {
            texts.append(box.text);
            return int(ui::mbOK);
        });
    }
    ~ReportRecorder() { ui::SetMessageBoxHook(nullptr); }
};

// A connection with table cursors and data sources made in code, owned by one root that
// destroys them in reverse order like a data module.
class Cursors {
public:
    explicit Cursors(const QString& path) : connection(new db::TADOConnection(&root))
    {
        connection->SetName(QStringLiteral("ADOConnection1"));
        connection->SetConnectionString(
            QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Mode=Share Deny None").arg(path));
    }

    db::TADOTable* Table(const QString& name, const QString& tableName, db::TDataSource* master = nullptr,
                         const QString& masterFields = QString(), const QString& indexFieldNames = QString())
    {
        auto* table = new db::TADOTable(&root);
        table->SetName(name);
        table->SetConnection(connection);
        table->SetTableName(tableName);
        table->SetMasterFields(masterFields);
        table->SetIndexFieldNames(indexFieldNames);
        table->SetMasterSource(master);
        return table;
    }

    db::TDataSource* Source(db::TADOTable* table)
    {
        auto* source = new db::TDataSource(&root);
        source->SetName(QStringLiteral("DataSource_") + table->Name());
        source->SetDataSet(table);
        return source;
    }

    ui::TComponent root;
    db::TADOConnection* connection;
};

// Texts of one field over the shown rows.
inline QStringList Column(db::TDataSet* table, const QString& fieldName)
{
    QStringList texts;
    db::TField* field = table->FieldByName(fieldName);
    for (int row = 0; row < table->RecordCount(); ++row)
        texts.append(field->DisplayTextAt(row));
    return texts;
}

// The statements of one table in a server script: from its CREATE TABLE to the blank line.
inline QString TableBlock(const QString& script, const QString& table)
{
    const QString start = QStringLiteral("CREATE TABLE \"%1\" (").arg(table);
    const qsizetype from = script.indexOf(start);
    if (from < 0)
        return QString();
    const qsizetype to = script.indexOf(QStringLiteral("\n\n"), from);
    return script.mid(from, to < 0 ? -1 : to - from).trimmed();
}

// The same block as a table's declaration makes it.
inline QString DeclaredServerBlock(const db::TableDeclaration& table)
{
    QString block = table.ServerDefinition() + QStringLiteral(";\n");
    for (const QString& index : table.IndexDefinitions())
        block += index + QStringLiteral(";\n");
    return block.trimmed();
}
