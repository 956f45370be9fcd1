#pragma once

namespace dbui {

// Before the program ends: every data set of every window and data module that is editing or
// inserting is brought to browsing (a changed record posted, an untouched one dropped). When
// the engine refuses a post, its message is shown with the question whether to end anyway
// and lose that change; false means the user chose to keep the program running.
bool PostPendingEdits();

}  // namespace dbui
