#pragma once

#include "journal/JournalDatabase.h"

#include <QString>

namespace journal {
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

}  // namespace paperwork
