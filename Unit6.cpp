/*
 * Holds the shared Form6 pointer, null until StartUp creates the window.
 */
#include "Unit6.h"

TForm6* Form6 = nullptr;
