// The Access files of tests/fixtures/mdb converted into SQLite files: every value exact, the
// design carried over, the check that compares both files, and failures that leave nothing.
#include "AccessTestSupport.h"
#include "access/Conversion.h"
#include "db/SqliteEngine.h"

#include <QDate>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>

using namespace accessdb;

namespace {

// Gives the eight bytes that hold a double in memory, so a test can search the raw Access file for
// a stored date or replace one in place.
QByteArray DoubleBytes(double value)
{
    // Uninitialized is enough because the memcpy below fills all eight bytes.
    QByteArray bytes(8, Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, 8);  // the machine is little-endian like the file
    return bytes;
}

// The day count of a date, worked out from the calendar alone.
double DayCount(const QDate& date, int secondsOfDay = 0)
{
    // Counts days from 30 December 1899, the day-count zero used here, adding the time as a
    // fraction of a day: 31 December 1899 gives 1.0, and 30 December 1899 with 43200 seconds gives
    // 0.5.
    return double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) + secondsOfDay / 86400.0;
}

// Whether some 8 bytes of the file read as a double within `tolerance` of the value.
bool FileHoldsDouble(const QByteArray& file, double value, double tolerance)
{
    // Tries every byte offset, not just multiples of eight, because a row's fields are not
    // aligned; `i + 8 <= size` keeps the last read inside the file.
    for (qsizetype i = 0; i + 8 <= file.size(); ++i) {
        double stored;
        std::memcpy(&stored, file.constData() + i, 8);
        // A tolerance is needed because the stored time may not equal the seconds-based day count
        // bit for bit; callers pass half a second as a fraction of a day.
        if (std::fabs(stored - value) <= tolerance)
            return true;
    }
    return false;
}

// Truncate makes a rewritten source start from the given bytes alone, with nothing left over from
// a longer earlier file.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the written count with the size catches a short write that would leave a partial
    // fixture.
    QCOMPARE(file.write(bytes), bytes.size());
}

// Converts `source` into the folder and places the result under a fresh name, returning that path;
// the optional report receives the converter's problem list.
QString Convert(const QTemporaryDir& dir, const QString& source, ConversionReport* report = nullptr)
{
    // The counter is shared across all tests, so two conversions of the same fixture into the
    // shared folder never collide, for example "DateTestDatabase-1.sqlite" and then
    // "DateTestDatabase-2.sqlite".
    static int made = 0;
    const QString target = dir.filePath(QStringLiteral("%1-%2.sqlite").arg(QFileInfo(source).completeBaseName()).arg(++made));
    ConvertedDatabase converted(source, dir.path());
    converted.Place(target);
    if (report)
        *report = converted.Report();
    return target;
}

QStringList Column(const QString& path, const QString& sql)
{
    QStringList values;
    for (const QVariantList& row : Query(path, sql))
        values << row.value(0).toString();
    return values;
}

}  // namespace

class ConversionTest : public QObject {
    Q_OBJECT

private slots:
    // The folder is not emptied between tests; converted files and the demo database stay, which
    // the field-kind rows rely on.
    void init() { QVERIFY(dir_.isValid()); }
    // BeforeChecking is static, so a spoiling hook set by the check test would otherwise run in
    // every later conversion.
    void cleanup() { ConvertedDatabase::BeforeChecking = nullptr; }

