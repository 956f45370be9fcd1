#pragma once

#include "dbui/DBEdit.h"
#include "ui/Controls.h"
#include "ui/Form.h"

// A window never shown: its edits follow the test parameters of the current kind of
// equipment, and the rest of the program reads those parameters from them.
class TForm8 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit8.form")
    Q_PROPERTY(ui::TLabel* Label6 MEMBER Label6)
    Q_PROPERTY(ui::TLabel* Label7 MEMBER Label7)
    Q_PROPERTY(ui::TLabel* Label8 MEMBER Label8)
    Q_PROPERTY(ui::TLabel* Label10 MEMBER Label10)
    Q_PROPERTY(dbui::TDBEdit* DBEdit4 MEMBER DBEdit4)
    Q_PROPERTY(dbui::TDBEdit* DBEdit5 MEMBER DBEdit5)
    Q_PROPERTY(dbui::TDBEdit* DBEdit6 MEMBER DBEdit6)
    Q_PROPERTY(dbui::TDBEdit* DBEdit7 MEMBER DBEdit7)
    Q_PROPERTY(ui::TEdit* Edit1 MEMBER Edit1)
    Q_PROPERTY(dbui::TDBEdit* DBEdit1 MEMBER DBEdit1)
    Q_PROPERTY(ui::TLabel* Label1 MEMBER Label1)

public:
    using ui::TForm::TForm;

    ui::TLabel* Label6 = nullptr;
    ui::TLabel* Label7 = nullptr;
    ui::TLabel* Label8 = nullptr;
    ui::TLabel* Label10 = nullptr;
    dbui::TDBEdit* DBEdit4 = nullptr;
    dbui::TDBEdit* DBEdit5 = nullptr;
    dbui::TDBEdit* DBEdit6 = nullptr;
    dbui::TDBEdit* DBEdit7 = nullptr;
    ui::TEdit* Edit1 = nullptr;
    dbui::TDBEdit* DBEdit1 = nullptr;
    ui::TLabel* Label1 = nullptr;
};

extern TForm8* Form8;
