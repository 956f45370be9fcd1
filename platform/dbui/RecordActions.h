#pragma once

#include <QString>

class QKeyEvent;
class QLineEdit;

namespace db {
class TDataSet;
class TField;
}

namespace dbui {

// What every data-aware control does the same way.

// Deletes the current record after asking "Delete record?" (box "Confirm", OK and Cancel)
// when `confirm`; a new record not yet posted is dropped instead. Cancel deletes nothing.
void DeleteRecord(db::TDataSet* data, bool confirm);

// The longest text a user may type for the field: a text field's declared length.
int MaxLengthOf(const db::TField* field);

// Puts `text` into a box bound to `field`. The field's length limits what is typed, never what
// is shown: a stored text already longer than the field shows whole.
void ShowInBox(QLineEdit* box, const db::TField* field, const QString& text);
// After the user changed the box's text: the box may shrink back to the field's length, not
// grow past it.
void FitTypedLength(QLineEdit* box, const db::TField* field);

// A typed character the field's kind cannot hold; the key is refused with a beep.
bool RefuseKey(const db::TField* field, const QKeyEvent* event);

}  // namespace dbui
