/*
 * Declares a form with three grids, each with its own navigator, and one lookup combo box, all
 * laid out by Unit3.form. Each control pointer starts as null and is exposed as a property of the
 * same name; the main window opens the form through the global Form3.
 */
#pragma once

#include "dbui/DBGrid.h"
#include "dbui/DBLookupComboBox.h"
#include "dbui/DBNavigator.h"
#include "ui/Form.h"

// The test parameters, ignition thresholds and leakage currents of a kind of equipment.
class TForm3 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit3.form")
    Q_PROPERTY(dbui::TDBGrid* DBGrid3 MEMBER DBGrid3)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator3 MEMBER DBNavigator3)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox1 MEMBER DBLookupComboBox1)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator1 MEMBER DBNavigator1)
    Q_PROPERTY(dbui::TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator2 MEMBER DBNavigator2)
    Q_PROPERTY(dbui::TDBGrid* DBGrid2 MEMBER DBGrid2)

public:
    using ui::TForm::TForm;

    dbui::TDBGrid* DBGrid3 = nullptr;
    dbui::TDBNavigator* DBNavigator3 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox1 = nullptr;
    dbui::TDBNavigator* DBNavigator1 = nullptr;
    dbui::TDBGrid* DBGrid1 = nullptr;
    dbui::TDBNavigator* DBNavigator2 = nullptr;
    dbui::TDBGrid* DBGrid2 = nullptr;
};

extern TForm3* Form3;
