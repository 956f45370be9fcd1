#include "Unit9.h"

#include "Unit1.h"

TForm9* Form9 = nullptr;

void TForm9::Image1MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    // Any button drags the window by its picture, as by a caption bar.
    BeginSystemMove();
}

void TForm9::Timer1Timer(QObject*)
{
    Timer1->SetEnabled(false);
    Close();
    Form1->Show();
}

void TForm9::Timer2Timer(QObject*)
{
    ProgressBar1->SetPosition(ProgressBar1->Position() + 1);
}
