/*
 * Handles the main window where a test is entered. It keeps the next-test date in step with the
 * test date and the kind's periodicity, and builds the report through the word processor's
 * automation interface. MakeReport reads the texts into tags and turns them into a journal entry,
 * then asks about incomplete or repeated tests. After that it starts the word processor, fills the
 * template, archives the PDF with its journal row and shows the document. Each word-processor step
 * runs through WaitForOffice on a worker under a time limit, and the globals WordApp, NextTestDate
 * and PeriodicityText carry state between calls.
 */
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
#include "ui/Waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <functional>

TForm1* Form1 = nullptr;
QString PeriodicityText;
rtl::TDateTime NextTestDate = 0;
automation::Variant WordApp;

namespace {

const QString kRejectMark = QStringLiteral("БРАК");
// How long the program waits for one step of the word processor before it gives up: longer
// than the office gets to start, whose own message then comes first.
constexpr int kOfficeLimitMs = 180000;

}  // namespace

void TForm1::FormShow(QObject*)
{
    // The test date starts as today each time the window is shown.
    DateTimePicker2->SetDate(rtl::Date());
}

void TForm1::RefreshNextTestDate(bool writeEdit1, bool writeLabel9)
{
    const rtl::TDateTime testDate = DateTimePicker2->Date();
    Edit2->SetText(rtl::DateToStr(testDate));
    PeriodicityText = Form8->DBEdit1->Text();
    // TDateTime counts in days, so a periodicity text of 365 moves the date 365 days on; the
    // result goes to NextTestDate before either control is written.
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
    // A new kind can change the periodicity, so the label is refreshed while Edit1 keeps its text.
    RefreshNextTestDate(false, true);
}

void TForm1::CheckBox1Click(QObject*)
{
    // A rejected test shows the reject mark instead of a date; unticking the box writes the
    // computed date back to both Edit1 and Label9.
    if (CheckBox1->Checked())
        Label9->SetCaption(kRejectMark);
    else
        RefreshNextTestDate(true, true);
}

void TForm1::SpeedButton1Click(QObject*)
{
    // This check runs first, so a record changed elsewhere stops the report before any text is
    // read or the date is recomputed.
    CheckRecordsUnchanged();
    RefreshNextTestDate(true, true);
    // For a rejected test, Edit1, which fills tag #15#, takes Edit3's text in place of the
    // computed date.
    if (CheckBox1->Checked())
        Edit1->SetText(Edit3->Text());
    MakeReport();
}

void TForm1::CheckRecordsUnchanged()
{
    // No change notice reaches a program on a file: the records printed are read again.
    bool changed = false;
    bool typing = false;
    // Only these two cursors are checked, and an inactive one counts as unchanged.
    for (db::TADOTable* table : {DataModule2->ADOTable3, DataModule2->ADOTable4}) {
        if (!table->Active() || !table->CurrentRowChangedElsewhere())
            continue;
        changed = true;
        // A changed cursor that is not browsing has an edit of its own pending, which selects the
        // message asking the user to save or cancel it.
        typing = typing || table->State() != db::dsBrowse;
    }
    if (!changed)
        return;
    throw rtl::Exception(
        typing ? QStringLiteral("Запись испытания или параметры средства защиты изменены другой программой после того, "
                                "как были прочитаны. Протокол не сформирован: сохраните или отмените свою правку, "
                                "проверьте значения и сформируйте протокол снова")
               : QStringLiteral("Запись испытания или параметры средства защиты изменены другой программой после того, "
                                "как были прочитаны. Окно показывает сохранённые значения; протокол не сформирован: "
                                "проверьте их и сформируйте протокол снова"));
}