    // Jet 4 texts, compressed or not, Cyrillic, Greek, CJK and control characters.
    void unicodeTextsExact()
    {
        const QString source = FixturePath(QStringLiteral("testUnicodeCompV2003.mdb"));
        const QByteArray before = FileBytes(source);
        // The source is read before and after converting, so the last line of this test can show
        // the conversion leaves the Access file untouched.
        const QString target = Convert(dir_, source);
        QString everyLatin1;
        // Code points 1 through 0xFF make 255 characters; char16_t holds 0x100, so the loop ends
        // instead of wrapping.
        for (char16_t c = 1; c <= 0xFF; ++c)
            everyLatin1 += QChar(c);
        const char16_t greek[] = {0x3f0, 0x3b1, 0x1f76, 0x20, 0x3c4, 0x1f79, 0x3c4, 0x27, 0x20, 0x1f10,
                                  0x3b3, 0x1f7c, 0x20, 0x39a, 0x1f7b, 0x3f0, 0x3bb, 0x3c9, 0x3c0, 0x3b1};
        const char16_t controls[] = {0x33, 0x4c, 0x39, 0x1d, 0x35, 0x32, 0x02, 0x5f, 0x41, 0x42, 0x28, 0xa5, 0x05, 0x21, 0x21, 0x56};
        const QStringList expected = {
            QStringLiteral("only ascii chars"), QStringLiteral("ääkkösiä"), QStringLiteral("Мир"),
            QString::fromUtf16(greek, std::size(greek)), QStringLiteral("漢字仮名交じり文"),
            QString::fromUtf16(controls, std::size(controls)), QStringLiteral("ümlaut"), everyLatin1,
        };
        QCOMPARE(Column(target, QStringLiteral("SELECT \"Unicode\" FROM \"Table\" ORDER BY \"ID\"")), expected);
        // The file holds them as read: compressed (FF FE and one byte a character) and plain UTF-16.
        const QByteArray file = FileBytes(source);
        // A compressed Jet 4 text is FF FE followed by one byte a character, which for these
        // letters equals their Latin-1 bytes.
        QVERIFY(file.contains(QByteArray("\xff\xfe") + QStringLiteral("ääkkösiä").toLatin1()));
        const QString world = QStringLiteral("Мир");
        // Plain UTF-16 in host byte order, which matches the file on the little-endian machines
        // this test assumes.
        QVERIFY(file.contains(QByteArray(reinterpret_cast<const char*>(world.utf16()), world.size() * 2)));
        QCOMPARE(FileBytes(source), before);
    }

