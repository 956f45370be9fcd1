// The history of changes through the program's windows, on a real database file: edits,
// inserts and deletes in the main window and in the reference windows leave their rows, a
// change that fails leaves none, "Проверить историю" and `ovast --check-history` name a
// history row or an archived report changed by another program, and the window
// "История изменений" shows, filters and exports the rows.

#include "AppTestSupport.h"

#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"
#include "history/EngineChangeLog.h"
#include "history/History.h"
#include "history/HistoryWindow.h"
#include "journal/ReportArchive.h"
#include "journal/TableExport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

using dbui::TDBGrid;
using dbui::TDBNavigator;

namespace {

// The device name must match the demo data's "Средство" value, since it picks the threshold row
// whose key the delete case expects and is the key chosen in Form3's lookup box.
const QString kIndicator = QStringLiteral("Указатель напряжения до 1000 В двухполюсный");

// The history's rows oldest first: table, record, action, field, old and new value.
const QString kRows = QStringLiteral(
    "SELECT \"Таблица\" || '|' || \"Запись\" || '|' || \"Действие\" || '|' || \"Поле\" || '|' || "
    "coalesce(\"Было\", '-') || '|' || coalesce(\"Стало\", '-') FROM \"История изменений\" ORDER BY \"Код\"");

// The key goes to whatever widget holds focus at that moment, so each caller first gives focus
// with ShowAndFocus or a click.
void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, mods);
}

// Clicks the centre of the row's first-column cell in the grid's viewport; the row index is a
// model row and must be on screen, or the click lands outside any cell.
void ClickRow(TDBGrid* grid, int row)
{
    QTableView* view = grid->View();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model()->index(row, 0)).center());
}

}  // namespace

// The fixture's members used here (dbPath_, dir_, boxes_, answer_, MakeDatabase, DestroyAll) give
// each test its own demo database file and record every message box the program raises instead of
// showing it.
class HistoryTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

