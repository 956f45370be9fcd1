#pragma once

#include <QString>

namespace rtl {

// A whole number written in a text, taken exactly as it is (not trimmed): leading blanks,
// one optional sign, then decimal digits or, after "$", "x", "X", "0x" or "0X", hexadecimal
// digits making a 32-bit pattern read as a signed number. Anything else, including a blank
// after the number, throws EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString& text);

}  // namespace rtl
