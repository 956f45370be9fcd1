#include "Unit1.h"

#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "automation/OleAuto.h"
#include "history/HistoryWindow.h"
#include "history/RecordHistory.h"
#include "journal/DueWindow.h"
#include "journal/JournalWindow.h"
#include "journal/ReportArchive.h"
#include "rtl/Convert.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <functional>

TForm1* Form1 = nullptr;
QString PeriodicityText;
rtl::TDateTime NextTestDate = 0;
automation::Variant WordApp;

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
    using namespace automation;
    StartWord();
    OpenDocument(QStringLiteral("protokol.doc"));

    // Each tag's text is read from its control at the moment the tag is replaced.
    const std::pair<const char*, std::function<QString()>> tags[] = {
        {"#1#", [this] { return DBEdit4->Text(); }},
        {"#2#", [this] { return Edit2->Text(); }},
        {"#3#", [this] { return DBLookupComboBox2->Text(); }},
        {"#4#", [this] { return DBEdit2->Text(); }},
        {"#5#", [this] { return DBEdit3->Text(); }},
        {"#6#", [this] { return DBLookupComboBox1->Text(); }},
        {"#7#", [] { return Form8->DBEdit4->Text(); }},
        {"#8#", [] { return Form8->DBEdit5->Text(); }},
        {"#9#", [] { return Form8->DBEdit6->Text(); }},
        {"#10#", [] { return Form8->DBEdit7->Text(); }},
        {"#11#", [this] { return DBLookupComboBox3->Text(); }},
        {"#12#", [this] { return DBLookupComboBox4->Text(); }},
        {"#13#", [this] { return DBEdit5->Text(); }},
        {"#14#", [this] { return DBLookupComboBox10->Text(); }},
        {"#15#", [this] { return Edit1->Text(); }},
        {"#16#", [this] { return DBLookupComboBox12->Text(); }},
    };
    // Every setting goes to a freshly fetched find object, as the word processor expects of
    // a selection that may have moved.
    const auto find = [] { return Get(Get(WordApp, QStringLiteral("Selection")), QStringLiteral("Find")); };
    QStringList received;
    for (const auto& [tag, text] : tags) {
        Put(find(), QStringLiteral("Format"), false);
        Put(find(), QStringLiteral("Text"), QString::fromLatin1(tag));
        received << text();
        Put(Get(find(), QStringLiteral("Replacement")), QStringLiteral("Text"), received.last());
        Put(find(), QStringLiteral("Forward"), true);
        Put(find(), QStringLiteral("MatchWholeWord"), false);
        Put(find(), QStringLiteral("MatchSoundsLike"), false);
        Call(find(), QStringLiteral("Execute"), {}, {{QStringLiteral("replace"), qint32(2)}});
    }

    const QStringList failures = ArchiveReport(received);
    Variant empty;
    ShowWord(Variant::ByRef(empty));
    if (!failures.isEmpty())
        ui::MessageBox({failures.join(u'\n'), ui::Application->Title, ui::MessageIcon::Warning});
}

QStringList TForm1::ArchiveReport(const QStringList& received)
{
    using namespace automation;
    journal::Entry entry;
    entry.testDate = rtl::ToQDate(DateTimePicker2->Date());
    entry.kind = received[2];
    entry.number = received[3];
    entry.quantity = received[4];
    entry.customer = received[5];
    entry.insulatingValue = received[6];
    entry.insulatingTime = received[7];
    entry.workingValue = received[8];
    entry.workingTime = received[9];
    entry.ignitionThreshold = received[10];
    entry.leakageCurrent = received[11];
    entry.specialRequirements = received[12];
    entry.conclusion = received[13];
    entry.tester = received[15];
    entry.rejected = CheckBox1->Checked();
    if (!entry.rejected)
        entry.nextTestDate = rtl::ToQDate(NextTestDate);
    const db::TADOConnection* connection = DataModule2->ADOConnection1;
    return journal::ArchiveReport(connection->DatabasePath(), connection->ReadOnly(), entry, [](const QString& pdfPath) {
        Call(Get(WordApp, QStringLiteral("ActiveDocument")), QStringLiteral("ExportAsFixedFormat"),
             {pdfPath, qint32(17)});
    });
}

void TForm1::StartWord()
{
    // Creation fails before WordApp changes; the earlier reference is only released.
    WordApp = automation::CreateOleObject(QStringLiteral("word.application"));
}

void TForm1::OpenDocument(const QString& name)
{
    using namespace automation;
    QString path = ui::ProgramFilePath(name);
    Call(Get(WordApp, QStringLiteral("documents")), QStringLiteral("open"),
         {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
}

void TForm1::ShowWord(const automation::Variant& firstVisible)
{
    using namespace automation;
    Put(WordApp, QStringLiteral("visible"), firstVisible);
    Put(WordApp, QStringLiteral("visible"), true);
    // A word processor that cannot show itself is told to quit rather than left hidden, and
    // the user learns why nothing appeared.
    if (Get(WordApp, QStringLiteral("visible")) == Variant(false)) {
        Call(Get(WordApp, QStringLiteral("Application")), QStringLiteral("Quit"),
             {Omitted(), Omitted(), Omitted()});
        throw rtl::Exception(QStringLiteral(
            "Текстовый процессор не может показать документ на экране: нет графического сеанса или "
            "установлен LibreOffice Writer без окон (libreoffice-writer-nogui). Установите обычный: "
            "apt install libreoffice-writer"));
    }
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

void TForm1::N11Click(QObject*)
{
    journal::ShowJournalWindow(DataModule2->ADOConnection1->DatabasePath(), DataModule2->ADOConnection1->ReadOnly());
}

void TForm1::N12Click(QObject*)
{
    journal::ShowDueWindow(DataModule2->ADOConnection1->DatabasePath(), DataModule2->ADOConnection1->ReadOnly());
}

void TForm1::N13Click(QObject*)
{
    history::ShowHistoryWindow(DataModule2->ADOConnection1->DatabasePath(), DataModule2->ADOConnection1->ReadOnly());
}

void TForm1::N14Click(QObject*)
{
    history::CheckHistoryAsked(Window(), DataModule2->ADOConnection1->DatabasePath());
}

// The history of the record where the focus is, in whichever window is active.
void TForm1::N15Click(QObject*)
{
    QWidget* active = QApplication::activeWindow();
    history::ShowHistoryOfRecordIn(active ? active : Window(), DataModule2->ADOConnection1->DatabasePath(),
                                   DataModule2->ADOConnection1->ReadOnly());
}

void TForm1::N9Click(QObject*)
{
    StartWord();
    OpenDocument(QStringLiteral("help.doc"));
    ShowWord(Visible());
}
