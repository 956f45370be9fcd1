/*
 * Holds the shared Form7 pointer, null until StartUp creates the window.
 */
#include "Unit7.h"

TForm7* Form7 = nullptr;
