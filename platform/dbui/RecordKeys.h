#pragma once

#include <QString>

namespace dbui {

class TDBNavigator;

// The keyboard's way to the record actions of a window with navigators: Ctrl+Home first,
// Ctrl+PgUp previous, Ctrl+PgDown next, Ctrl+End last, Ctrl+Insert new, Ctrl+Delete delete
// (after asking), Ctrl+Enter save, Esc cancel. They work from any control of the window and
// act through the navigator of the data the focused control shows (the window's first
// navigator otherwise), as its buttons would, also for actions it shows no button for.
void AddRecordKeys(TDBNavigator* navigator);

// The keys of a navigator button's action as the user reads them ("Ctrl+Home").
QString RecordKeysText(int button);

}  // namespace dbui