QList<TForm1::ReportTag> TForm1::ReportTags() const
{
    using journal::Entry;
    // Element n fills tag #n+1#, so the order must match the template. The three entries with a
    // null field (DBEdit4, the date text in Edit2 and the next-test text in Edit1) go only into
    // the report; JournalEntry takes the dates from the picker and NextTestDate instead.
    return {{nullptr, DBEdit4->Text()},
            {nullptr, Edit2->Text()},
            {&Entry::kind, DBLookupComboBox2->Text()},
            {&Entry::number, DBEdit2->Text()},
            {&Entry::quantity, DBEdit3->Text()},
            {&Entry::customer, DBLookupComboBox1->Text()},
            {&Entry::insulatingValue, Form8->DBEdit4->Text()},
            {&Entry::insulatingTime, Form8->DBEdit5->Text()},
            {&Entry::workingValue, Form8->DBEdit6->Text()},
            {&Entry::workingTime, Form8->DBEdit7->Text()},
            {&Entry::ignitionThreshold, DBLookupComboBox3->Text()},
            {&Entry::leakageCurrent, DBLookupComboBox4->Text()},
            {&Entry::specialRequirements, DBEdit5->Text()},
            {&Entry::conclusion, DBLookupComboBox10->Text()},
            {nullptr, Edit1->Text()},
            {&Entry::tester, DBLookupComboBox12->Text()}};
}

void TForm1::MakeReport()
{
    using namespace automation;
    // The texts are read before the word processor is waited for: nothing the user does
    // meanwhile reaches the window.
    const QList<ReportTag> tags = ReportTags();
    // Both confirmations are asked before the word processor starts, so declining throws EAbort
    // with nothing opened.
    const journal::Entry entry = JournalEntry(tags);
    ConfirmIncompleteTest(entry);
    ConfirmRepeatedTest(entry);

    StartWord();
    // WordApp, the template path and the tags are captured by value, so the worker reads neither
    // the window nor the globals.
    WaitForOffice(QStringLiteral("LibreOffice заполняет протокол"), [word = WordApp, path = ui::ProgramFilePath(QStringLiteral("protokol.doc")), tags] {
        OpenDocument(word, path);
        // Every setting goes to a freshly fetched find object, as the word processor expects
        // of a selection that may have moved.
        const auto find = [&word] { return Get(Get(word, QStringLiteral("Selection")), QStringLiteral("Find")); };
        for (int n = 0; n < tags.size(); ++n) {
            Put(find(), QStringLiteral("Format"), false);
            // Pass n looks for #n+1#, so the first pass replaces #1#; the replacement text is set
            // before Execute runs.
            Put(find(), QStringLiteral("Text"), QStringLiteral("#%1#").arg(n + 1));
            Put(Get(find(), QStringLiteral("Replacement")), QStringLiteral("Text"), tags[n].text);
            Put(find(), QStringLiteral("Forward"), true);
            Put(find(), QStringLiteral("MatchWholeWord"), false);
            Put(find(), QStringLiteral("MatchSoundsLike"), false);
            Call(find(), QStringLiteral("Execute"), {}, {{QStringLiteral("replace"), qint32(2)}});
        }
    });

    journal::Entry kept;
    // Archiving sits between filling and showing, so the PDF holds the filled template; kept
    // receives what was stored, and the returned list holds the messages of steps that failed.
    const QStringList failures = ArchiveReport(entry, &kept);
    // Once the test is kept, a report that cannot be shown says what was kept, so that nobody
    // writes the same test again without knowing.
    try {
        WaitForOffice(QStringLiteral("LibreOffice показывает протокол"), [word = WordApp] {
            Variant empty;
            ShowWord(word, Variant::ByRef(empty));
        });
    } catch (const std::exception& error) {
        throw rtl::Exception(QStringLiteral("%1.\n%2").arg(rtl::MessageOf(error), KeptNote(kept, failures)));
    }
    // Archive failures that did not stop the report are shown after the document, joined into one
    // warning.
    if (!failures.isEmpty())
        ui::MessageBox({failures.join(u'\n'), ui::Application->Title, ui::MessageIcon::Warning});
}