    // Dates from the stored day count: year 9999, before 1900, before 1000, times of day; memos
    // keep their line breaks.
    void datesAndMemosExact()
    {
        const QString source = FixturePath(QStringLiteral("DateTestDatabase.mdb"));
        const QString target = Convert(dir_, source);
        const QList<QVariantList> rows = Query(target, QStringLiteral(
            "SELECT \"IDCol\", \"DateTimeCol\", \"DateCol\", \"TimeCol\", \"LongTextCol\", \"ShortTextCol\" FROM \"DateTest\" ORDER BY \"IDCol\""));
        // Six rows; the comparison below goes row by row so a failure names the first differing
        // row.
        QCOMPARE(rows.size(), 6);
        const QList<QVariantList> expected = {
            {qint64(1), "2021-12-02", "2021-12-02", "2021-12-02", "Hello", "Hello"},
            {qint64(2), "9999-01-01", "9999-01-01", "9999-01-01", "Year 9999", "Year 1999"},
            {qint64(3), "1898-01-01", "1899-01-01", "1900-01-01", "Pre-1900 years", "Pre-1900 years"},
            {qint64(4), "0632-01-01", "0633-01-01", "0634-01-01", "Pre-1000 years", "Pre-1000 years"},
            {qint64(5), "2021-12-02", "2021-12-02", "2021-12-02", "Escaped new line \\r\\n in field", "Escaped new line \\r\\n in field"},
            {qint64(6), "2021-12-02", "2021-12-02", "2021-12-02", "New line\r\nin field", "No new line"},
        };
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i], expected[i]);
        // Each of these dates is in the file as its day count.
        const QByteArray file = FileBytes(source);
        // Each date must appear as its exact day-count double, so the expected strings above rest
        // on the stored values, not on a rounding the converter might share with the test.
        for (const QDate& date : {QDate(9999, 1, 1), QDate(1898, 1, 1), QDate(1899, 1, 1), QDate(632, 1, 1),
                                  QDate(633, 1, 1), QDate(634, 1, 1), QDate(2021, 12, 2)})
            QVERIFY2(file.contains(DoubleBytes(DayCount(date))), qPrintable(date.toString(Qt::ISODate)));
    }

    // Fixed-length texts keep their length, required columns stay required, times of day stay.
    void fixedLengthTextsAndRequiredColumns()
    {
        const QString source = FixturePath(QStringLiteral("fixedTextTestV2000.mdb"));
        const QString target = Convert(dir_, source);
        const QList<QVariantList> columns = Query(target, QStringLiteral("PRAGMA table_info(\"users\")"));
        QCOMPARE(columns.size(), 10);
        for (const QVariantList& column : columns)
            QVERIFY2(column[3].toLongLong() == 1, qPrintable(column[1].toString()));
        // Index 2 is the declared type text, which keeps the fixed length of the Access field.
        QCOMPARE(columns[8][2].toString(), QStringLiteral("CHAR(1)"));
        QCOMPARE(columns[1][2].toString(), QStringLiteral("VARCHAR(32)"));
        const QList<QVariantList> rows = Query(target, QStringLiteral(
            "SELECT \"i_user_id\", \"c_user_login\", \"c_user_name\", \"i_user_type\", \"c_flag_\", \"d_stamp_\" FROM \"users\" ORDER BY 1"));
        QCOMPARE(rows, (QList<QVariantList>{
                           {qint64(1), "CORE USER", "Core User", qint64(16408), "N", "2009-11-05 23:41:28"},
                           {qint64(2), "admin", "Admin User", qint64(81928), "N", "2009-10-22 03:57:13"}}));
        const QByteArray file = FileBytes(source);
        // Half a second as a fraction of a day is the tolerance, so a time that is correct to the
        // second counts as found in the file.
        QVERIFY(FileHoldsDouble(file, DayCount(QDate(2009, 11, 5), 23 * 3600 + 41 * 60 + 28), 0.5 / 86400));
        QVERIFY(FileHoldsDouble(file, DayCount(QDate(2009, 10, 22), 3 * 3600 + 57 * 60 + 13), 0.5 / 86400));
        // Query throws std::runtime_error on an SQLite error; here NOT NULL must refuse the
        // update.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 Query(target, QStringLiteral("UPDATE \"users\" SET \"c_user_login\" = NULL")));
    }

    // Jet 3 texts in the file's code page: the bytes read as Windows reads them, undefined ones
    // included; the same bytes under code page 1251 read as Cyrillic.
    void jet3TextsInTheirCodePage()
    {
        const QString source = FixturePath(QStringLiteral("testIndexCodesV1997.mdb"));
        const QString western = Convert(dir_, source);
        const QByteArray file = FileBytes(source);
        int checked = 0;
        QStringList texts;
        for (const QString& table : {QStringLiteral("Table1"), QStringLiteral("Table14")})
            texts += Column(western, QStringLiteral("SELECT \"data\" FROM \"%1\"").arg(table));
        // Only texts whose Latin-1 bytes are surely the stored bytes are searched for; short ones
        // are skipped because two bytes could match anywhere in the file.
        for (const QString& text : texts) {
            // Code page 1252 and Latin-1 agree outside 0x80..0x9F.
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80 && c.unicode() < 0xA0; })
                || text.size() < 3)
                continue;
            QVERIFY2(file.contains(text.toLatin1()), qPrintable(text));
            ++checked;
        }
        // More than a hundred matches keeps the check from passing on almost nothing after the
        // skips above.
        QVERIFY(checked > 100);
        // Byte 0x8F is undefined in code page 1252; Windows reads it as U+008F, so at least one
        // text must carry that code point through.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QChar(0x8F)); }));

        // The header keeps the code page at 0x3C under a fixed mask; flipping the bits that set
        // 1252 apart from 1251 makes the file a Russian one.
        QByteArray russian = file;
        // 1252 is 0x4E4 and 1251 is 0x4E3, so the XOR is 0x07 and only the low three bits of the
        // byte are flipped.
        russian[0x3C] = char(russian[0x3C] ^ ((1252 ^ 1251) & 0xFF));
        // Names are in the code page too: the column "data" becomes "дата" (E4 E0 F2 E0 in 1251).
        russian.replace(QByteArray("data"), QByteArray("\xe4\xe0\xf2\xe0"));
        // A separate folder keeps the Russian copy under the fixture's own file name without
        // touching the shared folder.
        QTemporaryDir other;
        const QString russianSource = other.filePath(QStringLiteral("testIndexCodesV1997.mdb"));
        WriteFile(russianSource, russian);
        const QString cyrillic = Convert(other, russianSource);
        const QStringList westernTexts = Column(western, QStringLiteral("SELECT \"data\" FROM \"Table1\" ORDER BY rowid"));
        // Table12's columns data1 and data2 come back as дата1 and дата2, showing names are read
        // in the new code page.
        QCOMPARE(Column(cyrillic, QStringLiteral("SELECT name FROM pragma_table_info('Table12')")),
                 QStringList({"name", "дата1", "дата2"}));
        const QStringList cyrillicTexts = Column(cyrillic, QStringLiteral("SELECT \"дата\" FROM \"Table1\" ORDER BY rowid"));
        // The patched file must yield the same number of rows in the same rowid order, so rows can
        // be paired by index.
        QCOMPARE(cyrillicTexts.size(), westernTexts.size());
        int letters = 0;
        for (int i = 0; i < westernTexts.size(); ++i) {
            QString expected;
            bool comparable = true;
            for (QChar c : westernTexts[i]) {
                if (c.unicode() < 0x80) {
                    expected += c;
                } else if (c.unicode() >= 0xC0 && c.unicode() <= 0xFF) {  // À..ÿ of 1252 is А..я of 1251
                    expected += QChar(char16_t(0x410 + c.unicode() - 0xC0));
                    ++letters;
                } else {
                    // A row with any other non-ASCII byte is not compared, since 1251 and 1252
                    // disagree there in ways this mapping does not cover.
                    comparable = false;
                }
            }
            if (comparable)
                QCOMPARE(cyrillicTexts[i], expected);
        }
        // Fifty mapped letters ensure the comparison actually exercised Cyrillic and not only
        // ASCII rows.
        QVERIFY(letters > 50);
    }

    // Names come over exactly, Cyrillic, spaces and "№" included.
    void namesKeptExactly()
    {
        QByteArray file = FileBytes(FixturePath(QStringLiteral("testUnicodeCompV2003.mdb")));
        const auto utf16 = [](const QString& text) {
            return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        };
        // At least two copies are expected, the column and its index, so the replacement below
        // renames both.
        QVERIFY(file.count(utf16(QStringLiteral("Unicode"))) >= 2);  // the column and its index
        // "№ копии" is seven UTF-16 units like "Unicode", so the bytes replaced are the same
        // length and the file layout stays valid.
        file.replace(utf16(QStringLiteral("Unicode")), utf16(QStringLiteral("№ копии")));
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("names.mdb"));
        WriteFile(source, file);
        const QString target = Convert(folder, source);
        QCOMPARE(Column(target, QStringLiteral("SELECT name FROM pragma_table_info('Table')")),
                 QStringList({"ID", "№ копии"}));
        // Index origin 'c' selects indexes made by CREATE INDEX, leaving out those SQLite makes
        // for keys; the name is the table and index joined by a dot.
        QCOMPARE(Column(target, QStringLiteral("SELECT name FROM pragma_index_list('Table') WHERE origin = 'c'")),
                 QStringList({"Table.№ копии"}));
        // Row 3 holds "Мир" in the original fixture, so the renamed column must still carry its
        // values.
        QCOMPARE(Column(target, QStringLiteral("SELECT \"№ копии\" FROM \"Table\" WHERE \"ID\" = 3")),
                 QStringList({"Мир"}));
    }

    // Declared types give the data layer the field kinds the demo database gives.
    void fieldKindsAsInTheDemoDatabase_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("demoTable");
        QTest::addColumn<QString>("demoColumn");
        QTest::newRow("autonumber key") << "testUnicodeCompV2003.mdb" << "Table" << "ID" << "Организация" << "Код";
        QTest::newRow("text") << "testUnicodeCompV2003.mdb" << "Table" << "Unicode" << "Организация" << "Организация";
        QTest::newRow("whole number") << "DateTestDatabase.mdb" << "DateTest" << "IDCol" << "дата" << "колличество";
        QTest::newRow("date") << "DateTestDatabase.mdb" << "DateTest" << "DateTimeCol" << "дата" << "дата";
    }
    void fieldKindsAsInTheDemoDatabase()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, demoTable);
        QFETCH(QString, demoColumn);
        // The demo database and each converted fixture are built once and then reused by later
        // rows, since dir_ lasts for the whole test object.
        const QString demo = dir_.filePath(QStringLiteral("demo.db"));
        if (!QFile::exists(demo))
            ExecDemo(demo);
        const QString target = dir_.filePath(fixture + QStringLiteral(".sqlite"));
        if (!QFile::exists(target)) {
            ConvertedDatabase converted(FixturePath(fixture), dir_.path());
            converted.Place(target);
        }
        // Compares what the data layer reads from both files, so declared types must map to the
        // same field kind, autoincrement flag and key position.
        const db::ColumnInfo converted = ColumnOf(target, table, column);
        const db::ColumnInfo expected = ColumnOf(demo, demoTable, demoColumn);
        QCOMPARE(converted.type, expected.type);
        QCOMPARE(converted.autoIncrement, expected.autoIncrement);
        QCOMPARE(converted.keyPosition, expected.keyPosition);
        // Text columns must also come out with length 255.
        if (expected.type == db::ftString)
            QCOMPARE(converted.size, 255);
    }

    // Kinds the demo database does not have.
    void otherFieldKinds()
    {
        const QString target = Convert(dir_, FixturePath(QStringLiteral("testIndexCodesV1997.mdb")));
        QCOMPARE(ColumnOf(target, QStringLiteral("Table10"), QStringLiteral("data")).type, db::ftBoolean);
        // A key the user types stays one the user types.
        const QString users = Convert(dir_, FixturePath(QStringLiteral("fixedTextTestV2000.mdb")));
        const db::ColumnInfo key = ColumnOf(users, QStringLiteral("users"), QStringLiteral("i_user_id"));
        // A key column without autonumber must read as a plain integer in key position 1 and must
        // not become an autoincrement.
        QCOMPARE(key.type, db::ftInteger);
        QCOMPARE(key.keyPosition, 1);
        QVERIFY(!key.autoIncrement);
        // c_flag_ is CHAR(1) in the converted file, so its size reads as 1.
        QCOMPARE(ColumnOf(users, QStringLiteral("users"), QStringLiteral("c_flag_")).size, 1);
    }

    // Keys, autonumbers and indexes come over: new rows number on after the highest value.
    void keysAutonumbersAndIndexes()
    {
        const QString target = Convert(dir_, FixturePath(QStringLiteral("testIndexCodesV1997.mdb")));
        const qint64 highest = Query(target, QStringLiteral("SELECT max(\"id\") FROM \"Table11\""))[0][0].toLongLong();
        // No id is given, so the new row's number comes from the autonumber, which must continue
        // from the highest converted value.
        Query(target, QStringLiteral("INSERT INTO \"Table11\" (\"data\") VALUES ('new')"));
        QCOMPARE(Query(target, QStringLiteral("SELECT \"id\" FROM \"Table11\" WHERE \"data\" = 'new'"))[0][0].toLongLong(), highest + 1);

        QCOMPARE(Column(target, QStringLiteral("SELECT name FROM pragma_index_list('Table11') WHERE origin = 'c' ORDER BY name")),
                 QStringList({"Table11.data", "Table11.dataDesc"}));
        const QList<QVariantList> descending = Query(target, QStringLiteral(
            "SELECT name, \"desc\" FROM pragma_index_xinfo('Table11.dataDesc') WHERE key = 1"));
        QCOMPARE(descending, (QList<QVariantList>{{"data", qint64(1)}}));
        // seqno orders the columns of a composite index, so the order data1 then data2 must carry
        // over.
        QCOMPARE(Column(target, QStringLiteral("SELECT name FROM pragma_index_info('Table12.DataIndex') ORDER BY seqno")),
                 QStringList({"data1", "data2"}));
        // A text key stays the key: a second row with the same name is refused.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 Query(target, QStringLiteral("INSERT INTO \"Table1\" SELECT * FROM \"Table1\" LIMIT 1")));
    }

    // A value that cannot be carried over is listed with its table, row and column.
    void valueOutsideTheYearsIsListed()
    {
        QByteArray file = FileBytes(FixturePath(QStringLiteral("DateTestDatabase.mdb")));
        const QByteArray year9999 = DoubleBytes(DayCount(QDate(9999, 1, 1)));
        const qsizetype at = file.indexOf(year9999);
        QVERIFY(at > 0);
        // 31 December 9999 plus one day is 1 January 10000, past the years the converter accepts.
        file.replace(at, 8, DoubleBytes(DayCount(QDate(9999, 12, 31)) + 1));  // 1 January of year 10000
        const QString source = dir_.filePath(QStringLiteral("year10000.mdb"));
        WriteFile(source, file);
        ConversionReport report;
        const QString target = Convert(dir_, source, &report);
        // Exactly one problem is expected: the patched value, in the row that held year 9999.
        QCOMPARE(report.problems.size(), 1);
        QCOMPARE(report.problems[0].table, QStringLiteral("DateTest"));
        QCOMPARE(report.problems[0].row, 2);
        QVERIFY(report.problems[0].reason.contains(QStringLiteral("вне 100–9999 годов")));
        const QString column = report.problems[0].column;
        // The value that could not be carried over is left NULL in its row instead of failing the
        // conversion.
        QVERIFY(Query(target, QStringLiteral("SELECT \"%1\" FROM \"DateTest\" WHERE \"IDCol\" = 2").arg(column))[0][0].isNull());
        // The summary line names table, row and column and ends with the reason, in this exact
        // format.
        QVERIFY(SummaryLines(report).contains(
            QStringLiteral("  таблица «DateTest», строка 2, столбец «%1»: %2").arg(column, report.problems[0].reason)));
    }

    // The check compares the new file with the Access file: any difference fails the
    // conversion and leaves nothing behind.
    void checkFindsEveryDifference_data()
    {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("message");
        // The fixture has eight rows, so deleting one must be reported as 8 against 7.
        QTest::newRow("a row missing") << "DELETE FROM \"Table\" WHERE \"ID\" = 3" << "строк 8, в новом файле 7";
        QTest::newRow("a text changed") << "UPDATE \"Table\" SET \"Unicode\" = 'Мир!' WHERE \"ID\" = 3" << "отличаются";
        // The bytes stay the same but the storage class changes to blob, and that alone must count
        // as a difference.
        QTest::newRow("the same bytes as a blob") << "UPDATE \"Table\" SET \"Unicode\" = CAST(\"Unicode\" AS BLOB) WHERE \"ID\" = 1" << "отличаются";
        QTest::newRow("a value emptied") << "UPDATE \"Table\" SET \"Unicode\" = NULL WHERE \"ID\" = 8" << "отличаются";
    }
    void checkFindsEveryDifference()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // The hook spoils the converted file just before the check runs, so the check must catch a
        // difference the converter itself would not make.
        ConvertedDatabase::BeforeChecking = [&spoil](const QString& path) { Query(path, spoil); };
        // The constructor converts and checks at once; a spoilt file must make it throw
        // ConversionError.
        try {
            ConvertedDatabase converted(FixturePath(QStringLiteral("testUnicodeCompV2003.mdb")), folder.path());
            QFAIL("the spoilt file passed the check");
        } catch (const ConversionError& error) {
            QVERIFY2(error.Message().startsWith(QStringLiteral("проверка не прошла")), qPrintable(error.Message()));
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        }
        // After the throw the folder must be empty: the spoilt file is not left behind.
        QVERIFY(FolderState(folder.path()).isEmpty());
    }

    // A file that breaks off after a few tables: the conversion stops there, naming the table,
    // and nothing is left in the folder.
    void failureInTheMiddleLeavesNothing_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("message");
        // 210 × 2048 = 430080 bytes, a whole number of 2048-byte pages, so the cut falls between
        // pages and the table that loses its data is named.
        QTest::newRow("cut at a page") << qsizetype(210 * 2048) << "Table9_desc";
        // 450000 is not a multiple of 2048, so the last page is partial and the message says the
        // file is cut short.
        QTest::newRow("cut inside a page") << qsizetype(450000) << "обрезан";
    }
    void failureInTheMiddleLeavesNothing()
    {
        QFETCH(qsizetype, length);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("cut.mdb"));
        WriteFile(source, FileBytes(FixturePath(QStringLiteral("testIndexCodesV1997.mdb"))).left(length));
        const auto before = FolderState(folder.path());
        QStringList progress;
        try {
            // The progress callback collects a line per step, which shows how far the conversion
            // got before failing.
            ConvertedDatabase converted(source, folder.path(), [&progress](const QString& line) { progress << line; });
            QFAIL("a file cut short was converted");
        } catch (const ConversionError& error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        }
        QCOMPARE(FolderState(folder.path()), before);
        // Only the page cut is expected to fail after several tables, so only then must more than
        // five progress lines have come.
        if (message == QLatin1String("Table9_desc"))
            QVERIFY2(progress.size() > 5, qPrintable(progress.join(u'\n')));
    }

    void commandConverts()
    {
        QTemporaryDir folder;
        const QString source = FixturePath(QStringLiteral("testUnicodeCompV2003.mdb"));
        const QByteArray original = FileBytes(source);
        const QString target = folder.filePath(QStringLiteral("ovast 2 ver.mdb"));
        QProcess command;
        // OVAST_CONVERT is the command-line converter, given source and target; the target keeps
        // the .mdb name but receives an SQLite file.
        command.start(QStringLiteral(OVAST_CONVERT), {source, target});
        QVERIFY(command.waitForFinished(60000));
        const QStringList out = QString::fromUtf8(command.readAllStandardOutput()).split(u'\n');
        QCOMPARE(command.exitCode(), 0);
        // The first line of output is the per-table progress line, and the summary follows it.
        QCOMPARE(out[0], QStringLiteral("Таблица «Table»: 8 строк"));
        QCOMPARE(out.mid(1, 5), QStringList({
            QStringLiteral("Перенесено таблиц: 1, строк: 8."),
            QStringLiteral("  «Table»: 8 строк, контрольная сумма %1").arg(out.value(2).right(16)),
            QStringLiteral("Проверка пройдена: число строк и контрольные суммы значений всех таблиц в файле Access "
                           "и в новом файле совпадают."),
            QStringLiteral("Все значения перенесены."),
            QStringLiteral("Готово: «%1».").arg(target)}));
        QCOMPARE(Query(target, QStringLiteral("SELECT count(*) FROM \"Table\""))[0][0].toLongLong(), 8);
        QCOMPARE(FileBytes(source), original);

        // It never writes over an existing file.
        const QByteArray converted = FileBytes(target);
        // Converting another file to the same target must fail with exit code 1 and leave the
        // earlier result byte for byte.
        command.start(QStringLiteral(OVAST_CONVERT), {FixturePath(QStringLiteral("DateTestDatabase.mdb")), target});
        QVERIFY(command.waitForFinished(60000));
        QCOMPARE(command.exitCode(), 1);
        QVERIFY(QString::fromUtf8(command.readAllStandardError()).contains(QStringLiteral("уже существует")));
        QCOMPARE(FileBytes(target), converted);
    }

    void commandRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // A usage error exits with 2; a bad or missing source exits with 1.
        QTest::newRow("no arguments") << QStringList() << 2 << "Использование: ovast-convert";
        QTest::newRow("not an Access file") << QStringList({QStringLiteral(OVAST_DEMO_SQL), "new.db"}) << 1
                                            << "не является базой данных Microsoft Access";
        QTest::newRow("missing source") << QStringList({"/nonexistent/a.mdb", "new.db"}) << 1 << "«/nonexistent/a.mdb» не найден";
    }
    void commandRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir folder;
        QProcess command;
        command.setWorkingDirectory(folder.path());
        command.start(QStringLiteral(OVAST_CONVERT), arguments);
        QVERIFY(command.waitForFinished(60000));
        QCOMPARE(command.exitCode(), exitCode);
        const QString err = QString::fromUtf8(command.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        // Run in an empty working folder, a refused command must not create the relative "new.db"
        // or anything else.
        QVERIFY(FolderState(folder.path()).isEmpty());
    }

private:
    // Builds the demo database from its SQL script, the reference for the field kinds the data
    // layer expects.
    static void ExecDemo(const QString& path)
    {
        QFile sql(QStringLiteral(OVAST_DEMO_SQL));
        QVERIFY(sql.open(QIODevice::ReadOnly));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, sql.readAll().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Reads a column's field info through the data layer; an unknown column gives a
    // value-initialized ColumnInfo, so the comparisons that follow fail instead of crashing.
    static db::ColumnInfo ColumnOf(const QString& path, const QString& table, const QString& column)
    {
        db::SqliteEngine engine(path, true);
        for (const db::ColumnInfo& c : engine.ReadTable(table).columns)
            if (c.name == column)
                return c;
        return {};
    }

    // One temporary folder for every test of this object; it is not cleared between tests, so
    // Convert's counter keeps the names apart.
    QTemporaryDir dir_;
};

// Runs the tests without a GUI application, since no dialogs are used here.
QTEST_GUILESS_MAIN(ConversionTest)
#include "tst_conversion.moc"
