#pragma once

#include "DataSource.h"
#include "Engine.h"
#include "PgEngine.h"
#include "ServerSettings.h"
#include "ServerWatch.h"

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class QTimer;

namespace db {

class TADOTable;

// The key=value pairs of a connection string, keys in lower case. Values may be quoted with
// '"' or "'"; an empty value is written as "".
QMap<QString, QString> ParseConnectionString(const QString& text);

// The connection to the database file. The connection string is kept whole; its provider
// selects the engine and its "Data Source" names the file, resolved against the current
// directory when connecting. The file is never created. With a server settings file beside
// that name the connection goes to the server instead, and the tables follow what other
// programs write there: a browsing table reads itself again, keeping its current record; a
// table being edited waits until the edit is posted or cancelled. A connection to the server
// lost while the program is open is made again in the background, silently, and what others
// changed meanwhile is then read again the same way.
class TADOConnection : public ui::TComponent {
    Q_OBJECT
    Q_PROPERTY(QString ConnectionString READ ConnectionString WRITE SetConnectionString)
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected)
    Q_PROPERTY(bool LoginPrompt MEMBER loginPrompt_)
    Q_PROPERTY(TConnectMode Mode MEMBER mode_)
    Q_PROPERTY(TCursorLocation CursorLocation MEMBER cursorLocation_)

public:
    enum TConnectMode { cmUnknown, cmRead, cmWrite, cmReadWrite, cmShareDenyRead, cmShareDenyWrite,
                        cmShareExclusive, cmShareDenyNone };
    Q_ENUM(TConnectMode)
    // Where cursors keep their rows; tables here always work on a client-side copy.
    enum TCursorLocation { clUseServer, clUseClient };
    Q_ENUM(TCursorLocation)
    // How often a lost connection to the server is tried again.
    static constexpr int ReconnectIntervalMs = ServerWatch::ReconnectIntervalMs;

    explicit TADOConnection(ui::TComponent* owner = nullptr);
    ~TADOConnection() override;

    const QString& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const QString& text);
    bool Connected() const { return engine_ != nullptr; }
    void SetConnected(bool value);
    void Open();
    // Closes the tables that use the connection, then the file.
    void Close();

    // The file "Data Source" names, as it would be opened now.
    QString DatabasePath() const;
    // The open engine; throws when not connected.
    Engine& GetEngine() const;
    // Refuses changes: opened for reading, or the file, its folder or its contents do not
    // allow writing (the user was told when it opened).
    bool ReadOnly() const;
    // What the user reads of the file's damage, with its latest backup; empty while none is
    // known. The reason to give for a write refused by a damaged file, rather than "read-only".
    QString DamageMessage() const;

    // At load, a file another program holds is waited for once, then the user is asked
    // whether to try again; if not, the tables' own attempts wait no more.
    void Loaded() override;

private:
    friend class TADOTable;
    bool ReadRequested() const;
    // The engine of the server the settings file names: connected now, or, for a server that
    // did not answer at start, in the background (the tables wait until it answers).
    void OpenServer(const QByteArray& conninfo, PgEngine::Connect when);
    // The server is there: what it allows is taken, and tables waiting for it open.
    void ServerAnswered();
    // The server's failure at start with what to check.
    QString ServerAwayMessage(const QString& failure) const;
    void ChangesArrived(const QList<ExternalChange>& changes);
    // Brings in what other programs changed, once none of this connection's tables is
    // being edited: row by row where the change names its row, else the whole table.
    void ApplyChanges();
    // Damage found by a write, after opening: every table's controls learn that nothing can
    // be changed any more, once the action that met it is over.
    void DamageFound();

    QString connectionString_;
    bool streamedConnected_ = false;
    bool loginPrompt_ = true;
    TConnectMode mode_ = cmUnknown;
    TCursorLocation cursorLocation_ = clUseClient;
    bool readOnly_ = false;
    bool waitForLock_ = true;
    // Why opening failed, once the user has been told: every table of the connection meets
    // the same failure, and it is said once, not once per table.
    QString failureSaid_;
    // Opening failed at load just now, and was said: the tables loaded with it stay closed.
    bool startFailed_ = false;
    std::unique_ptr<Engine> engine_;
    QList<QPointer<TADOTable>> tables_;
    ServerWatch* watch_ = nullptr;
    bool awaitingServer_ = false;
    QList<QPointer<TADOTable>> tablesAwaitingServer_;
    QTimer* changesTimer_ = nullptr;
    QList<ExternalChange> changes_;
};

