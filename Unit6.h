/*
 * Declares the conclusions window: only a navigator and a grid, each a Qt property that stays null
 * until it is set by name.
 */
#pragma once

#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"
#include "ui/Form.h"

// The standard conclusions.
class TForm6 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit6.form")
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator1 MEMBER DBNavigator1)
    Q_PROPERTY(dbui::TDBGrid* DBGrid1 MEMBER DBGrid1)

public:
    using ui::TForm::TForm;

    dbui::TDBNavigator* DBNavigator1 = nullptr;
    dbui::TDBGrid* DBGrid1 = nullptr;
};

extern TForm6* Form6;
