// Whole numbers read from texts: the periodicity of a kind of equipment is one.
#include "rtl/Convert.h"
#include "rtl/Exception.h"

#include <QTest>

// Each data row passes rtl::StrToInt a text, accepted with its value or refused with
// EConvertError.
class ConvertTest : public QObject {
    Q_OBJECT

private slots:
    void acceptedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "365" << 365;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-30" << -30;
        // Leading spaces are skipped, yet a trailing space and a tab are refused below.
        QTest::newRow("leading spaces") << "  180" << 180;
        QTest::newRow("plus sign") << "+16" << 16;
        QTest::newRow("leading zero") << "016" << 16;
        // Hexadecimal takes the prefixes $, x, X, 0x and 0X, and a sign before the prefix.
        QTest::newRow("dollar hex") << "$10" << 16;
        QTest::newRow("x hex") << "x10" << 16;
        QTest::newRow("X hex") << "X1f" << 31;
        QTest::newRow("0x hex") << "0x10" << 16;
        QTest::newRow("0X hex") << "0XFF" << 255;
        QTest::newRow("negative hex") << "-$10" << -16;
        // A hexadecimal text is a 32-bit pattern: $FFFFFFFF reads as -1 and $80000000 as the
        // lowest int, while the decimal 2147483648 is refused.
        QTest::newRow("hex pattern is signed") << "$FFFFFFFF" << -1;
        // Leading zeros do not count against the eight-digit limit; $100000000, with nine
        // significant digits, is refused.
        QTest::newRow("hex leading zeros") << "$000000000010" << 16;
        QTest::newRow("hex lowest") << "$80000000" << int(0x80000000u);
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // Written as -2147483647 - 1 because 2147483648 is too large for an int literal.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
    }

    void acceptedTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(rtl::StrToInt(text), value);
    }

    void refusedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("only spaces") << "   ";
        QTest::newRow("trailing space") << "180 ";
        QTest::newRow("space after sign") << "- 5";
        QTest::newRow("tab before") << "\t5";
        QTest::newRow("sign alone") << "-";
        QTest::newRow("two signs") << "+-5";
        QTest::newRow("prefix alone") << "$";
        QTest::newRow("0x alone") << "0x";
        QTest::newRow("decimal separator") << "1.5";
        QTest::newRow("decimal comma") << "1,5";
        QTest::newRow("thousands") << "1 000";
        QTest::newRow("letter") << "12a";
        // Hexadecimal digits count only after a prefix.
        QTest::newRow("hex digit in decimal") << "1f";
        QTest::newRow("above largest") << "2147483648";
        QTest::newRow("below smallest") << "-2147483649";
        QTest::newRow("nine hex digits") << "$100000000";
        QTest::newRow("bad hex digit") << "$1g";
        // Only ASCII digits are accepted.
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("١٢");
    }

    // A refused text must throw EConvertError whose message quotes it; a return fails the row.
    void refusedTexts()
    {
        QFETCH(QString, text);
        try {
            rtl::StrToInt(text);
            QFAIL("accepted");
        } catch (const rtl::EConvertError& e) {
            QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
};

QTEST_GUILESS_MAIN(ConvertTest)
#include "tst_convert.moc"
