/*
 * Declares the testers' window: a grid and a navigator, each a Qt property that stays null until
 * it is set by name.
 */
#pragma once

#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"
#include "ui/Form.h"

// The people who perform tests.
class TForm7 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit7.form")
    Q_PROPERTY(dbui::TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator1 MEMBER DBNavigator1)

public:
    using ui::TForm::TForm;

    dbui::TDBGrid* DBGrid1 = nullptr;
    dbui::TDBNavigator* DBNavigator1 = nullptr;
};

extern TForm7* Form7;
