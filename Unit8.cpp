/*
 * Holds the shared Form8 pointer, null until StartUp creates the window.
 */
#include "Unit8.h"

TForm8* Form8 = nullptr;
