#pragma once

#include <QString>

class QWidget;

namespace history {

// The record a window shows where its focus is: the table and key of the data set behind the
// focused data-aware control, else behind the window's first one.
struct ShownRecord {
    QString table;
    QString record;
};
// Throws rtl::Exception with a message for the user when the window shows no record.
ShownRecord RecordShownIn(QWidget* window);

// The history window showing that record's history only.
void ShowHistoryOfRecordIn(QWidget* window, const QString& databasePath, bool readOnly);

}  // namespace history
