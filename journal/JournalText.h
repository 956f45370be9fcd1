#pragma once

#include <QDate>
#include <QString>

namespace journal {

// A date as the lab's programs write it: ISO "2026-03-08" with or without a time
// ("2026-03-08T10:30:00", "2026-03-08 10:30"), "YYYY-M-D", "YYYY/M/D", "D.M.YYYY", spaces
// around any of them. Day first with slashes ("08/03/2026") is refused: American programs
// write the month first there. An invalid date when the text is none of these or names no
// day of the calendar.
QDate ReadDate(const QString& text);

// The test day the journal sorts and filters by, as kept beside a row whose date text is not
// already plain ISO: the ISO text of the date read, empty when it cannot be read. A null
// string when the text is the ISO text itself and nothing needs keeping.
QString SortDay(const QString& dateText);

// A customer's, kind's or number's text as a person reads it, for comparing: spaces around
// and repeated inside dropped, letter case ignored (Cyrillic too), "ё" read as "е". The
// stored texts stay as they were written.
QString Folded(const QString& text);

// One item of one customer, whatever the spelling of its texts: equal for texts equal when
// folded.
QString ItemKey(const QString& customer, const QString& kind, const QString& number);

}  // namespace journal
