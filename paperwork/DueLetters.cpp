/*
 * Chooses, for a given month, the items each customer must bring for their next test and turns
 * each customer's list into a PDF letter. LettersDue groups the due items by customer, and
 * LetterData fills the template fields and rows for one letter. MakeLetters fills the template for
 * each letter in a temporary folder and has the word processor export it to PDF in the target
 * folder, reporting progress between letters.
 */
#include "DueLetters.h"

#include "Writer.h"
#include "journal/JournalModel.h"
#include "rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>

namespace paperwork {

namespace {

QDate MonthEnd(const QDate& month)
{
    // The month's last day, found as the first of the next month less one day, so 28, 29, 30 or 31
    // as the month has.
    return QDate(month.year(), month.month(), 1).addMonths(1).addDays(-1);
}

// "март 2026": the month as a letter names it.
QString MonthText(const QDate& month)
{
    // The month's standalone name in the Russian locale, in lower case, followed by the year.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return QStringLiteral("%1 %2").arg(russian.standaloneMonthName(month.month(), QLocale::LongFormat).toLower()).arg(month.year());
}

}  // namespace

QList<CustomerLetter> LettersDue(const QList<journal::DueItem>& items, const QDate& month)
{
    const QDate end = MonthEnd(month);
    QMap<QString, CustomerLetter> letters;
    for (const journal::DueItem& item : items) {
        // Leaves out rejected items, items with no valid next date and items due after the month's
        // end; anything due earlier, overdue included, stays.
        if (item.rejected || !item.nextTest.isValid() || item.nextTest > end)
            continue;
        // Grouped by the customer string exactly as given, so spellings that differ only in case
        // or blanks make separate letters; the map orders the letters by that string.
        CustomerLetter& letter = letters[item.customer];
        letter.customer = item.customer;
        letter.items << item;
    }
    QList<CustomerLetter> result = letters.values();
    // Within a letter, earliest due first; items due on the same day keep their input order.
    for (CustomerLetter& letter : result)
        std::stable_sort(letter.items.begin(), letter.items.end(), [](const journal::DueItem& a, const journal::DueItem& b) {
            return a.nextTest < b.nextTest;
        });
    return result;
}

TemplateData LetterData(const CustomerLetter& letter, const QDate& month, const LabSettings& lab, const QDate& written)
{
    TemplateData data;
    data.fields = {
        {QStringLiteral("Заказчик"), letter.customer},
        {QStringLiteral("Месяц"), MonthText(month)},
        {QStringLiteral("Дата письма"), journal::ShortDate(written)},
        {QStringLiteral("Лаборатория"), LabName(lab)},
        {QStringLiteral("Адрес лаборатории"), lab.address},
        {QStringLiteral("Телефон лаборатории"), lab.phone},
        {QStringLiteral("Руководитель"), lab.head},
        {QStringLiteral("Всего изделий"), QString::number(letter.items.size())},
    };
    data.rowTags = {QStringLiteral("п/п"), QStringLiteral("Средство"), QStringLiteral("№"),
                    QStringLiteral("Последнее испытание"), QStringLiteral("Срок"), QStringLiteral("Состояние")};
    // A row is marked overdue when its due date falls before the letter's date, not before the
    // month's end.
    int n = 0;
    for (const journal::DueItem& item : letter.items)
        data.rows << QStringList{QString::number(++n),
                                 item.kind,
                                 item.number,
                                 journal::ShortDate(item.lastTest),
                                 journal::ShortDate(item.nextTest),
                                 item.nextTest < written ? QStringLiteral("просрочено") : QString()};
    return data;
}

QString LetterFileBaseName(const QString& customer, const QDate& month)
{
    // Trims the customer, adds year and month, then passes the result through
    // journal::FileBaseName to make it usable as a file name.
    return journal::FileBaseName(QStringLiteral("%1 %2").arg(customer.trimmed(), month.toString(QStringLiteral("yyyy-MM"))));
}

QStringList MakeLetters(const QString& templatePath, const QList<CustomerLetter>& letters, const QDate& month,
                        const LabSettings& lab, const QString& folder, const LetterProgress& progress)
{
    // The output folder is created first, so a failure there stops before the word processor is
    // started.
    if (!QDir().mkpath(folder))
        throw rtl::Exception(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder)));
    QTemporaryDir work;
    if (!work.isValid())
        throw rtl::Exception(QStringLiteral("Не удалось создать временную папку: %1").arg(work.errorString()));
    const QDate today = QDate::currentDate();
    // The word processor is started only when there is at least one letter to make.
    const automation::Variant word = letters.isEmpty() ? automation::Variant() : StartWriter();
    QStringList made;
    for (qsizetype i = 0; i < letters.size(); ++i) {
        // Asked before each letter with how many are done; false throws EAbort, and the PDFs made
        // so far stay.
        if (progress && !progress(i, letters.size()))
            throw rtl::EAbort(QString());
        // Filled copies are named by index inside the temporary folder, so customers' names never
        // reach this name; a packaged template gives .odt, otherwise flat .fodt.
        const QString filled = work.filePath(QStringLiteral("письмо %1.%2").arg(i).arg(IsPackaged(templatePath) ? "odt" : "fodt"));
        FillTemplate(templatePath, LetterData(letters[i], month, lab, today), filled);
        const QString pdf = QDir(folder).filePath(LetterFileBaseName(letters[i].customer, month) + QStringLiteral(".pdf"));
        // The work lambda captures by value, then opens the filled copy, exports it and closes it;
        // the other lambda removes the target PDF.
        WaitForOffice(
            QStringLiteral("LibreOffice составляет письмо заказчику «%1»").arg(letters[i].customer),
            [word, filled, pdf] {
                OpenDocument(word, filled);
                ExportPdf(word, pdf);
                CloseDocument(word);
            },
            [pdf] { QFile::remove(pdf); });
        QFile::remove(filled);
        made << pdf;
    }
    if (progress)
        progress(letters.size(), letters.size());
    return made;
}

}  // namespace paperwork
