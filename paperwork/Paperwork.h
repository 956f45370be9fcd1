#pragma once

#include "journal/JournalDatabase.h"

#include <QString>

#include "Labels.h"

#include <QDate>
#include <functional>
#include <optional>

class QWidget;

namespace journal {
class DueWindow;
class JournalWindow;
}

// What the journal's windows offer for the customer's paperwork.
namespace paperwork {

// Offers the paperwork in the journal windows made from now on: the batch protocol and the
// labels of the journal's rows, the letters of what falls due.
void OfferPaperwork();

// The journal rows an action works on: those selected when several are, else every row the
// journal window's filters show (a customer, a test date), at most `limit` of them. Throws
// rtl::Exception, in Russian, when they are more.
QList<journal::Entry> ChosenRows(journal::JournalWindow& window, qsizetype limit);

// A template of the paperwork: the lab's own copy in the folder beside the database, where
// the archive of reports is, else the one shipped with the program.
QString TemplatePath(const QString& databasePath, const QString& name);

// Makes the batch protocol of the rows chosen in the journal window, keeps it and shows it
// in the word processor; the window then shows the rows with its number.
void MakeBatchProtocol(journal::JournalWindow& window);
// Opens the batch protocol listing the journal window's current row with the desktop's
// program: from the archive folder, or from the server's archive.
void OpenBatchProtocol(journal::JournalWindow& window);

// The sheet the labels go on, and the places of its first sheet already used.
struct LabelChoice {
    LabelLayout layout;
    int skip = 0;
};
// Asked of the user before the labels of `count` rows are made; tests answer instead.
using LabelChoiceHook = std::function<std::optional<LabelChoice>(QWidget* parent, const QString& databasePath,
                                                                 bool readOnly, qsizetype count)>;
void SetLabelChoiceHook(LabelChoiceHook hook);

// Makes the labels of the valid rows chosen in the journal window as a PDF in the folder
// "Этикетки" beside the database and shows it, to be printed from there.
void MakeLabels(journal::JournalWindow& window);

// The month the letters are for and the folder they are made in.
struct LetterChoice {
    QDate month;
    QString folder;
};
using LetterChoiceHook = std::function<std::optional<LetterChoice>(QWidget* parent, const QString& databasePath,
                                                                   bool readOnly)>;
void SetLetterChoiceHook(LetterChoiceHook hook);

// Makes a letter for each customer (of those the window's filter shows) with items falling
// due by the end of the chosen month, into the chosen folder, and shows them together.
void MakeDueLetters(journal::DueWindow& window);

}  // namespace paperwork
