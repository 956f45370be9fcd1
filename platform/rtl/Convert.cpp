/*
 * Parses a whole number from text by hand. Decimal digits are range-checked in 64 bits against the
 * signed 32-bit limits, while hexadecimal digits build a 32-bit pattern that is then reinterpreted
 * as signed.
 */
#include "Convert.h"

#include "Exception.h"

#include <cstdint>

namespace rtl {

namespace {

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool IsDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

}  // namespace

int StrToInt(const QString& text)
{
    const auto fail = [&text]() -> int {
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    qsizetype digits = i;
    // A hexadecimal prefix is recognised only after the sign; digits then starts past it, so
    // digits > i marks hexadecimal.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        digits = i + 1;
    else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        digits = i + 2;

    if (digits > i) {
        if (digits == n)
            return fail();
        // E.g. '$FFFFFFFF' builds pattern 0xFFFFFFFF and returns -1; '-$1' negates 1 to 0xFFFFFFFF
        // and also returns -1.
        std::uint32_t pattern = 0;
        for (qsizetype k = digits; k < n; ++k) {
            const int d = HexDigit(text[k]);
            // This fails only when a set top nibble would be shifted out, so leading zeros beyond
            // eight digits are still accepted.
            if (d < 0 || (pattern >> 28) != 0)
                return fail();
            pattern = (pattern << 4) | std::uint32_t(d);
        }
        // The pattern is a two's-complement number; its negation wraps the same way.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }

    if (i == n)
        return fail();
    std::int64_t value = 0;
    // Negatives get one more, so '-2147483648' passes while '2147483648' fails.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (qsizetype k = i; k < n; ++k) {
        if (!IsDecimalDigit(text[k]))
            return fail();
        value = value * 10 + (text[k].unicode() - u'0');
        if (value > limit)
            return fail();
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace rtl
