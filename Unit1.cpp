#include "Unit1.h"

#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"

TForm1* Form1 = nullptr;

void TForm1::FormShow(QObject*)
{
    DateTimePicker2->SetDate(rtl::Date());
}

void TForm1::N2Click(QObject*)
{
    Close();
}

void TForm1::N6Click(QObject*)
{
    Form4->Show();
}

void TForm1::N7Click(QObject*)
{
    Form5->Show();
}

void TForm1::N5Click(QObject*)
{
    Form3->Show();
}

void TForm1::N8Click(QObject*)
{
    Form6->Show();
}

void TForm1::N4Click(QObject*)
{
    Form7->Show();
}

void TForm1::N9Click(QObject*)
{
}
