// Access files that no one here wrote, one case for each way a conversion went wrong: every
// value read back from the new file is compared with what the source holds, as the files'
// authors or their bytes say, never with the converter's own reading.
#include "AccessTestSupport.h"
#include "access/Conversion.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace accessdb;

namespace {

QByteArray DoubleBytes(double value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, 8);  // the machine is little-endian like the file
    return bytes;
}

QByteArray DayCountBytes(const QDate& date)
{
    return DoubleBytes(double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay()));
}

QByteArray Int64Bytes(qint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// A Jet 4 decimal: sign byte, then the whole number as four 32-bit little-endian words, the
// most significant first.
QByteArray DecimalBytes(bool negative, quint64 value)
{
    QByteArray bytes(17, '\0');
    bytes[0] = char(negative ? 0x80 : 0);
    for (int i = 0; i < 4; ++i) {
        bytes[9 + i] = char(quint32(value >> 32) >> (8 * i));
        bytes[13 + i] = char(quint32(value) >> (8 * i));
    }
    return bytes;
}

// The text written over the long value of longMemoV2000.mdb (see tests/fixtures/README.md).
QString LongMemoText()
{
    QString text;
    for (int n = 1; text.size() < 11485; ++n)
        text += QStringLiteral("Испытание %1: перчатки диэлектрические, ток утечки в норме.\n").arg(n);
    return text.left(11485);
}

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class AccessFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void cleanup() { ConvertedDatabase::BeforeChecking = nullptr; }

    void valuesAsTheSourceHolds_data()
    {
        QTest::addColumn<QString>("fixture");
        // Bytes to find in the file and what to write over each place they are found, in pairs.
        QTest::addColumn<QByteArrayList>("patches");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<QVariantList>>("expected");
        QTest::addColumn<QString>("note");  // a line the summary must hold, when not empty

        const QVariant null;
        // Rows 3 and 5 were rewritten longer than their page allowed and moved; the values are
        // those the file's authors list for it.
        QTest::newRow("moved rows, Jet 4")
            << "overflowTestV2000.mdb" << QByteArrayList()
            << "SELECT * FROM \"Table1\" ORDER BY rowid"
            << QList<QVariantList>({{"row1col1", null, null, null, null, null, null, null, null},
                                    {"row2col1", "row2col3", null, null, null, null, null, null, null},
                                    {null, "row3col3", null, null, null, null, null, "row3col9", null},
                                    {"row4col1", "row4col2", null, null, null, null, null, null, null},
                                    {null, "row5col2", null, null, null, null, null, null, null},
                                    {null, "row6col2", "row6col3", null, null, null, null, null, null},
                                    {"row7col1", null, null, null, null, "row7col7", null, null, null}})
            << "";
        // Access keeps an index without columns for each relationship; every other index and
        // every row comes over.
        QTest::newRow("indexes without columns")
            << "indexTestV2000.mdb" << QByteArrayList()
            << "SELECT \"id\", \"otherfk1\", \"otherfk2\", \"data\", \"otherfk3\", "
               "(SELECT group_concat(name, ', ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
               "AND tbl_name = 'Table1' AND sql IS NOT NULL ORDER BY name)) FROM \"Table1\" ORDER BY \"id\" LIMIT 2"
            << QList<QVariantList>({{qint64(0), qint64(0), qint64(10), "baz0", qint64(0), "Table1.id"},
                                    {qint64(1), qint64(1), qint64(11), "baz11", qint64(0), "Table1.id"}})
            << "Таблица «Table2», индекс «.rC»: не перенесён, в нём нет ни одного столбца";
        // The six Decimal(18,0) values of the row are 1, 0, 0, 4, -1, 1; the first is made
        // one that a double cannot hold.
        const QByteArray decimals = DecimalBytes(false, 1) + DecimalBytes(false, 0) + DecimalBytes(false, 0)
                                    + DecimalBytes(false, 4) + DecimalBytes(true, 1) + DecimalBytes(false, 1);
        QTest::newRow("a decimal beyond a double")
            << "fixedNumericTestV2000.mdb"
            << QByteArrayList({decimals, DecimalBytes(false, 123456789012345678) + decimals.mid(17)})
            << "SELECT *, (SELECT type FROM pragma_table_info('test') WHERE name = 'col2') FROM \"test\""
            << QList<QVariantList>({{"some data", "123456789012345678", "0", "0", "4", "-1", "1", "DECIMAL TEXT(18,0)"}})
            << "";
        QTest::newRow("a decimal with its scale")
            << "functionsV2000.mdb" << QByteArrayList()
            << "SELECT \"num\", \"date0\", (SELECT type FROM pragma_table_info('t_funcs') WHERE name = 'num') FROM \"t_funcs\""
            << QList<QVariantList>({{"-1110.554", "2003-11-22 22:42:58", "DECIMAL TEXT(12,3)"}})
            << "";
        // "row11" of Table8 holds 804983.35; made 900719925474.0993, the first amount past 2^53
        // ten-thousandths.
        QTest::newRow("currency beyond a double")
            << "testIndexCodesV1997.mdb"
            << QByteArrayList({Int64Bytes(8049833500), Int64Bytes(9007199254740993)})
            << "SELECT \"data\", (SELECT type FROM pragma_table_info('Table8') WHERE name = 'data') FROM \"Table8\" "
               "WHERE \"name\" IN ('row1', 'row11') ORDER BY \"name\""
            << QList<QVariantList>({{"3245.0000", "CURRENCY TEXT(19,4)"}, {"900719925474.0993", "CURRENCY TEXT(19,4)"}})
            << "";
        // Six dates of rows 3 and 4 made day counts around day zero: the day is the whole part,
        // the time the fraction's absolute value, rounded; a time rounding up to midnight is
        // the start of the next day.
        QTest::newRow("dates around day zero")
            << "DateTestDatabase.mdb"
            << QByteArrayList({DayCountBytes(QDate(1898, 1, 1)), DoubleBytes(-1.9999999999999),
                               DayCountBytes(QDate(1899, 1, 1)), DoubleBytes(-0.5),
                               DayCountBytes(QDate(1900, 1, 1)), DoubleBytes(-1.75),
                               DayCountBytes(QDate(632, 1, 1)), DoubleBytes(1.0 - 1e-9),
                               DayCountBytes(QDate(633, 1, 1)), DoubleBytes(-365.0 - 8.5 / 24.0),
                               DayCountBytes(QDate(634, 1, 1)), DoubleBytes(-1.0 - 86399.0 / 86400.0)})
            << "SELECT \"DateTimeCol\", \"DateCol\", \"TimeCol\" FROM \"DateTest\" WHERE \"IDCol\" IN (3, 4) ORDER BY \"IDCol\""
            << QList<QVariantList>({{"1899-12-30", "1899-12-30 12:00:00", "1899-12-29 18:00:00"},
                                    {"1899-12-31", "1898-12-30 08:30:00", "1899-12-29 23:59:59"}})
            << "";
        QTest::newRow("encoded Jet 4 file")
            << "db-enc.mdb" << QByteArrayList() << "SELECT * FROM \"Table1\" ORDER BY \"ID\""
            << QList<QVariantList>({{qint64(1), "hello", qint64(0)}, {qint64(2), "world", qint64(42)}}) << "";
    }
    void valuesAsTheSourceHolds()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArrayList, patches);
        QFETCH(QString, sql);
        QFETCH(QList<QVariantList>, expected);
        QFETCH(QString, note);
        QByteArray file = FileBytes(FixturePath(fixture));
        for (int i = 0; i + 1 < patches.size(); i += 2) {
            QVERIFY2(file.contains(patches[i]), qPrintable(QString::number(i / 2)));
            file.replace(patches[i], patches[i + 1]);
        }
        const QString source = dir_.filePath(fixture);
        WriteFile(source, file);
        const QString target = dir_.filePath(fixture + QStringLiteral(".sqlite"));
        QFile::remove(target);
        ConvertedDatabase converted(source, dir_.path());
        converted.Place(target);
        QCOMPARE(Query(target, sql), expected);
        // Nothing was lost, and the summary says only that.
        QVERIFY(converted.Report().problems.isEmpty());
        const QStringList summary = SummaryLines(converted.Report());
        QVERIFY(summary.contains(QStringLiteral("Все значения перенесены.")));
        if (!note.isEmpty())
            QVERIFY2(summary.contains(note), qPrintable(summary.join(u'\n')));
    }

    // A memo in the row, on one page, and over six pages comes over whole.
    void memosOfAnyLength()
    {
        const QString source = FixturePath(QStringLiteral("longMemoV2000.mdb"));
        const QString target = dir_.filePath(QStringLiteral("memo.sqlite"));
        QFile::remove(target);
        ConvertedDatabase converted(source, dir_.path());
        converted.Place(target);
        const QList<QVariantList> rows = Query(target, QStringLiteral(
            "SELECT \"RESERVED_BINARY_DATA\", \"PROJ_PROP_AUTHOR\", \"PROJ_PROP_TITLE\" FROM \"MSP_PROJECTS\""));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), LongMemoText());
        const QString onePage = rows[0][1].toString();
        QCOMPARE(onePage.size(), 348);
        QVERIFY(onePage.startsWith(QStringLiteral("Jon Iles this is a a vawesrasoih")));
        const QByteArray file = FileBytes(source);
        QVERIFY(file.contains(Utf16(onePage)));
        const QString inRow = rows[0][2].toString();
        QVERIFY(!inRow.isEmpty());
        QVERIFY(file.contains(Utf16(inRow)) || file.contains("\xff\xfe" + inRow.toLatin1()));
    }

    // The check reads the source again by the library's own scan: a moved row spoilt in the
    // new file fails it.
    void checkComparesMovedRowsWithTheSource_data()
    {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("message");
        QTest::newRow("values of a moved row lost")
            << "UPDATE \"Table1\" SET \"data3\" = NULL, \"data9\" = NULL WHERE \"data3\" = 'row3col3'" << "отличаются";
        QTest::newRow("a moved row missing") << "DELETE FROM \"Table1\" WHERE \"data3\" = 'row5col2'"
                                             << "строк 7, в новом файле 6";
    }
    void checkComparesMovedRowsWithTheSource()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, message);
        QTemporaryDir folder;
        ConvertedDatabase::BeforeChecking = [&spoil](const QString& path) { Query(path, spoil); };
        try {
            ConvertedDatabase converted(FixturePath(QStringLiteral("overflowTestV2000.mdb")), folder.path());
            QFAIL("the spoilt file passed the check");
        } catch (const ConversionError& error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        }
        QVERIFY(FolderState(folder.path()).isEmpty());
    }

    void databasePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("none given") << "" << "база данных «%1» защищена паролем";
        QTest::newRow("wrong") << "UCANACCESS" << "неверный пароль базы данных «%1»";
        QTest::newRow("right") << "ucanaccess" << "";
    }
    void databasePassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        const QString source = FixturePath(QStringLiteral("password.mdb"));
        QCOMPARE(DatabasePassword(source), QStringLiteral("ucanaccess"));
        QCOMPARE(DatabasePassword(FixturePath(QStringLiteral("overflowTestV2000.mdb"))), QString());
        QTemporaryDir folder;
        try {
            ConvertedDatabase converted(source, folder.path(), {}, password);
            QVERIFY(message.isEmpty());
            const QStringList summary = SummaryLines(converted.Report());
            QVERIFY2(summary.contains(QStringLiteral("У исходной базы есть пароль; у нового файла его нет: новый файл защищают "
                                                     "права доступа к папке «%1», он получил права исходного файла")
                                          .arg(QDir::toNativeSeparators(folder.path()))),
                     qPrintable(summary.join(u'\n')));
        } catch (const PasswordError& error) {
            QCOMPARE(error.Message(), message.arg(source));
            QVERIFY(FolderState(folder.path()).isEmpty());
        }
    }

    // The new file is open to whom the original was: its permission bits and its group.
    void newFileTakesTheSourcesModeAndGroup_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("shared with everyone") << 0644;
        QTest::newRow("shared with the group") << 0660;
        QTest::newRow("read-only for the group") << 0640;
        QTest::newRow("the owner's alone") << 0600;
    }
    void newFileTakesTheSourcesModeAndGroup()
    {
        QFETCH(int, mode);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("lab.mdb"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("DateTestDatabase.mdb")), source));
        const QByteArray sourceName = QFile::encodeName(source);
        QCOMPARE(chmod(sourceName.constData(), mode_t(mode)), 0);
        // A group other than the user's own: any group for root, else one the user is in.
        gid_t group = getegid();
        if (geteuid() == 0) {
            group = getegid() == 1 ? 2 : 1;
        } else {
            gid_t groups[64];
            const int count = getgroups(64, groups);
            for (int i = 0; i < count; ++i)
                if (groups[i] != getegid())
                    group = groups[i];
        }
        QCOMPARE(chown(sourceName.constData(), uid_t(-1), group), 0);
        const QString target = folder.filePath(QStringLiteral("lab.sqlite"));
        ConvertedDatabase converted(source, folder.path());
        converted.Place(target);
        struct stat made;
        QCOMPARE(stat(QFile::encodeName(target).constData(), &made), 0);
        QCOMPARE(int(made.st_mode & 07777), mode);
        QCOMPARE(made.st_gid, group);
    }

    // The original keeps its bytes under a name not yet taken; the new file takes its place.
    void replacingKeepsTheOriginal()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("ovast 2 ver.mdb"));
        const QByteArray original = FileBytes(FixturePath(QStringLiteral("overflowTestV2000.mdb")));
        WriteFile(path, original);
        WriteFile(folder.filePath(QStringLiteral("ovast 2 ver (Access).mdb")), "an earlier copy");
        ConversionReport report;
        const QString copy = ReplaceAccessDatabase(path, {}, &report);
        QCOMPARE(copy, folder.filePath(QStringLiteral("ovast 2 ver (Access 2).mdb")));
        QCOMPARE(FileBytes(copy), original);
        QCOMPARE(FileBytes(folder.filePath(QStringLiteral("ovast 2 ver (Access).mdb"))), QByteArray("an earlier copy"));
        QCOMPARE(Query(path, QStringLiteral("SELECT count(*) FROM \"Table1\""))[0][0].toLongLong(), 7);
        QCOMPARE(report.rows, 7);

        // A new file that the caller refuses is not placed, and the folder stays as it was.
        WriteFile(path, original);
        QFile::remove(copy);
        const auto before = FolderState(folder.path());
        try {
            ReplaceAccessDatabase(path, {}, &report, QString(), [](const QString&) { throw ConversionError(QStringLiteral("не та база")); });
            QFAIL("a refused file was placed");
        } catch (const ConversionError& error) {
            QCOMPARE(error.Message(), QStringLiteral("не та база"));
        }
        QCOMPARE(FolderState(folder.path()), before);
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(AccessFilesTest)
#include "tst_accessfiles.moc"