journal::Entry TForm1::JournalEntry(const QList<ReportTag>& tags) const
{
    journal::Entry entry;
    // Each tag with a field copies its text into that Entry member through the pointer to member.
    for (const ReportTag& tag : tags)
        if (tag.field)
            entry.*tag.field = tag.text;
    entry.testDate = rtl::ToQDate(DateTimePicker2->Date());
    entry.rejected = CheckBox1->Checked();
    // A rejected test gets no next-test date, so nextTestDate stays as default constructed.
    if (!entry.rejected)
        entry.nextTestDate = rtl::ToQDate(NextTestDate);
    return entry;
}

void TForm1::ConfirmIncompleteTest(const journal::Entry& entry)
{
    QStringList missing;
    if (entry.conclusion.trimmed().isEmpty())
        missing << QStringLiteral("заключение");
    if (entry.tester.trimmed().isEmpty())
        missing << QStringLiteral("кто провёл испытание");
    if (missing.isEmpty())
        return;
    const QString text = QStringLiteral("Не указано: %1.\nСформировать протокол и записать испытание в журнал так?")
                             .arg(missing.join(QStringLiteral(", ")));
    // No is the default button, and any answer but Yes throws EAbort, which stops MakeReport
    // before the word processor starts.
    if (ui::MessageBox({text, ui::Application->Title, ui::MessageIcon::Question, ui::mbYes | ui::mbNo, ui::mbNo})
        != ui::mbYes)
        throw rtl::EAbort(QStringLiteral("Протокол не сформирован"));
}

void TForm1::ConfirmRepeatedTest(const journal::Entry& entry)
{
    const db::TADOConnection* connection = DataModule2->ADOConnection1;
    const QList<journal::Entry> same = journal::SameTests(connection->DatabasePath(), connection->ReadOnly(), entry);
    if (same.isEmpty())
        return;
    const journal::Entry& latest = same.first();
    QString text = QStringLiteral("Это испытание уже записано в журнал: «%1» № %2 от %3, заказчик «%4»")
                       .arg(entry.kind, entry.number, rtl::DateToStr(rtl::DateOf(entry.testDate)), entry.customer);
    if (!latest.reportFile.isEmpty())
        text += QStringLiteral(", протокол «%1»").arg(latest.reportFile);
    // The count appears only when more than one journal row matches; a report file is named only
    // when the first match has one.
    if (same.size() > 1)
        text += QStringLiteral(" (записей: %1)").arg(same.size());
    text += QStringLiteral(".\nЗаписать его в журнал ещё раз?");
    if (ui::MessageBox({text, ui::Application->Title, ui::MessageIcon::Question, ui::mbYes | ui::mbNo, ui::mbNo})
        != ui::mbYes)
        throw rtl::EAbort(QStringLiteral("Протокол не сформирован"));
}

QString TForm1::KeptNote(const journal::Entry& kept, const QStringList& failures)
{
    QString note;
    // A code of 0 means no journal row was kept; otherwise the note depends on whether a PDF was
    // archived, and each failure is added on its own line.
    if (kept.code == 0)
        note = QStringLiteral("В журнал испытание не записано");
    else if (kept.reportFile.isEmpty())
        note = QStringLiteral("Испытание уже записано в журнал, но без протокола в архиве");
    else
        note = QStringLiteral("Испытание уже записано в журнал, а его протокол сохранён в архив как «%1»: "
                              "откройте его из окна «Журнал испытаний» вместо того, чтобы записывать испытание снова")
                   .arg(kept.reportFile);
    for (const QString& failure : failures)
        note += u'\n' + failure;
    return note;
}

