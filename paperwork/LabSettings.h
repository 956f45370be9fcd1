#pragma once

#include "db/TableDeclaration.h"

#include <QString>

class QWidget;

namespace journal {
class Database;
}

namespace paperwork {

// The laboratory's particulars its paperwork prints: the lab edits them once, and every
// workplace of the database reads the same.
struct LabSettings {
    QString name;
    QString address;
    QString phone;
    QString head;  // who signs: position and name
};

const db::TableDeclaration& LabSettingsTable();

// Empty particulars until the lab gives them.
LabSettings ReadLabSettings(journal::Database& db);
// Each changed value in the history of changes, in the same transaction.
void WriteLabSettings(journal::Database& db, const LabSettings& settings);

// The lab's name on its papers: the one given, else the one the templates print.
QString LabName(const LabSettings& settings);

// "Реквизиты лаборатории": the particulars edited in a window; saved on "Сохранить". Returns
// whether they were saved.
bool EditLabSettings(QWidget* parent, const QString& databasePath, bool readOnly);

}  // namespace paperwork
