#pragma once

#include "LabSettings.h"
#include "OdfTemplate.h"
#include "journal/JournalDatabase.h"

#include <QDate>
#include <functional>

namespace paperwork {

// Letters telling each customer which of its items fall due for their next test.

struct CustomerLetter {
    QString customer;
    QList<journal::DueItem> items;  // earliest due first
};

// The customers with items whose next test falls by the end of `month`, those overdue
// included, each with those items; rejected items are out of use and are left out. By
// customer, as the list of items due names them.
QList<CustomerLetter> LettersDue(const QList<journal::DueItem>& items, const QDate& month);

// What the letter template is filled with; `written` is the letter's date.
TemplateData LetterData(const CustomerLetter& letter, const QDate& month, const LabSettings& lab, const QDate& written);

// "<customer> <YYYY-MM>", as a file's name.
QString LetterFileBaseName(const QString& customer, const QDate& month);

// Called before each letter with the letters made so far; false stops (rtl::EAbort).
using LetterProgress = std::function<bool(qsizetype done, qsizetype total)>;

// Makes one PDF per letter in `folder` (an earlier one of the same name replaced) from the
// template, through the word processor; returns their paths. What fails stops it there,
// leaving the letters made before.
QStringList MakeLetters(const QString& templatePath, const QList<CustomerLetter>& letters, const QDate& month,
                        const LabSettings& lab, const QString& folder, const LetterProgress& progress = {});

}  // namespace paperwork