private slots:
    // Runs once, before any form exists, so history keeping is on for every change made in the
    // tests that follow.
    void initTestCase()
    {
        RegisterClasses();
        history::KeepHistoryOfChanges();
    }
    // Each test gets a fresh database, so history row counts reflect only that test's own changes.
    void init() { MakeDatabase(); }
    void cleanup()
    {
        // The history window is deleted before the forms, so the next test starts with no window
        // and its own CurrentHistoryWindow check sees a newly opened one.
        if (history::CurrentHistoryWindow())
            delete history::CurrentHistoryWindow();
        // The export test's hook captures a local path by reference; leaving it set would point
        // later saves at a string that no longer exists.
        journal::SetSavePathHook(nullptr);
        DestroyAll();
    }

    // Each change leaves its rows, by the user the program runs as: an edit the field it
    // changed, an insert and a delete every field of the record.
    void changesInTheWindows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("rows");
        // Editing "№" of the current record 1 from 1 to 41-Б leaves exactly one row, for that
        // field only.
        QTest::newRow("main window, edit") << "main edit" << QStringList{"дата|1|изменение|№|1|41-Б"} << 1;
        // The insert writes five rows, one per field of the new record 10; the test checks three
        // of them by content and all five by count.
        QTest::newRow("main window, insert")
            << "main insert"
            << QStringList{"дата|10|добавление|Код|-|10", "дата|10|добавление|Средство|-|" + kPliers,
                           "дата|10|добавление|№|-|99"}
            << 5;
        // Deleting record 1 also writes five rows, each field with its old value and "-" for the
        // new one.
        QTest::newRow("main window, delete")
            << "main delete"
            << QStringList{"дата|1|удаление|Код|1|-", "дата|1|удаление|№|1|-", "дата|1|удаление|колличество|12|-"}
            << 5;
        QTest::newRow("reference window, edit")
            << "reference edit" << QStringList{"заключение|1|изменение|Заключение|Годно к эксплуатации|Годно"} << 1;
        QTest::newRow("reference window, insert")
            << "reference insert" << QStringList{"Испытание провел|5|добавление|ФИО|-|Орлов"} << 2;
        // The "%1" stands for the threshold row's key, which is read from the file at run time and
        // substituted before the comparison.
        QTest::newRow("reference window, delete")
            << "reference delete" << QStringList{"Порогток|%1|удаление|Порог ажигания|не более 50 В|-"} << 3;
    }
    void changesInTheWindows()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        QFETCH(int, rows);
        // Done directly in the file before Start, so the forms never see those people and the
        // insert case gets the key 5 that its expected row names.
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"Испытание провел\" WHERE \"Код\" > 3;"));
        // value(0) yields an empty string if the demo data has no such threshold, and the "%1" row
        // would then not match.
        const QString threshold =
            FileColumn(dbPath_, QStringLiteral("SELECT \"Код\" FROM \"Порогток\" WHERE \"Порог ажигания\" = "
                                               "'не более 50 В' AND \"Средство\" = '%1'")
                                    .arg(kIndicator))
                .value(0);
        Start();
        if (change == u"main edit") {
            ShowAndFocus(Form1, Form1->DBEdit2);
            auto* edit = static_cast<QLineEdit*>(Form1->DBEdit2->Widget());
            edit->selectAll();
            Type(edit, QStringLiteral("41-Б"));
            Form1->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        } else if (change == u"main insert") {
            // The new record's device is chosen through the lookup box, its number is typed, and
            // Post saves it.
            Form1->DBLookupComboBox2->SelectKey(kPliers);
            ShowAndFocus(Form1, Form1->DBEdit2);
            Type(Form1->DBEdit2->Widget(), QStringLiteral("99"));
            Form1->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        } else if (change == u"main delete") {
            // Delete raises the confirmation "Delete record?", which the fixture answers; the
            // check below allows this box and no other.
            Form1->DBNavigator1->Button(TDBNavigator::nbDelete)->click();
        } else if (change == u"reference edit") {
            ShowAndFocus(Form6, Form6->DBGrid1);
            Type(nullptr, QStringLiteral("Годно"));
            Form6->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        } else if (change == u"reference insert") {
            ShowAndFocus(Form7, Form7->DBGrid1);
            // Insert opens a new grid row; Return ends the cell edit so that Post saves the typed
            // name.
            Key(Qt::Key_Insert);
            Type(nullptr, QStringLiteral("Орлов"));
            Key(Qt::Key_Return);
            Form7->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        } else if (change == u"reference delete") {
            // Choosing the indicator makes Form3's grid list its thresholds; row 1, the second
            // one, is the "не более 50 В" threshold that Ctrl+Delete removes.
            Form3->DBLookupComboBox1->SelectKey(kIndicator);
            ShowAndFocus(Form3, Form3->DBGrid1);
            ClickRow(Form3->DBGrid1, 1);
            Key(Qt::Key_Delete, Qt::ControlModifier);
        }
        // At most one box may appear, and only the delete confirmation; on failure every box text
        // is printed.
        QVERIFY2(boxes_.size() <= 1 && (boxes_.isEmpty() || boxes_[0].text == QStringLiteral("Delete record?")),
                 qPrintable(BoxTexts().join(u'\n')));
        const QStringList stored = FileColumn(dbPath_, kRows);
        QCOMPARE(stored.size(), rows);
        for (const QString& row : expected)
            QVERIFY2(stored.contains(row.contains(u'%') ? row.arg(threshold) : row), qPrintable(stored.join(u'\n')));
        // Every row carries the operating-system user and no role, which coalesce turns into "-",
        // so the query yields exactly one distinct value.
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT DISTINCT \"Пользователь\" || '/' || coalesce(\"Роль\", "
                                                    "'-') FROM \"История изменений\"")),
                 QStringList{history::OperatingSystemUser() + QStringLiteral("/-")});
    }

    // A change that is not saved leaves no row: one another user's change refuses, and one
    // whose history row the database refuses, which is then not saved either.
    void failedChangeLeavesNoRow_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // The record is removed behind the open window, so posting the edit finds it gone and
        // refuses.
        QTest::newRow("row deleted by another user") << "DELETE FROM \"заключение\" WHERE \"Код\" = 1;"
                                                     << "Запись удалена другим пользователем";
        // A history table made ahead, whose CHECK accepts only an empty hash, rejects the history
        // row and so makes the edit itself fail.
        QTest::newRow("history refuses its row")
            << "CREATE TABLE \"История изменений\" (\"Код\" INTEGER PRIMARY KEY, \"Время\" TEXT, \"Пользователь\" "
               "TEXT, \"Роль\" TEXT, \"Таблица\" TEXT, \"Запись\" TEXT, \"Действие\" TEXT, \"Поле\" TEXT, \"Было\" "
               "TEXT, \"Стало\" TEXT, \"Хеш\" TEXT CHECK (\"Хеш\" = ''));"
            << "CHECK constraint failed";
    }
    void failedChangeLeavesNoRow()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Start();
        ShowAndFocus(Form6, Form6->DBGrid1);
        // The fault is applied after the grid has loaded its rows and before the edit, so the
        // window still shows the old record.
        ExecSql(dbPath_, fault);
        Type(nullptr, QStringLiteral("Годно"));
        // Any question raised by the failure is answered "Нет".
        answer_ = ui::mbNo;
        Form6->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].text.contains(message), qPrintable(boxes_[0].text));
        // The table may not even be there: nothing was ever written to it.
        const QStringList tables = FileColumn(dbPath_, QStringLiteral("SELECT name FROM sqlite_master WHERE name = "
                                                                      "'История изменений'"));
        if (!tables.isEmpty())
            QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"История изменений\"")),
                     QStringList{"0"});
        // "Годно" missing from the table proves the edit was rolled back along with its history
        // row.
        QVERIFY(!FileColumn(dbPath_, QStringLiteral("SELECT \"Заключение\" FROM \"заключение\"")).contains("Годно"));
    }

    // "Проверить историю" in the menu "Журнал", and the command for a scheduled job: all
    // intact, then a history row changed with sqlite3 and an archived report written over.
    void checkFindsTampering()
    {
        // A report is archived first: date 2026-03-01, kind "Боты" and number 7 give the file
        // "Протоколы/2026-03-01 Боты № 7.pdf" that is overwritten later; an empty result means
        // success.
        journal::Entry entry;
        entry.testDate = QDate(2026, 3, 1);
        entry.kind = QStringLiteral("Боты");
        entry.number = QStringLiteral("7");
        QVERIFY(journal::ArchiveReport(dbPath_, false, entry, [](const QString& pdf) {
                    QFile file(pdf);
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.write("%PDF-1.4 протокол");
                }).isEmpty());
        Start();
        ShowAndFocus(Form6, Form6->DBGrid1);
        Type(nullptr, QStringLiteral("Годно"));
        Form6->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        Form1->N14->Click();
        QCOMPARE(boxes_.size(), 1);
        // After the one edit and the archived report, the check counts three history records and
        // finds them intact.
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("История изменений цела: проверено записей — 3")),
                 qPrintable(boxes_[0].text));
        // The command-line check agrees with the menu: exit code 0 when nothing is changed.
        QCOMPARE(Command().first, 0);

        // The UPDATE trigger on the history table is dropped first, otherwise the change to row 3
        // is refused; the change then goes around the program entirely.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {dbPath_, QStringLiteral("DROP TRIGGER \"история: UPDATE\"; UPDATE \"История изменений\" SET "
                                              "\"Было\" = 'Годно' WHERE \"Код\" = 3;")});
        QVERIFY(sqlite.waitForFinished());
        QCOMPARE(sqlite.exitCode(), 0);
        QFile pdf(dir_->filePath(QStringLiteral("Протоколы/2026-03-01 Боты № 7.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4 другой протокол");
        pdf.close();

        Form1->N14->Click();
        // The second check must warn and name both the changed history row with its table and the
        // rewritten protocol; the command exits with 1 and prints the same text.
        QCOMPARE(boxes_.size(), 2);
        const QString found = boxes_[1].text;
        QCOMPARE(boxes_[1].icon, ui::MessageIcon::Warning);
        QVERIFY2(found.contains(QStringLiteral("запись истории № 3")), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("«заключение»")), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("Протокол «2026-03-01 Боты № 7.pdf» изменён")), qPrintable(found));
        const auto [code, output] = Command();
        QCOMPARE(code, 1);
        QCOMPARE(output.trimmed(), found);
    }

    // A long check shows its progress and can be cancelled: it then says how far it got.
    void checkCancelled()
    {
        Start();
        ShowAndFocus(Form6, Form6->DBGrid1);
        Type(nullptr, QStringLiteral("Годно"));
        Form6->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        // The hash of the single existing history row seeds the chain, so the 11999 rows added
        // after it continue a valid chain.
        history::Row row = history::ReadRow(
            {1, "", "", QVariant(), "", "", "", "", QVariant(), QVariant(),
             FileColumn(dbPath_, QStringLiteral("SELECT \"Хеш\" FROM \"История изменений\"")).value(0)});
        QString sql = QStringLiteral("DROP TRIGGER \"история: UPDATE\"; BEGIN;");
        QString previous = row.hash;
        row.time = QStringLiteral("2026-12-01T08:00:00.000Z");
        row.user = QStringLiteral("laborant");
        row.table = QStringLiteral("дата");
        row.record = QStringLiteral("1");
        row.action = history::kEdited;
        row.field = QStringLiteral("№");
        // Each row's hash is chained from the previous one, so the full check still passes over
        // 12000 records and only cancelling can stop it early.
        for (int i = 2; i <= 12000; ++i) {
            row.code = i;
            row.before = QString::number(i);
            row.after = QString::number(i + 1);
            row.hash = history::ChainHash(previous, row);
            previous = row.hash;
            sql += QStringLiteral("INSERT INTO \"История изменений\" VALUES (%1, '%2', '%3', NULL, '%4', '%5', '%6', "
                                  "'%7', '%8', '%9', '%10');")
                       .arg(row.code)
                       .arg(row.time, row.user, row.table, row.record, row.action, row.field,
                            row.before.toString(), row.after.toString(), row.hash);
        }
        // One transaction keeps the 11999 inserts quick and all-or-nothing.
        ExecSql(dbPath_, sql + QStringLiteral("COMMIT;"));
        Form1->N14->Click();
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("История изменений цела: проверено записей — 12000")),
                 qPrintable(boxes_[0].text));

        // The zero-delay timer fires once the check is running its own event loop, and cancels
        // every progress dialog it finds among the widgets.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::allWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(w))
                    progress->cancel();
        });
        Form1->N14->Click();
        QCOMPARE(boxes_.size(), 2);
        // The cancelled check reports how many records it had reached: 5000 of the 12000.
        QCOMPARE(boxes_[1].text, QStringLiteral("Проверка прервана: проверено записей истории — 5000."));
        QCOMPARE(boxes_[1].icon, ui::MessageIcon::Warning);
    }

    // The window: newest first, filtered by table, record, field and user, with the count;
    // a record's own history; the list exported; nothing editable.
    void historyWindow()
    {
        // Two edits are made, first in the reference window and then in the main window, so the
        // newest-first order puts the main window's "дата" edit on top.
        Start();
        ShowAndFocus(Form6, Form6->DBGrid1);
        Type(nullptr, QStringLiteral("Годно"));
        Form6->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        ShowAndFocus(Form1, Form1->DBEdit2);
        auto* edit = static_cast<QLineEdit*>(Form1->DBEdit2->Widget());
        edit->selectAll();
        Type(edit, QStringLiteral("41-Б"));
        Form1->DBNavigator1->Button(TDBNavigator::nbPost)->click();

        Form1->N13->Click();
        history::HistoryWindow* window = history::CurrentHistoryWindow();
        QVERIFY(window);
        auto* count = window->findChild<QLabel*>(QStringLiteral("countLabel"));
        auto* view = window->findChild<QTableView*>(QStringLiteral("historyView"));
        // Column 3 holds the table, 7 the old value and 8 the new value of each row.
        QCOMPARE(count->text(), QStringLiteral("Записей: 2"));
        QCOMPARE(view->model()->index(0, 3).data().toString(), QStringLiteral("дата"));
        QCOMPARE(view->model()->index(1, 3).data().toString(), QStringLiteral("заключение"));
        QCOMPARE(view->model()->index(1, 7).data().toString(), QStringLiteral("Годно к эксплуатации"));
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);

        auto* tables = window->findChild<QComboBox*>(QStringLiteral("tableBox"));
        // Tables are found by the item's data, not its text; index 0 then lifts the table filter
        // again.
        tables->setCurrentIndex(tables->findData(QStringLiteral("заключение")));
        QCOMPARE(count->text(), QStringLiteral("Записей: 1"));
        tables->setCurrentIndex(0);
        window->findChild<QLineEdit*>(QStringLiteral("userEdit"))->setText(QStringLiteral("nobody-else"));
        QCOMPARE(count->text(), QStringLiteral("Записей: 0"));
        // A user filter of only the first two letters still matches, so the "№" field filter alone
        // leaves one row.
        window->findChild<QLineEdit*>(QStringLiteral("userEdit"))->setText(history::OperatingSystemUser().left(2));
        window->findChild<QLineEdit*>(QStringLiteral("fieldEdit"))->setText(QStringLiteral("№"));
        QCOMPARE(count->text(), QStringLiteral("Записей: 1"));

        // The shortcut of "История записи" in a reference window: the record of its grid.
        Form1->Show();
        ShowAndFocus(Form6, Form6->DBGrid1);
        // Ctrl+Shift+H reuses the open window and filters it to the grid's current record; once
        // the field filter is cleared, that record's one edit remains.
        QTest::keyClick(Form6->DBGrid1->FocusWidget(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(boxes_.isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(history::CurrentHistoryWindow(), window);
        window->findChild<QLineEdit*>(QStringLiteral("fieldEdit"))->clear();
        QCOMPARE(count->text(), QStringLiteral("Записей: 1"));
        QCOMPARE(view->model()->index(0, 8).data().toString(), QStringLiteral("Годно"));

        const QString csv = dir_->filePath(QStringLiteral("история.csv"));
        // The hook hands back a fixed path instead of asking the user where to save the file.
        journal::SetSavePathHook([&csv](const QStringList&) { return csv; });
        window->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("Годно к эксплуатации")), qPrintable(text));
        // The export holds only the rows the filter leaves: the reference edit is in it, the main
        // window's "41-Б" edit is not.
        QVERIFY2(!text.contains(QStringLiteral("41-Б")), qPrintable(text));
    }

private:
    // The current folder is set to the database's folder before the forms are created, and Form1
    // is created first.
    void Start()
    {
        QDir::setCurrent(dir_->path());
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form3);
        ui::Application->CreateForm(Form4);
        ui::Application->CreateForm(Form5);
        ui::Application->CreateForm(Form6);
        ui::Application->CreateForm(Form7);
        ui::Application->CreateForm(Form8);
    }

    // `ovast --check-history` on the database's folder: its exit code and what it printed.
    std::pair<int, QString> Command() const
    {
        // Runs the built program with "--check-history" on the database folder, waits up to 60
        // seconds, and returns its exit code and its standard output as UTF-8.
        QProcess program;
        program.start(QStringLiteral(OVAST_PROGRAM), {QStringLiteral("--check-history"), dir_->path()});
        program.waitForFinished(60000);
        return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput())};
    }
};

// The test class runs inside the application object that RunWithApplication creates.
int main(int argc, char** argv)
{
    return RunWithApplication<HistoryTest>(argc, argv);
}

#include "tst_history.moc"
