/*
 * Holds the shared Form4 pointer, null until StartUp creates the window.
 */
#include "Unit4.h"

TForm4* Form4 = nullptr;