// A table of the connection's file, read whole into a client-side copy. With a master
// source it is a detail: it shows the rows whose key fields (IndexFieldNames, in order)
// equal the master's current values of MasterFields, and follows the master synchronously.
class TADOTable : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(db::TADOConnection* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(db::TDataSource* MasterSource READ MasterSource WRITE SetMasterSource)
    Q_PROPERTY(QString MasterFields READ MasterFields WRITE SetMasterFields)
    Q_PROPERTY(QString IndexFieldNames READ IndexFieldNames WRITE SetIndexFieldNames)
    Q_PROPERTY(TCursorType CursorType MEMBER cursorType_)
    Q_PROPERTY(db::TADOConnection::TCursorLocation CursorLocation MEMBER cursorLocation_)
    Q_PROPERTY(TLockType LockType MEMBER lockType_)
    Q_PROPERTY(bool ReadOnly MEMBER readOnly_)

public:
    // Every cursor here is a static client-side copy written optimistically; a read-only
    // lock type or ReadOnly refuses changes.
    enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
    Q_ENUM(TCursorType)
    enum TLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };
    Q_ENUM(TLockType)

    explicit TADOTable(ui::TComponent* owner = nullptr);
    ~TADOTable() override;

    TADOConnection* Connection() const { return connection_; }
    void SetConnection(TADOConnection* connection);
    const QString& TableName() const { return tableName_; }
    void SetTableName(const QString& name);
    TDataSource* MasterSource() const { return masterLink_.DataSource(); }
    void SetMasterSource(TDataSource* source);
    const QString& MasterFields() const { return masterFields_; }
    void SetMasterFields(const QString& names);
    const QString& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);

    bool CanModify() const override;

    // Reads again the row another program wrote, found by its primary key values (numbers
    // and texts as a change notification carries them).
    void RefreshRow(const RowValues& key);
    // Reads the current row again; true when another program changed or deleted it since it
    // was read. A browsing cursor then shows the row as stored now; one in editing keeps the
    // typing, whose save the file will refuse.
    bool CurrentRowChangedElsewhere();

    // The detail condition in force as a filter expression, e.g. "([Средство]='Перчатки')";
    // empty when all rows are shown.
    const QString& MasterFilter() const { return masterFilter_; }

protected:
    friend class TADOConnection;
    TableRows ReadData() override;
    StoredRow InsertRow(const RowValues& values) override;
    StoredRow UpdateRow(const StoredRow& original, const RowValues& values) override;
    void DeleteRow(const StoredRow& original) override;
    void PrepareCursor() override;
    void InitNewRecord(RowValues& values) override;

private:
    class MasterLink : public TDataLink {
    public:
        explicit MasterLink(TADOTable* detail) : detail_(detail) {}
        QList<TField*> fields;  // the master's fields, found when it opens
        void FindFields();

    protected:
        void ActiveChanged() override;
        void DataSetChanged() override { detail_->MasterChanged(); }
        void DataSetScrolled() override { detail_->MasterChanged(); }
        void RecordChanged(TField* field) override;
        void DataSetChanging(TField* field) override;

    private:
        TADOTable* detail_;
    };

    Engine& OpenEngine();
    // Runs a write; one that found the database damaged turns the connection read-only.
    template <typename Write>
    auto Writing(Write write);
    void CheckInactive(const QString& property) const;
    QList<int> FieldIndexes(const QString& names) const;
    // The master's current values when the detail is restricted; nullopt for all rows.
    std::optional<RowValues> MasterCondition() const;
    QString FilterText(const RowValues& values) const;
    // Brings the detail to browsing and restricts it to the master's current record.
    void MasterChanged();
    QString MasterTableName() const;

    QPointer<TADOConnection> connection_;
    QString tableName_;
    QString masterFields_;
    QString indexFieldNames_;
    TCursorType cursorType_ = ctUnspecified;
    TADOConnection::TCursorLocation cursorLocation_ = TADOConnection::clUseClient;
    TLockType lockType_ = ltOptimistic;
    bool readOnly_ = false;
    QList<ColumnInfo> columns_;
    MasterLink masterLink_{this};
    std::optional<RowValues> condition_;
    QString masterFilter_;
};

}  // namespace db
