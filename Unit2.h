#pragma once

#include "ui/DataModule.h"

// The database connection, the table cursors and their data sources.
class TDataModule2 : public ui::TDataModule {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit2.form")

public:
    using ui::TDataModule::TDataModule;
};

extern TDataModule2* DataModule2;
