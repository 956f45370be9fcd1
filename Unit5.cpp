/*
 * Holds the shared Form5 pointer, null until StartUp creates the window.
 */
#include "Unit5.h"

TForm5* Form5 = nullptr;
