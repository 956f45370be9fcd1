#pragma once

#include <QChar>

namespace ui {

// Access letters of menus and labels are Cyrillic; a user whose keyboard is switched to the
// Latin layout presses the same keys and sends Latin letters. Those reach the letter on the
// same key of the Russian layout: Alt with it opens the menu or focuses the label's control,
// and in an open menu the key alone chooses the item. A Latin letter that some shortcut or
// letter of its own claims keeps its meaning.

// The letter on the same key of the Russian layout as `latin` on the US one; a null character
// for a key that carries no letter there.
QChar RussianLetterOnKey(QChar latin);

// Installs the application-wide handling once; later calls do nothing.
void InstallLayoutLetters();

}  // namespace ui
