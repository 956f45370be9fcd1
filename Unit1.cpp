#include "Unit1.h"

#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "rtl/Convert.h"

TForm1* Form1 = nullptr;
QString PeriodicityText;
rtl::TDateTime NextTestDate = 0;

namespace {

const QString kRejectMark = QStringLiteral("БРАК");

}  // namespace

void TForm1::FormShow(QObject*)
{
    DateTimePicker2->SetDate(rtl::Date());
}

void TForm1::RefreshNextTestDate(bool writeEdit1, bool writeLabel9)
{
    const rtl::TDateTime testDate = DateTimePicker2->Date();
    Edit2->SetText(rtl::DateToStr(testDate));
    PeriodicityText = Form8->DBEdit1->Text();
    const int days = rtl::StrToInt(PeriodicityText);
    NextTestDate = testDate + days;
    const QString text = rtl::DateToStr(NextTestDate);
    if (writeEdit1)
        Edit1->SetText(text);
    if (writeLabel9)
        Label9->SetCaption(text);
}

void TForm1::DBLookupComboBox2Click(QObject*)
{
    RefreshNextTestDate(false, true);
}

void TForm1::CheckBox1Click(QObject*)
{
    if (CheckBox1->Checked())
        Label9->SetCaption(kRejectMark);
    else
        RefreshNextTestDate(true, true);
}

void TForm1::SpeedButton1Click(QObject*)
{
    RefreshNextTestDate(true, true);
    if (CheckBox1->Checked())
        Edit1->SetText(Edit3->Text());
    MakeReport();
}

void TForm1::MakeReport()
{
    // Filled in with the word-processor link: the tags of "protokol.doc" replaced by the
    // texts of this window and of Form8.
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
