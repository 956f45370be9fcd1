// The date type: day counts since 30 December 1899, calendar arithmetic, and date texts.
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

#include <QTest>

// rtl::TDateTime is a double counting days from 30 December 1899, the fraction being the time of
// day.
class DateTimeTest : public QObject {
    Q_OBJECT

private slots:
    void dayCounts_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<double>("days");
        QTest::newRow("epoch") << QDate(1899, 12, 30) << 0.0;
        QTest::newRow("before the epoch") << QDate(1899, 12, 29) << -1.0;
        // 31 December 1899 is day 1, so 1 January 1900 is day 2.
        QTest::newRow("first of 1900") << QDate(1900, 1, 1) << 2.0;
        QTest::newRow("test date") << QDate(2011, 2, 4) << 40578.0;
        // The range runs from day -693593, 1 January of year 1, to day 2958465, 31 December 9999.
        QTest::newRow("first day") << QDate(1, 1, 1) << -693593.0;
        QTest::newRow("last day") << QDate(9999, 12, 31) << 2958465.0;
    }
    void dayCounts()
    {
        QFETCH(QDate, date);
        QFETCH(double, days);
        QCOMPARE(rtl::DateOf(date), days);
        QCOMPARE(rtl::ToQDate(days), date);
        // A time of day does not change the calendar date.
        QCOMPARE(rtl::ToQDate(days + 0.75), date);
    }

    void addingDaysMovesCalendarDays()
    {
        const rtl::TDateTime test = rtl::DateOf(QDate(2011, 2, 4));
        // 2011-02-04 plus 365 days lands on 2012-02-04, since the leap day of 2012 comes after it.
        QCOMPARE(rtl::ToQDate(test + 365), QDate(2012, 2, 4));
        QCOMPARE(rtl::ToQDate(test - 30), QDate(2011, 1, 5));
        QCOMPARE(rtl::ToQDate(test + 0), QDate(2011, 2, 4));
    }

    void outsideTheYearsOneTo9999_data()
    {
        QTest::addColumn<double>("days");
        QTest::newRow("after 9999") << 2958466.0;
        // One day past each end of the range, then far outside it and NaN.
        QTest::newRow("before year 1") << -693594.0;
        QTest::newRow("far future") << 1e12;
        QTest::newRow("not a number") << qQNaN();
    }
    void outsideTheYearsOneTo9999()
    {
        QFETCH(double, days);
        QVERIFY_THROWS_EXCEPTION(rtl::EConvertError, rtl::ToQDate(days));
        // DateToStr refuses the same days as ToQDate.
        QVERIFY_THROWS_EXCEPTION(rtl::EConvertError, rtl::DateToStr(days));
    }

    void dateTextIsTheLocaleShortDate()
    {
        const QDate date(2012, 2, 4);
        // The half day is ignored; the text is the system locale's short date.
        QCOMPARE(rtl::DateToStr(rtl::DateOf(date) + 0.5),
                 QLocale::system().toString(date, QLocale::system().dateFormat(QLocale::ShortFormat)));
    }
};

QTEST_MAIN(DateTimeTest)
#include "tst_datetime.moc"
