#pragma once

#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/ProgressBar.h"
#include "ui/Timer.h"

// The splash window: a picture with a bar under it, shown for five seconds after start-up,
// then it hands over to the main window.
class TForm9 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit9.form")
    Q_PROPERTY(ui::TImage* Image1 MEMBER Image1)
    Q_PROPERTY(ui::TProgressBar* ProgressBar1 MEMBER ProgressBar1)
    Q_PROPERTY(ui::TTimer* Timer1 MEMBER Timer1)
    Q_PROPERTY(ui::TTimer* Timer2 MEMBER Timer2)

public:
    using ui::TForm::TForm;

    ui::TImage* Image1 = nullptr;
    ui::TProgressBar* ProgressBar1 = nullptr;
    ui::TTimer* Timer1 = nullptr;
    ui::TTimer* Timer2 = nullptr;

    Q_INVOKABLE void Image1MouseDown(QObject* Sender, Qt::MouseButton Button,
                                     Qt::KeyboardModifiers Shift, int X, int Y);
    Q_INVOKABLE void Timer1Timer(QObject* Sender);
    Q_INVOKABLE void Timer2Timer(QObject* Sender);
};

extern TForm9* Form9;
