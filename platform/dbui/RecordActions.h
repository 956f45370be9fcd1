#pragma once

class QKeyEvent;

namespace db {
class TDataSet;
class TField;
}

namespace dbui {

// What every data-aware control does the same way.

// Deletes the current record after asking "Delete record?" (box "Confirm", OK and Cancel)
// when `confirm`; a new record not yet posted is dropped instead. Cancel deletes nothing.
void DeleteRecord(db::TDataSet* data, bool confirm);

// The longest text a box may hold for the field: a text field's declared length.
int MaxLengthOf(const db::TField* field);

// A typed character the field's kind cannot hold; the key is refused with a beep.
bool RefuseKey(const db::TField* field, const QKeyEvent* event);

}  // namespace dbui
