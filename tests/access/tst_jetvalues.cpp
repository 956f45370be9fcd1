// Values as an Access file stores them, turned into what the program keeps.
#include "access/JetValues.h"

#include <QTest>
#include <cmath>

using namespace accessdb;

class JetValuesTest : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("a hair before midnight rounds to the next day") << 1.0 + 0.9999999999 << "1900-01-01";
        QTest::newRow("first day of year 100") << -657434.0 << "0100-01-01";
        QTest::newRow("last day of year 9999") << 2958465.0 << "9999-12-31";
        QTest::newRow("last second of year 9999") << 2958465.0 + 86399.0 / 86400.0 << "9999-12-31 23:59:59";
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
        if (text.isEmpty())
            return;
        double back = 0;
        QVERIFY(DaysOfDateText(text, &back));
        QVERIFY2(std::fabs(back - days) < 1e-6, qPrintable(QString::number(back, 'g', 17)));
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
        QCOMPARE(CurrencyValue(12345678), 1234.5678);
        QCOMPARE(CurrencyValue(-5), -0.0005);
        QCOMPARE(WidenSingle(0.1f), 0.1);
        QCOMPARE(WidenSingle(-3.25f), -3.25);
        QCOMPARE(WidenSingle(16777216.0f), 16777216.0);
        QCOMPARE(GuidText(QByteArray::fromHex("33221100554477668899aabbccddeeff")),
                 QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    }
};

QTEST_GUILESS_MAIN(JetValuesTest)
#include "tst_jetvalues.moc"
