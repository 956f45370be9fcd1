// The rows a cursor holds compactly give back every value exactly as the engine reads it:
// each kind, texts of every length, repeated and unique texts, and values written by posts,
// by other programs and read again.

#include "DbTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace db;

namespace {

// A value as the engine reads it: its type, whether it is null, its contents.
QString Described(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("null");
    QString text = v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex()) : v.toString();
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        text = QStringLiteral("<null text>");
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), text);
}

}  // namespace

class TestRowStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    // The cursor's values of "v", row by row, against the engine's own reading of the file.
    void CompareWithEngine(Cursors& c, TADOTable* table)
    {
        const QList<RowValues> stored =
            c.connection->GetEngine().Query(QStringLiteral("SELECT \"v\" FROM \"t\" ORDER BY \"Код\""));
        QCOMPARE(table->RecordCount(), int(stored.size()));
        const int v = table->FieldByName(QStringLiteral("v"))->Index();
        for (int row = 0; row < table->RecordCount(); ++row)
            QCOMPARE(Described(table->FieldValueAt(row, v)), Described(stored[row].front()));
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        ExecSql(path_, QStringLiteral("CREATE TABLE \"t\" (\"Код\" INTEGER PRIMARY KEY, \"v\");"));
    }

    void valuesOfEveryKind_data()
    {
        QTest::addColumn<QString>("values");
        QTest::newRow("null") << "NULL";
        QTest::newRow("whole numbers") << "0), (-9223372036854775808), (9223372036854775807), (42";
        QTest::newRow("real numbers") << "1.5), (-0.25), (1e300";
        QTest::newRow("empty text") << "''";
        QTest::newRow("texts") << "'Перчатки диэлектрические'), ('a''b'), ('2025-06-01'";
        // Lengths about where a text's length takes more room, and one past a block's quarter.
        QTest::newRow("long texts") << "printf('%.254c', 'x')), (printf('%.255c', 'x')), (printf('%.300c', 'ж')), "
                                       "(printf('%.20000c', 'q')";
        QTest::newRow("bytes") << "x''), (x'00ff10'), (zeroblob(70000)";
        QTest::newRow("mixed in one column") << "NULL), (7), (2.5), ('семь'), (x'07'";
    }

    void valuesOfEveryKind()
    {
        QFETCH(QString, values);
        ExecSql(path_, QStringLiteral("INSERT INTO \"t\" (\"v\") VALUES (%1);").arg(values));
        Cursors c(path_);
        TADOTable* table = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        table->Open();
        CompareWithEngine(c, table);
    }

    // Texts that repeat down a column are kept once, unique ones each on their own, and a
    // column that stops repeating after thousands of texts stays right either way.
    void repeatedAndUniqueTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("three texts repeated") << "'Средство ' || (value % 3)";
        QTest::newRow("every text unique") << "'№ ' || value";
        QTest::newRow("repeated, then unique") << "CASE WHEN value < 5000 THEN 'вид ' || (value % 4) ELSE '№ ' || value END";
    }

    void repeatedAndUniqueTexts()
    {
        QFETCH(QString, text);
        ExecSql(path_, QStringLiteral("WITH RECURSIVE n(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM n WHERE value < 11999) "
                                      "INSERT INTO \"t\" (\"v\") SELECT %1 FROM n;").arg(text));
        Cursors c(path_);
        TADOTable* table = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        table->Open();
        CompareWithEngine(c, table);
        // Sorted on the texts, the rows come in the order of the values.
        table->Close();
        table->SetIndexFieldNames(QStringLiteral("v"));
        table->Open();
        const int v = table->FieldByName(QStringLiteral("v"))->Index();
        for (int row = 1; row < table->RecordCount(); ++row)
            QVERIFY(CompareValues(table->FieldValueAt(row - 1, v), table->FieldValueAt(row, v)) <= 0);
    }

    // Values written after reading replace those read, again and again, and a deleted row's
    // place taken by a new one holds only the new one's values.
    void postsReplaceValues()
    {
        ExecSql(path_, QStringLiteral("INSERT INTO \"t\" (\"v\") VALUES ('первая'), (printf('%.400c', 'д')), (3);"));
        Cursors c(path_);
        TADOTable* table = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        table->Open();
        TField* v = table->FieldByName(QStringLiteral("v"));
        const QList<QVariant> written = {QString(500, u'ё'), QString(), QVariant(qint64(12)), QStringLiteral("коротко"),
                                         QByteArray("\x01\x02", 2)};
        table->SetRecNo(1);
        for (const QVariant& value : written) {
            table->Edit();
            v->SetValue(value);
            table->Post();
            CompareWithEngine(c, table);
        }
        table->Delete();
        table->Append();
        v->SetValue(QStringLiteral("новая"));
        table->Post();
        CompareWithEngine(c, table);
    }

    // What other programs changed, read again whole: rows changed, deleted and added.
    void refreshTakesTheFilesRows()
    {
        ExecSql(path_, QStringLiteral("INSERT INTO \"t\" (\"v\") VALUES ('один'), ('два'), ('три');"));
        Cursors c(path_);
        TADOTable* table = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        table->Open();
        table->SetRecNo(2);
        ExecSql(path_, QStringLiteral("UPDATE \"t\" SET \"v\" = printf('%.300c', 'и') WHERE \"Код\" = 3;"
                                      "DELETE FROM \"t\" WHERE \"Код\" = 1; INSERT INTO \"t\" (\"v\") VALUES (x'0a0b');"));
        table->Refresh(true);
        CompareWithEngine(c, table);
        // The current record is still the one it was.
        QCOMPARE(table->FieldByName(QStringLiteral("Код"))->Value().toLongLong(), qint64(3));
    }
};

QTEST_GUILESS_MAIN(TestRowStore)
#include "test_row_store.moc"
