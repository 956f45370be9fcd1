/*
 * Defines the data module's global pointer, which starts as null.
 */
#include "Unit2.h"

TDataModule2* DataModule2 = nullptr;
