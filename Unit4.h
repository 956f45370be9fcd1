/*
 * Declares the customer window, whose grid, navigator and edit are published as Qt properties, so
 * they can be set by name through the meta-object system.
 */
#pragma once

#include "dbui/DBEdit.h"
#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"
#include "ui/Form.h"

// The customer organisations.
class TForm4 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit4.form")
    Q_PROPERTY(dbui::TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator1 MEMBER DBNavigator1)
    Q_PROPERTY(dbui::TDBEdit* DBEdit1 MEMBER DBEdit1)

public:
    using ui::TForm::TForm;

    // Null until set through its property.
    dbui::TDBGrid* DBGrid1 = nullptr;
    dbui::TDBNavigator* DBNavigator1 = nullptr;
    dbui::TDBEdit* DBEdit1 = nullptr;
};

extern TForm4* Form4;
