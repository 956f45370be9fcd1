/*
 * Declares the equipment-kind window with a grid, a navigator and an edit. Each is a Qt property
 * that can be set by name, and each stays null until something sets it.
 */
#pragma once

#include "dbui/DBEdit.h"
#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"
#include "ui/Form.h"

// The kinds of protective equipment.
class TForm5 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit5.form")
    Q_PROPERTY(dbui::TDBGrid* DBGrid2 MEMBER DBGrid2)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator2 MEMBER DBNavigator2)
    Q_PROPERTY(dbui::TDBEdit* DBEdit1 MEMBER DBEdit1)

public:
    using ui::TForm::TForm;

    dbui::TDBGrid* DBGrid2 = nullptr;
    dbui::TDBNavigator* DBNavigator2 = nullptr;
    dbui::TDBEdit* DBEdit1 = nullptr;
};

extern TForm5* Form5;