QStringList TForm1::ArchiveReport(const journal::Entry& entry, journal::Entry* kept)
{
    using namespace automation;
    const db::TADOConnection* connection = DataModule2->ADOConnection1;
    // journal::ArchiveReport chooses the PDF path and calls the export lambda; the connection's
    // damage message is passed along with its path and read-only flag.
    return journal::ArchiveReport(connection->DatabasePath(), connection->ReadOnly(), entry, [](const QString& pdfPath) {
        // Given up, the export may still end later: what it writes then goes with it.
        WaitForOffice(
            QStringLiteral("LibreOffice сохраняет протокол в архив"),
            [word = WordApp, pdfPath] {
                Call(Get(word, QStringLiteral("ActiveDocument")), QStringLiteral("ExportAsFixedFormat"),
                     {pdfPath, qint32(17)});
            },
            [pdfPath] { QFile::remove(pdfPath); });
    }, kept, connection->DamageMessage());
}

void TForm1::StartWord()
{
    // Creation fails before WordApp changes; the earlier reference is only released.
    auto made = std::make_shared<automation::Variant>();
    WaitForOffice(QStringLiteral("LibreOffice запускается"),
                  [made] { *made = automation::CreateOleObject(QStringLiteral("word.application")); });
    WordApp = *made;
}

void TForm1::OpenDocument(const automation::Variant& word, QString path)
{
    using namespace automation;
    // The path is passed by reference, and the three trailing arguments are omitted.
    Call(Get(word, QStringLiteral("documents")), QStringLiteral("open"),
         {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
}

void TForm1::ShowWord(const automation::Variant& word, const automation::Variant& firstVisible)
{
    using namespace automation;
    // firstVisible is written before true: MakeReport passes an empty Variant, and the help
    // request passes the window's own visibility.
    Put(word, QStringLiteral("visible"), firstVisible);
    Put(word, QStringLiteral("visible"), true);
    // A word processor that cannot show itself is told to quit rather than left hidden, and
    // the user learns why nothing appeared.
    if (Get(word, QStringLiteral("visible")) == Variant(false)) {
        Call(Get(word, QStringLiteral("Application")), QStringLiteral("Quit"),
             {Omitted(), Omitted(), Omitted()});
        throw rtl::Exception(QStringLiteral(
            "Текстовый процессор не может показать документ на экране: нет графического сеанса или "
            "установлен LibreOffice Writer без окон (libreoffice-writer-nogui). Установите обычный: "
            "apt install libreoffice-writer"));
    }
}

void TForm1::WaitForOffice(const QString& what, std::function<void()> steps, std::function<void()> abandoned)
{
    ui::WaitRequest request;
    request.what = what;
    request.limitMs = kOfficeLimitMs;
    // kOfficeLimitMs / 1000 puts 180 into the message.
    request.limitMessage = QStringLiteral("LibreOffice не ответил за %1 с. Ничего не записано; закройте в LibreOffice "
                                          "открытые окна или завершите его и попробуйте снова")
                               .arg(kOfficeLimitMs / 1000);
    // The worker uses automation as this thread does.
    const bool initialized = automation::CoInitialized();
    ui::WaitFor(
        request,
        [steps = std::move(steps), initialized] {
            if (initialized)
                automation::CoInitialize();
            const auto end = qScopeGuard([initialized] {
                if (initialized)
                    automation::CoUninitialize();
            });
            steps();
        },
        std::move(abandoned));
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
    // Each of these windows gets the connection's database path and read-only flag rather than the
    // data module's cursors.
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
    // When none of the program's windows is active, the main window is used.
    QWidget* active = QApplication::activeWindow();
    history::ShowHistoryOfRecordIn(active ? active : Window(), DataModule2->ADOConnection1->DatabasePath(),
                                   DataModule2->ADOConnection1->ReadOnly());
}

void TForm1::N9Click(QObject*)
{
    // Help follows the report's path: start a word processor, then open help.doc and show it
    // within a single wait.
    StartWord();
    WaitForOffice(QStringLiteral("LibreOffice открывает справку"),
                  [word = WordApp, path = ui::ProgramFilePath(QStringLiteral("help.doc")), visible = Visible()] {
                      OpenDocument(word, path);
                      ShowWord(word, visible);
                  });
}
