#pragma once

#include "ui/Controls.h"
#include "ui/DateTimePicker.h"
#include "ui/Form.h"
#include "ui/Menus.h"

// The main window: a test is entered here, the next-test date shown and the report made.
class TForm1 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit1.form")
    Q_PROPERTY(ui::TLabel* Label8 MEMBER Label8)
    Q_PROPERTY(ui::TLabel* Label1 MEMBER Label1)
    Q_PROPERTY(ui::TLabel* Label2 MEMBER Label2)
    Q_PROPERTY(ui::TLabel* Label3 MEMBER Label3)
    Q_PROPERTY(ui::TLabel* Label4 MEMBER Label4)
    Q_PROPERTY(ui::TLabel* Label5 MEMBER Label5)
    Q_PROPERTY(ui::TDateTimePicker* DateTimePicker2 MEMBER DateTimePicker2)
    Q_PROPERTY(ui::TLabel* Label6 MEMBER Label6)
    Q_PROPERTY(ui::TLabel* Label7 MEMBER Label7)
    Q_PROPERTY(ui::TCheckBox* CheckBox1 MEMBER CheckBox1)
    Q_PROPERTY(ui::TLabel* Label12 MEMBER Label12)
    Q_PROPERTY(ui::TLabel* Label14 MEMBER Label14)
    Q_PROPERTY(ui::TLabel* Label9 MEMBER Label9)
    Q_PROPERTY(ui::TLabel* Label13 MEMBER Label13)
    Q_PROPERTY(ui::TLabel* Label15 MEMBER Label15)
    Q_PROPERTY(ui::TSpeedButton* SpeedButton1 MEMBER SpeedButton1)
    Q_PROPERTY(ui::TEdit* Edit1 MEMBER Edit1)
    Q_PROPERTY(ui::TEdit* Edit2 MEMBER Edit2)
    Q_PROPERTY(ui::TEdit* Edit3 MEMBER Edit3)
    Q_PROPERTY(ui::TMainMenu* MainMenu1 MEMBER MainMenu1)
    Q_PROPERTY(ui::TMenuItem* N1 MEMBER N1)
    Q_PROPERTY(ui::TMenuItem* N2 MEMBER N2)
    Q_PROPERTY(ui::TMenuItem* N3 MEMBER N3)
    Q_PROPERTY(ui::TMenuItem* N6 MEMBER N6)
    Q_PROPERTY(ui::TMenuItem* N7 MEMBER N7)
    Q_PROPERTY(ui::TMenuItem* N5 MEMBER N5)
    Q_PROPERTY(ui::TMenuItem* N8 MEMBER N8)
    Q_PROPERTY(ui::TMenuItem* N4 MEMBER N4)
    Q_PROPERTY(ui::TMenuItem* N9 MEMBER N9)

public:
    using ui::TForm::TForm;

    ui::TLabel* Label8 = nullptr;
    ui::TLabel* Label1 = nullptr;
    ui::TLabel* Label2 = nullptr;
    ui::TLabel* Label3 = nullptr;
    ui::TLabel* Label4 = nullptr;
    ui::TLabel* Label5 = nullptr;
    ui::TDateTimePicker* DateTimePicker2 = nullptr;
    ui::TLabel* Label6 = nullptr;
    ui::TLabel* Label7 = nullptr;
    ui::TCheckBox* CheckBox1 = nullptr;
    ui::TLabel* Label12 = nullptr;
    ui::TLabel* Label14 = nullptr;
    ui::TLabel* Label9 = nullptr;
    ui::TLabel* Label13 = nullptr;
    ui::TLabel* Label15 = nullptr;
    ui::TSpeedButton* SpeedButton1 = nullptr;
    ui::TEdit* Edit1 = nullptr;
    ui::TEdit* Edit2 = nullptr;
    ui::TEdit* Edit3 = nullptr;
    ui::TMainMenu* MainMenu1 = nullptr;
    ui::TMenuItem* N1 = nullptr;
    ui::TMenuItem* N2 = nullptr;
    ui::TMenuItem* N3 = nullptr;
    ui::TMenuItem* N6 = nullptr;
    ui::TMenuItem* N7 = nullptr;
    ui::TMenuItem* N5 = nullptr;
    ui::TMenuItem* N8 = nullptr;
    ui::TMenuItem* N4 = nullptr;
    ui::TMenuItem* N9 = nullptr;

    Q_INVOKABLE void FormShow(QObject* Sender);
    Q_INVOKABLE void N2Click(QObject* Sender);
    Q_INVOKABLE void N6Click(QObject* Sender);
    Q_INVOKABLE void N7Click(QObject* Sender);
    Q_INVOKABLE void N5Click(QObject* Sender);
    Q_INVOKABLE void N8Click(QObject* Sender);
    Q_INVOKABLE void N4Click(QObject* Sender);
    Q_INVOKABLE void N9Click(QObject* Sender);
};

extern TForm1* Form1;
