// Values as an Access file stores them, turned into what the program keeps.
#include "access/JetValues.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace accessdb;

class JetValuesTest : public QObject {
    Q_OBJECT

private slots:
    // Each day count is read with the whole part as the day from 1899-12-30 and the fraction as
    // the time; 2.5 is day 2, 1900-01-01, plus half a day, 12:00:00, and the time part is left out
    // when it is midnight.
    void datesFromDayCounts_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("day zero") << 0.0 << "1899-12-30";
        QTest::newRow("next day") << 1.0 << "1899-12-31";
        QTest::newRow("1 Jan 1900") << 2.0 << "1900-01-01";
        QTest::newRow("day before zero") << -1.0 << "1899-12-29";
        // Before day zero the fraction still counts forward from midnight.
        QTest::newRow("06:00 on the day before zero") << -1.25 << "1899-12-29 06:00:00";
        QTest::newRow("noon") << 2.5 << "1900-01-01 12:00:00";
        QTest::newRow("a modern date and time") << 45000.0 + (13 * 3600 + 14 * 60 + 15) / 86400.0 << "2023-03-15 13:14:15";
        QTest::newRow("milliseconds kept") << 1.0 + 1.5 / 86400.0 << "1899-12-31 00:00:01.500";
        // The fraction 0.9999999999 rounds to a whole day, which carries into day 2.
        QTest::newRow("a hair before midnight rounds to the next day") << 1.0 + 0.9999999999 << "1900-01-01";
        QTest::newRow("first day of year 100") << -657434.0 << "0100-01-01";
        QTest::newRow("last day of year 9999") << 2958465.0 << "9999-12-31";
        QTest::newRow("last second of year 9999") << 2958465.0 + 86399.0 / 86400.0 << "9999-12-31 23:59:59";
        // Only years 100 to 9999 have a text, so one day past either end, a NaN or an infinity
        // gives an empty text.
        QTest::newRow("before year 100") << -657435.0 << "";
        QTest::newRow("after year 9999") << 2958466.0 << "";
        QTest::newRow("not a number") << std::nan("") << "";
        QTest::newRow("infinity") << HUGE_VAL << "";
    }
    void datesFromDayCounts()
    {
        QFETCH(double, days);
        QFETCH(QString, text);
        QCOMPARE(DateTextOfDays(days), text);
        // An empty text has no day count to read back.
        if (text.isEmpty())
            return;
        double back = 0;
        QVERIFY(DaysOfDateText(text, &back));
        // Read back, the text must come within 1e-6 of a day; a rounded row gives 2.0 for
        // 1.9999999999, a difference far below that.
        QVERIFY2(std::fabs(back - days) < 1e-6, qPrintable(QString::number(back, 'g', 17)));
    }

    // The day is the whole part, the time the fraction's absolute value: around day zero,
    // before it, and times that round up to the next midnight.
    void datesAroundDayZero_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        // The whole part -1 keeps day -1, and the fraction rounds up to a full day, counted
        // forward to the next midnight, day zero.
        QTest::newRow("a hair before -2 rounds to the midnight after day -1") << -1.9999999999999 << "1899-12-30";
        QTest::newRow("-0.5 is noon of day zero") << -0.5 << "1899-12-30 12:00:00";
        QTest::newRow("a hair after -1 is day -1 at midnight") << -1.0000000000001 << "1899-12-29";
        QTest::newRow("-1.75 is day -1 at 18:00") << -1.75 << "1899-12-29 18:00:00";
        QTest::newRow("-2.999999999 rounds to day -1") << -2.9999999999 << "1899-12-29";
        // Truncated, -0.9999999999 has the whole part 0, and its rounded fraction of one day moves
        // it to day 1.
        QTest::newRow("-0.9999999999 rounds to day 1") << -0.9999999999 << "1899-12-31";
        QTest::newRow("a second before midnight on day -1") << -1.0 - 86399.0 / 86400.0 << "1899-12-29 23:59:59";
        QTest::newRow("a year before day zero at 08:30") << -365.0 - 8.5 / 24.0 << "1898-12-30 08:30:00";
        QTest::newRow("first day of year 100 at 23:59:59.9999 rounds into 2 January")
            << -657434.0 - (1.0 - 1e-9) << "0100-01-02";
        QTest::newRow("positive time rounding across midnight") << 2.99999999999 << "1900-01-02";
    }
    void datesAroundDayZero()
    {
        QFETCH(double, days);
        QFETCH(QString, text);
        QCOMPARE(DateTextOfDays(days), text);
        double back = 0;
        QVERIFY(DaysOfDateText(text, &back));
        // The text, not the number, is compared, since here more than one count gives the same
        // text: -0.5 and 0.5 both have the whole part 0 and the fraction 0.5.
        QCOMPARE(DateTextOfDays(back), text);
    }

    void exactNumbers_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("text");
        // Sign byte, then four 32-bit little-endian words, the most significant first.
        QTest::newRow("beyond a double") << QByteArray::fromHex("00" "00000000" "00000000" "4b9bb601" "4ef330a6") << 0
                                         << "123456789012345678";
        // The scale 2 puts two digits after the point, and the sign byte makes it negative.
        QTest::newRow("scaled, negative") << QByteArray::fromHex("80" "00000000" "00000000" "00000000" "39300000") << 2
                                          << "-123.45";
        QTest::newRow("leading zeros after the point") << QByteArray::fromHex("00" "00000000" "00000000" "00000000" "07000000")
                                                       << 4 << "0.0007";
        // A zero with the sign byte set still prints as unsigned, padded to the scale.
        QTest::newRow("negative zero") << QByteArray::fromHex("80" "00000000" "00000000" "00000000" "00000000") << 2 << "0.00";
        QTest::newRow("96 bits") << QByteArray::fromHex("00" "00000000" "ffffffff" "ffffffff" "ffffffff") << 10
                                   << "7922816251426433759.3543950335";
        // Sixteen bytes, one short of the sign byte and four 4-byte words, give an empty text.
        QTest::newRow("wrong length") << QByteArray(16, 0) << 0 << "";
    }
    void exactNumbers()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, scale);
        QFETCH(QString, text);
        QCOMPARE(DecimalText(stored, scale), text);
    }

    // A currency count is in ten-thousandths: 9007199254740993 ends in 0993, a last digit a double
    // would not keep.
    void currencyBeyondADouble()
    {
        QCOMPARE(CurrencyText(9007199254740993), QStringLiteral("900719925474.0993"));
        // The lowest 64-bit count still prints whole, its sign written before its digits.
        QCOMPARE(CurrencyText(std::numeric_limits<qint64>::min()), QStringLiteral("-922337203685477.5808"));
        QCOMPARE(CurrencyText(0), QStringLiteral("0.0000"));
    }

    void jet4Texts_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain UTF-16") << QByteArray::fromHex("1f04400438043204350442042100") << "Привет!";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("compressed Latin") << QByteArray::fromHex("fffe48e96c6c6f") << "Héllo";
        // A zero byte switches to two bytes a character and back.
        QTest::newRow("compressed with a Cyrillic run") << QByteArray::fromHex("fffe413a001c04380440040020")
                                                        << "A:Мир ";
        QTest::newRow("compressed control characters") << QByteArray::fromHex("fffe090d0a1f") << "\t\r\n\x1f";
        // After the switch to two-byte characters, a lone trailing byte gives no character.
        QTest::newRow("compressed, odd byte left over") << QByteArray::fromHex("fffe41001c") << "A";
    }
    void jet4Texts()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        QCOMPARE(DecodeJet4Text(stored), text);
    }

    void otherValues()
    {
        QCOMPARE(CurrencyText(12345678), QStringLiteral("1234.5678"));
        QCOMPARE(CurrencyText(-5), QStringLiteral("-0.0005"));
        // Widening must give the double 0.1, not the float's nearest binary value carried over bit
        // for bit.
        QCOMPARE(WidenSingle(0.1f), 0.1);
        QCOMPARE(WidenSingle(-3.25f), -3.25);
        QCOMPARE(WidenSingle(16777216.0f), 16777216.0);
        // The first three groups come out with their stored bytes reversed, the last two in stored
        // order.
        QCOMPARE(GuidText(QByteArray::fromHex("33221100554477668899aabbccddeeff")),
                 QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    }
};

QTEST_GUILESS_MAIN(JetValuesTest)
#include "tst_jetvalues.moc"
