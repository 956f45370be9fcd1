// The test journal and the list of items due on the demo database, through their windows:
// the table made when missing, the filters, voiding, the colours and order of the due list on
// fixed dates, export read back, printing, and opening an archived report.
#include "AppTestSupport.h"
#include "db/DatabaseFile.h"
#include "journal/DueWindow.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalWindow.h"
#include "journal/ReportArchive.h"
#include "rtl/Exception.h"
#include "journal/TableExport.h"
#include "journal/RowWindow.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStringListModel>
#include <QTableView>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QCompleter>

using journal::DueState;

namespace {

void UserDoes(const std::function<void()>& action)
{
    // Runs the action through ui::Application->Dispatch instead of calling it directly. Every menu
    // handler in these tests goes through here, and any boxes it shows are read afterwards through
    // BoxTexts and boxes_.
    ui::Application->Dispatch(action);
}

// The texts of a model's rows, every page read.
QList<QStringList> ShownRows(QAbstractItemModel* model)
{
    // Fetches until the model reports nothing more, so the rowCount below counts every row and not
    // only the first page of a lazily filled model. A model that holds everything at once skips
    // the loop.
    while (model->canFetchMore({}))
        model->fetchMore({});
    // Cells are read through their display role only, column by column. Each inner list therefore
    // has columnCount entries, with an empty string for a cell without text.
    QList<QStringList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        rows << row;
    }
    return rows;
}

// A CSV text split into rows of fields, quotes undone.
QList<QStringList> ParseCsv(QString text)
{
    // Drops a leading byte order mark (U+FEFF) written before the header. Left in place, it would
    // stick to the first field name and fail the heading comparison.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // True between an opening quote and its closing one. Commas and newlines met while it is set
    // are kept as text, so a multi-line field stays one field.
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote character. For "a""b" the field
            // gets a"b, and i steps over the second quote so it is not read again.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += u'"', ++i;
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            // A quote outside quotes only opens quoting and is not added to the field, so "007"
            // yields 007 with no quotes.
            quoted = true;
        } else if (c == u',') {
            // A comma ends the field. The row stays open until its newline.
            row << field, field.clear();
        } else if (c == u'\n') {
            // A newline ends both the field and the row. Carriage returns outside quotes are
            // dropped below, so CRLF and LF files parse alike.
            row << field, field.clear();
            rows << row, row.clear();
        } else if (c != u'\r') {
            // Every other character outside quotes is added as it stands, spaces included. Fields
            // are never trimmed.
            field += c;
        }
    }
    // A row is added only when its newline is reached, so text after the last newline is not
    // returned. An empty text, or one with no newline such as the timeout marker, gives no rows at
    // all.
    return rows;
}

QString ReadFile(const QString& path)
{
    // QFile goes out of scope on return and closes the file.
    QFile file(path);
    // Reads the whole file as UTF-8. If the file cannot be opened, the result is an empty string;
    // ParseCsv turns that into no rows, so the size checks that follow fail instead of reading
    // stale data.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// LibreOffice Calc, which reads spreadsheets back.
QString Calc()
{
    const QString dir = QStringLiteral("/usr/lib/libreoffice/program");
    // Calc counts as present only when both the launcher and the Calc library are in that folder.
    // The empty path returned otherwise tells exportKeepsTexts to skip its read-back.
    if (QFile::exists(dir + QStringLiteral("/soffice")) && QFile::exists(dir + QStringLiteral("/libsclo.so")))
        return dir + QStringLiteral("/soffice");
    return {};
}

// A spreadsheet read back as CSV by LibreOffice Calc, in a profile of its own.
QString OdsAsCsv(const QString& path, const QString& workDir)
{
    // LibreOffice runs with a user profile under the work folder. It therefore neither shares nor
    // locks the profile of a desktop session, and each test's temporary folder has its own.
    QProcess p;
    p.start(Calc(),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(workDir + QStringLiteral("/profile")).toString(),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
             QStringLiteral("--outdir"), workDir, path});
    // Converting with a fresh profile can be slow, hence three minutes. On timeout a marker text
    // is returned; ParseCsv gives no rows for it, so the row count check fails and prints the
    // marker.
    if (!p.waitForFinished(180000))
        return QStringLiteral("<timeout>");
    // --convert-to writes into the outdir under the input's base name with a .csv suffix. For
    // example, список.ods in the work folder becomes список.csv in the same folder.
    return ReadFile(workDir + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".csv"));
}

QString PdfText(const QString& path)
{
    QProcess p;
    // The "-" argument makes pdftotext write the text to standard output instead of a file.
    // Callers apply simplified() before searching, so line breaks from the page layout do not
    // split their phrases.
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A cell of a spreadsheet as its XML says: its type, its date value, its text.
struct SheetCell {
    // The office:value-type attribute, such as "string" or "date". It stays empty for a cell that
    // carries none.
    QString type;
    // The office:date-value attribute, set only on date cells, e.g. "2026-03-15" beside a shown
    // short date.
    QString date;
    QString text;
    // Compares all three parts, so a single QCOMPARE on a cell checks its type, its date value and
    // its shown text together.
    bool operator==(const SheetCell& o) const { return type == o.type && date == o.date && text == o.text; }
};

// The rows of the first sheet of an OpenDocument spreadsheet, read from its content.xml.
QList<QList<SheetCell>> SheetRows(const QString& path)
{
    QProcess unzip;
    // unzip -p prints the member content.xml to standard output without writing any file. The
    // whole document is then parsed from memory.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("content.xml")});
    unzip.waitForFinished(60000);
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    QList<QList<SheetCell>> rows;
    SheetCell* cell = nullptr;
    int paragraphs = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // name() is the local name, so "table-row" matches table:table-row whatever prefix the
        // document binds to that namespace.
        const QStringView name = xml.name();
        if (xml.isStartElement() && name == u"table-row") {
            // Every table-row element met in content.xml opens a new row, in document order. Cells
            // are appended to the row opened last.
            rows.append(QList<SheetCell>());
        } else if (xml.isStartElement() && name == u"table-cell") {
            rows.last().append(SheetCell{xml.attributes().value(QStringLiteral("office:value-type")).toString(),
                                xml.attributes().value(QStringLiteral("office:date-value")).toString(), {}});
            // The pointer targets the cell just appended. It is cleared at that cell's end tag,
            // before the next cell's append can move the list's storage.
            cell = &rows.last().last();
            // Counts the text:p elements inside the current cell, so the second and later ones are
            // joined with a newline. Paragraphs "a" and "b" give "a\nb".
            paragraphs = 0;
        } else if (xml.isStartElement() && name == u"p" && cell) {
            if (paragraphs++ > 0)
                cell->text += u'\n';
        } else if (xml.isStartElement() && name == u"s" && cell) {
            // text:s stands for a run of spaces. Its text:c gives the count and is taken as 1 when
            // missing, so <text:s text:c="2"/> adds two spaces; this is how leading and repeated
            // spaces come back.
            const QString count = xml.attributes().value(QStringLiteral("text:c")).toString();
            cell->text += QString(count.isEmpty() ? 1 : count.toInt(), u' ');
        } else if (xml.isStartElement() && name == u"tab" && cell) {
            // A text:tab element becomes one tab character, as in the special requirements text of
            // exportKeepsTexts.
            cell->text += u'\t';
        } else if (xml.isCharacters() && cell) {
            // Character data counts only while inside a cell. Text between cells is ignored.
            cell->text += xml.text();
        } else if (xml.isEndElement() && name == u"table-cell") {
            cell = nullptr;
        }
    }
    // On a parse error, one more row is appended holding a single cell of type "error" with the
    // reader's message. Size and cell comparisons then fail and show that message.
    if (xml.hasError())
        rows.append({SheetCell{QStringLiteral("error"), {}, xml.errorString()}});
    return rows;
}

journal::Entry Test(const QString& customer, const QString& kind, const QString& number, QDate tested,
                    QDate next, bool rejected = false)
{
    // The conclusion text follows the rejected flag, so a rejected entry and its conclusion never
    // disagree. An invalid next date, as passed for item "4" below, means no next test.
    journal::Entry e;
    e.customer = customer;
    e.kind = kind;
    e.number = number;
    e.testDate = tested;
    e.nextTestDate = next;
    e.rejected = rejected;
    e.conclusion = rejected ? QStringLiteral("Не годно") : QStringLiteral("Годно");
    return e;
}

// Counts the index entries in sqlite_master whose table is Журнал. tableMadeWhenMissing expects 7
// once the table is made and 0 when making it fails.
const QString kDueIndexCount = QStringLiteral(
    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Журнал'");

}  // namespace

// Each slot works on a fresh demo database from the fixture. init makes the file, the forms and
// the hooks; cleanup deletes the windows and resets every hook, so no test sees another's windows,
// hooks or rows.
class JournalTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

private slots:
    // Registered once for the whole run, before the first init creates any form.
    void initTestCase() { RegisterClasses(); }

    void init()
    {
        // A new copy of the demo database for every test, so rows added, voided or deleted by one
        // test do not reach the next.
        MakeDatabase();
        // Relative paths now resolve inside the test's temporary folder. The archive folder
        // Протоколы and the exported files are made there.
        QDir::setCurrent(dir_->path());
        // The forms are made in this order, the main form first. damagedJournalPage repeats the
        // same three calls after closing the forms.
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form8);
        // The prompt answers with reason_. nullopt stands for a cancelled prompt (voidRow's first
        // click); a string stands for what the user typed, blanks included.
        journal::SetTextPromptHook([this](QWidget*, const QString&, const QString&) { return reason_; });
        // Opening a file records its path instead of starting a program. openArchivedReport and
        // reportOutsideTheArchiveRefused compare opened_ afterwards.
        journal::SetOpenHook([this](const QString& path) { opened_ << path; });
        // The save dialog is replaced. The offered filters are kept for checking, and savePath_ is
        // returned as the chosen file, its suffix deciding the format in exportAndPrint.
        journal::SetSavePathHook([this](const QStringList& filters) {
            filters_ = filters;
            return savePath_;
        });
        // opened_ and reason_ are reset for every test. savePath_ and filters_ are set by the
        // exporting tests just before they click.
        opened_.clear();
        reason_.reset();
    }

    void cleanup()
    {
        // The windows are deleted first, while the hooks and forms they were made with still
        // exist. If a test opened no window, the pointer is null and deleting it does nothing.
        delete journal::CurrentJournalWindow();
        delete journal::CurrentDueWindow();
        // Every hook a test may set is reset, including clock, progress and preview, which only
        // some tests set.
        journal::SetTextPromptHook(nullptr);
        journal::SetOpenHook(nullptr);
        journal::SetSavePathHook(nullptr);
        journal::SetClockHook(nullptr);
        journal::SetProgressHook(nullptr);
        journal::SetPreviewHook(nullptr);
        DestroyAll();
    }

    // "Журнал" follows "Настройки" in the main menu and opens both windows.
    void menuOpensTheWindows()
    {
        // The top-level menu texts with their ampersand accelerators, in menu order.
        QStringList bar;
        for (QAction* a : Form1->MainMenu1->MenuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, QStringList({QStringLiteral("&Файл"), QStringLiteral("&Настройки"), QStringLiteral("&Журнал"),
                                   QStringLiteral("&?")}));
        // The menu actions themselves are triggered, not the click handlers, so the wiring from
        // menu to window is what is checked. No box may appear.
        Form1->N11->Action()->trigger();
        Form1->N12->Action()->trigger();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QVERIFY(journal::CurrentJournalWindow() && journal::CurrentJournalWindow()->isVisible());
        QCOMPARE(journal::CurrentJournalWindow()->windowTitle(), QStringLiteral("Журнал испытаний"));
        QVERIFY(journal::CurrentDueWindow() && journal::CurrentDueWindow()->isVisible());
        QCOMPARE(journal::CurrentDueWindow()->windowTitle(), QStringLiteral("Сроки испытаний"));
    }

    // The demo script's journal is the one the program makes, with what the program keeps
    // beside it: opening it changes nothing.
    void demoTableIsTheProgramsOwn()
    {
        // One line per schema object of the three tables, giving name and SQL, in name order, so
        // two files compare line by line. ifnull covers automatic indexes, whose sql column is
        // NULL.
        const QString sql = QStringLiteral("SELECT name || ': ' || ifnull(sql, '') FROM sqlite_master WHERE tbl_name IN "
                                           "('Журнал', 'Сроки испытаний', 'Изменения журнала') ORDER BY name");
        const QStringList demo = FileColumn(dbPath_, sql);
        // schema_version changes with any change to the schema. An equal value after EnsureTable
        // shows that it created or altered nothing in the demo file.
        const QString version = FileColumn(dbPath_, QStringLiteral("PRAGMA schema_version")).value(0);
        journal::Database(dbPath_).EnsureTable();
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("PRAGMA schema_version")).value(0), version);

        const QString fresh = dir_->filePath(QStringLiteral("fresh.db"));
        // A file holding only an unrelated table, to see what EnsureTable makes from nothing.
        ExecSql(fresh, QStringLiteral("CREATE TABLE t (x);"));
        journal::Database(fresh).EnsureTable();
        // SQL text from the demo script and from the program may differ only in spacing.
        // Collapsing whitespace, then removing "( " and " )", makes "(\n  x\n)" and "(x)" both
        // read "(x)".
        const auto normal = [](QStringList list) {
            for (QString& s : list)
                s = s.simplified().remove(QStringLiteral("( ")).remove(QStringLiteral(" )"));
            return list;
        };
        QCOMPARE(normal(FileColumn(fresh, sql)), normal(demo));
        // The journal, its seven indexes and the three triggers that note its changes; the
        // items due with their key and two indexes; the changes noted.
        QCOMPARE(demo.size(), 16);
    }

    // A database without the journal gets the table and its indexes on first use, and
    // nothing else in the file changes; a failure is reported and leaves nothing half made.
    void tableMadeWhenMissing()
    {
        const QString others = QStringLiteral("SELECT name || ': ' || ifnull(sql, '') FROM sqlite_master ORDER BY name");
        // Dropping the table also drops its indexes and triggers, so before lists the file without
        // any journal object.
        ExecSql(dbPath_, QStringLiteral("DROP TABLE \"Журнал\";"));
        const QStringList before = FileColumn(dbPath_, others);
        // Opening the journal window through its menu handler makes the table. There must be no
        // box, and the new table shows zero rows.
        UserDoes([] { Form1->N11Click(nullptr); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(journal::CurrentJournalWindow()->countLabel->text(), QStringLiteral("Записей: 0"));
        QStringList after = FileColumn(dbPath_, others);
        // The table's seven indexes exist after the first use.
        QCOMPARE(FileColumn(dbPath_, kDueIndexCount).value(0), QStringLiteral("7"));
        // Lines whose SQL names "Журнал" in quotes are set aside: the new table, its indexes and
        // its triggers. What remains must equal the file as it was before.
        after.erase(std::remove_if(after.begin(), after.end(),
                                   [](const QString& s) { return s.contains(QStringLiteral("\"Журнал\"")); }),
                    after.end());
        QCOMPARE(after, before);

        // The window is deleted so the next menu handler makes a new one. The view below takes the
        // journal's name, so creating the table must fail.
        delete journal::CurrentJournalWindow();
        ExecSql(dbPath_, QStringLiteral("DROP TABLE \"Журнал\"; CREATE VIEW \"Журнал\" AS SELECT 1 AS x;"));
        UserDoes([] { Form1->N12Click(nullptr); });
        // Exactly one box, starting with the failure text. No index is made and no due window is
        // left open.
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("Таблица журнала испытаний не создана.")), qPrintable(boxes_[0].text));
        QCOMPARE(FileColumn(dbPath_, kDueIndexCount).value(0), QStringLiteral("0"));
        QVERIFY(!journal::CurrentDueWindow());
    }

    // Each filter as typed: the count and the rows, newest first, are those of the same
    // condition asked of the file directly.
    void filters_data()
    {
        // Each row gives the three texts typed, the two date bounds and an SQL condition. The
        // condition picks the expected rows straight from the file.
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("condition");
        // An invalid date leaves that bound's check box unticked.
        const QDate none;
        // The condition "1" holds for every row and, below, "0" for none. The unfiltered list is
        // more than one page, so paging is exercised.
        QTest::newRow("none, more than a page") << "" << "" << "" << none << none << "1";
        QTest::newRow("customer, any case, inside the name")
            << "водокан" << "" << "" << none << none << "\"Заказчик\" = 'МУП «Водоканал»'";
        QTest::newRow("kind, upper case") << "" << "УКАЗАТЕЛЬ" << "" << none << none << "\"Средство\" LIKE 'Указатель%'";
        QTest::newRow("number from its start") << "" << "" << "12" << none << none << "\"№\" LIKE '12%'";
        QTest::newRow("date range, ends included")
            << "" << "" << "" << QDate(2020, 1, 1) << QDate(2021, 12, 31)
            << "\"Дата испытания\" BETWEEN '2020-01-01' AND '2021-12-31'";
        QTest::newRow("combined") << "ООО" << "перчат" << "" << QDate(2018, 1, 1) << none
                                  << "\"Заказчик\" LIKE 'ООО%' AND \"Средство\" = 'Перчатки диэлектрические' "
                                     "AND \"Дата испытания\" >= '2018-01-01'";
        QTest::newRow("nothing matches") << "нет такого" << "" << "" << none << none << "0";
    }
    void filters()
    {
        QFETCH(QString, customer);
        QFETCH(QString, kind);
        QFETCH(QString, number);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, condition);
        // The window is opened through the menu handler, as a user would open it.
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();
        QVERIFY(w);
        Type(w->customerEdit, customer);
        Type(w->kindEdit, kind);
        Type(w->numberEdit, number);
        // A bound is set only for a valid date, ticking its check box before the date. "none"
        // therefore leaves that end open.
        if (from.isValid()) {
            w->fromCheck->setChecked(true);
            w->fromEdit->setDate(from);
        }
        if (to.isValid()) {
            w->toCheck->setChecked(true);
            w->toEdit->setDate(to);
        }
        // No filter as typed may raise a box, and the customer field keeps exactly the text typed.
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(w->customerEdit->text(), customer);
        // Expected codes in the window's order: newest test date first, and the larger code first
        // among equal dates.
        const QStringList expected = FileColumn(
            dbPath_, QStringLiteral("SELECT \"Код\" FROM \"Журнал\" WHERE %1 ORDER BY \"Дата испытания\" DESC, \"Код\" DESC")
                         .arg(condition));
        QCOMPARE(w->countLabel->text(), QStringLiteral("Записей: %1").arg(expected.size()));
        // Every page is fetched first, so the rowCount below covers all matching rows, even in the
        // unfiltered case of more than a page.
        ShownRows(w->Model());
        QStringList shown;
        for (int r = 0; r < w->Model()->rowCount(); ++r)
            shown << QString::number(w->Model()->At(r).code);
        QCOMPARE(shown, expected);
    }

    // Ctrl+End goes to the oldest row at once, Ctrl+Home back to the newest; the rows in
    // between are never read.
    void ctrlEndReachesTheOldestRow()
    {
        // Five thousand more tests, newer than the demo's.
        ExecSql(dbPath_, QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO \"Журнал\" (\"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", \"Записано\") "
            "SELECT date('2030-01-01', '+' || (i / 10) || ' days'), 'ООО «Альфа»', 'Боты', 'Б-' || i, '2030-01-01' FROM n"));
        // The inserted dates run from 2030-01-01, i / 10 days later, all newer than the demo's.
        // Day 0 holds nine rows (i = 1 to 9), each later day ten, and i = 5000 lands on day 500.
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();
        // The window is shown and the view focused so that the key clicks reach the view and move
        // its current index.
        w->show();
        w->view->setFocus();
        w->view->setCurrentIndex(w->Model()->index(0, 0));
        // The oldest row by date, then by code. It is the last row in the window's newest-first
        // order.
        const QStringList oldest = FileColumn(dbPath_, QStringLiteral(
            "SELECT \"Код\" FROM \"Журнал\" ORDER BY \"Дата испытания\", \"Код\" LIMIT 1"));
        QTest::keyClick(w->view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(w->view->currentIndex().row(), w->Model()->rowCount() - 1);
        QCOMPARE(QString::number(w->Model()->At(w->view->currentIndex().row()).code), oldest.value(0));
        // Held counts the rows the model keeps. After jumping over more than five thousand rows,
        // keeping at most four pages shows that the rows in between were not read.
        QVERIFY2(w->Model()->Held() <= 4 * journal::RowWindow<journal::Entry>::PageSize,
                 qPrintable(QString::number(w->Model()->Held())));
        QTest::keyClick(w->view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(w->view->currentIndex().row(), 0);
    }

    // A row is voided with a reason: it stays, struck through; the item's previous test
    // becomes its latest in the due list. Cancelling or giving no reason changes nothing.
    void voidRow()
    {
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();
        // The total is kept to show that voiding removes no row from the count.
        const qint64 total = w->Model()->Total();
        w->view->setCurrentIndex(w->Model()->index(0, 0));
        // The newest row is the one voided. Its customer, kind and number find its item in the due
        // list later.
        const journal::Entry voided = w->Model()->At(0);

        // reason_ is nullopt, as a cancelled prompt, so nothing changes and no box appears.
        w->voidButton->click();  // cancelled
        // A reason of spaces only counts as none. One box appears, and the file still holds only
        // the demo's two voided rows.
        reason_ = QStringLiteral("   ");
        w->voidButton->click();
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Укажите причину аннулирования.")});
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\" WHERE \"Причина аннулирования\" IS NOT NULL")),
                 QStringList{QStringLiteral("2")});

        reason_ = QStringLiteral("Ошибка в дате");
        w->voidButton->click();
        // The box from the blank reason is still the only one, so a valid reason adds no box.
        QCOMPARE(BoxTexts().size(), 1);
        // Only the voided row is struck through. Column 17 shows the reason, read back at once
        // without reopening the window.
        QVERIFY(w->Model()->index(0, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(!w->Model()->index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        QCOMPARE(w->Model()->index(0, 17).data().toString(), QStringLiteral("Ошибка в дате"));
        // Applying the filter again reads the file anew. Voided rows still count, so the total is
        // unchanged.
        w->ApplyFilter();
        QCOMPARE(w->Model()->Total(), total);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Причина аннулирования\" FROM \"Журнал\" WHERE \"Код\" = %1").arg(voided.code)),
                 QStringList{QStringLiteral("Ошибка в дате")});

        // The item's latest test date among rows not voided, read from the file. The due list must
        // show this date now that the voided row no longer counts.
        const QString previous = FileColumn(dbPath_, QStringLiteral(
            "SELECT max(\"Дата испытания\") FROM \"Журнал\" WHERE \"Заказчик\" = '%1' AND \"Средство\" = '%2' AND \"№\" = '%3' "
            "AND \"Причина аннулирования\" IS NULL").arg(voided.customer, voided.kind, voided.number)).value(0);
        QVERIFY(!previous.isEmpty());
        UserDoes([] { Form1->N12Click(nullptr); });
        journal::DueWindow* due = journal::CurrentDueWindow();
        // Counts the rows for that item. There must be exactly one, because the due list keeps one
        // row per customer, kind and number.
        int found = 0;
        for (const QStringList& row : ShownRows(due->Model()))
            if (row[0] == voided.customer && row[1] == voided.kind && row[2] == voided.number) {
                ++found;
                // Column 3 holds the last test date in its short form.
                QCOMPARE(row[3], journal::ShortDate(QDate::fromString(previous, Qt::ISODate)));
            }
        QCOMPARE(found, 1);
    }

    // The due list on fixed dates: earliest next test first, rejected items last; overdue
    // red, due within 30 days (both ends) amber; the customer filter.
    void dueListOnFixedDates()
    {
        // The journal is emptied so that only the entries below count.
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"Журнал\";"));
        {
            // One Database object writes every entry. Its scope ends before the window opens.
            journal::Database db(dbPath_);
            const QString a = QStringLiteral("ООО «Альфа»"), b = QStringLiteral("АО «Бета»");
            const QString k1 = kGloves, k2 = kGaloshes;
            for (const journal::Entry& e : {
                     Test(a, k1, "1", {2023, 1, 10}, {2023, 7, 9}),
                     Test(a, k1, "1", {2023, 7, 1}, {2023, 12, 28}),
                     Test(a, k2, "2", {2024, 1, 15}, {2024, 6, 20}),
                     Test(b, k1, "3", {2024, 5, 1}, {2024, 10, 28}),
                     Test(b, k2, "4", {2024, 2, 1}, {}, true),
                     Test(b, k1, "5", {2024, 1, 3}, {2024, 7, 1}),
                     Test(b, k1, "6", {2024, 1, 4}, {2024, 7, 2}),
                     Test(a, k2, "7", {2023, 12, 4}, {2024, 6, 1}),
                     // An older test written after the newer one does not become the latest.
                     Test(a, k1, "1", {2022, 7, 1}, {2022, 12, 28}),
                 })
                db.Append(e);
        }
        // With today fixed at 2024-06-01, item 1's latest test (2023-07-01) has its next test on
        // 2023-12-28, so it is overdue. Item 7 is due today, item 2 in 19 days and item 5 in 30
        // days, all soon with both ends included. Item 6 is due in 31 days and item 3 in October,
        // both in time. Item 4 is rejected and comes last.
        journal::SetClockHook([] { return QDate(2024, 6, 1); });
        UserDoes([] { Form1->N12Click(nullptr); });
        journal::DueWindow* w = journal::CurrentDueWindow();
        struct Row {
            QString number;
            DueState state;
        };
        // Ordered by next test date, earliest first, with the rejected item after all dated ones.
        const QList<Row> order = {{"1", DueState::Overdue}, {"7", DueState::Soon},   {"2", DueState::Soon},
                                  {"5", DueState::Soon},    {"6", DueState::InTime}, {"3", DueState::InTime},
                                  {"4", DueState::Rejected}};
        const QList<QStringList> shown = ShownRows(w->Model());
        QCOMPARE(shown.size(), order.size());
        for (int r = 0; r < order.size(); ++r) {
            QCOMPARE(shown[r][2], order[r].number);
            QCOMPARE(shown[r][5], journal::StateText(order[r].state));
            // Each row's background is the colour of its state, checked on column 0.
            QCOMPARE(w->Model()->index(r, 0).data(Qt::BackgroundRole).value<QColor>(), journal::StateColor(order[r].state));
        }
        // The overdue colour is red-dominant, whatever exact shade StateColor gives.
        QCOMPARE(journal::StateColor(DueState::Overdue).red() > journal::StateColor(DueState::Overdue).green(), true);
        // Item 1's last test is 2023-07-01, not the 2022-07-01 test appended after it. The latest
        // test goes by date, not by order written.
        QCOMPARE(shown[0][3], journal::ShortDate(QDate(2023, 7, 1)));
        // The rejected item has no next test and shows an empty cell.
        QCOMPARE(shown[6][4], QString());
        // Seven items from nine entries: item 1's three tests make one row.
        QCOMPARE(w->countLabel->text(), QStringLiteral("Изделий: 7"));

        // "бета" matches АО «Бета» in any case. Its four items keep their order: 5 (July 1), 6
        // (July 2), 3 (October), then rejected 4.
        Type(w->customerEdit, QStringLiteral("бета"));
        QStringList numbers;
        for (const QStringList& row : ShownRows(w->Model()))
            numbers << row[2];
        QCOMPARE(numbers, QStringList({"5", "6", "3", "4"}));
        QCOMPARE(w->countLabel->text(), QStringLiteral("Изделий: 4"));
    }

    // Rows another program wrote with dates in its own forms: both windows show them as
    // dates, in date order; a date no form reads is shown as unreadable and its row flagged,
    // and a passed item without a next test is never called rejected.
    void otherProgramsDatesShown()
    {
        // Dates written as another program might write them: dd.MM.yyyy, a leading space, free
        // text, slashes, an impossible 31 February, and a time part. The "Записано" column is
        // plain ISO in every row.
        ExecSql(dbPath_, QStringLiteral(
            "DELETE FROM \"Журнал\";"
            "INSERT INTO \"Журнал\" (\"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", \"Брак\", "
            "\"Дата следующего испытания\", \"Записано\") VALUES "
            "('15.03.2026', 'ООО «Альфа»', 'Боты', '1', 0, '15.09.2026', '2026-03-15'),"
            "(' 2029-03-09', 'ООО «Альфа»', 'Боты', '2', 0, '', '2029-03-09'),"
            "('когда-то', 'ООО «Альфа»', 'Боты', '3', 0, '2026-1-20', '2026-01-01'),"
            "('2026/03/08', 'ООО «Альфа»', 'Боты', '4', 0, '31.02.2027', '2026-03-08'),"
            "('2026-03-01T09:00:00', 'ООО «Альфа»', 'Боты', '5', 1, NULL, '2026-03-01');"));
        UserDoes([] { Form1->N11Click(nullptr); });
        // The window's model, read directly through index() instead of At().
        journal::JournalModel* journal = journal::CurrentJournalWindow()->Model();
        struct Shown {
            QString number, tested, next;
            bool flagged;
        };
        const QString unread = QStringLiteral("не распознана: %1");
        // Newest test first: 2029, then 15, 8 and 1 March 2026, with the unreadable test date
        // last. Row 2 is flagged as a passed item without a next test, row 4 for its unreadable
        // next date, row 3 for its unreadable test date. Rejected row 5 without a next date is not
        // flagged.
        const QList<Shown> rows = {
            {"2", journal::ShortDate({2029, 3, 9}), "", true},
            {"1", journal::ShortDate({2026, 3, 15}), journal::ShortDate({2026, 9, 15}), false},
            {"4", journal::ShortDate({2026, 3, 8}), unread.arg("31.02.2027"), true},
            {"5", journal::ShortDate({2026, 3, 1}), "", false},
            {"3", unread.arg("когда-то"), journal::ShortDate({2026, 1, 20}), true},
        };
        QCOMPARE(journal->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            QCOMPARE(journal->index(r, 3).data().toString(), rows[r].number);
            QCOMPARE(journal->index(r, 0).data().toString(), rows[r].tested);
            QCOMPARE(journal->index(r, 15).data().toString(), rows[r].next);
            // A flagged row shows both a background on column 0 and a tooltip on column 5. An
            // unflagged row shows neither.
            QCOMPARE(journal->index(r, 0).data(Qt::BackgroundRole).isValid(), rows[r].flagged);
            QCOMPARE(!journal->index(r, 5).data(Qt::ToolTipRole).toString().isEmpty(), rows[r].flagged);
        }

        // On 2026-06-01, item 3's next test (2026-01-20) is overdue and item 1's (2026-09-15) is
        // in time. Item 2 has no date, item 4 an unreadable one, and item 5 is rejected, in that
        // order at the end.
        journal::SetClockHook([] { return QDate(2026, 6, 1); });
        UserDoes([] { Form1->N12Click(nullptr); });
        journal::DueWindow* due = journal::CurrentDueWindow();
        const QList<std::pair<QString, DueState>> items = {{"3", DueState::Overdue},
                                                           {"1", DueState::InTime},
                                                           {"2", DueState::NoDate},
                                                           {"4", DueState::Unreadable},
                                                           {"5", DueState::Rejected}};
        const QList<QStringList> shown = ShownRows(due->Model());
        QCOMPARE(shown.size(), items.size());
        for (int r = 0; r < items.size(); ++r) {
            QCOMPARE(shown[r][2], items[r].first);
            QCOMPARE(shown[r][5], journal::StateText(items[r].second));
            QCOMPARE(due->Model()->index(r, 0).data(Qt::BackgroundRole).value<QColor>(),
                     journal::StateColor(items[r].second));
        }
        // An unreadable date is shown with its raw text, both as a last test (column 3) and as a
        // next test (column 4).
        QCOMPARE(shown[0][3], unread.arg("когда-то"));
        QCOMPARE(shown[3][4], unread.arg("31.02.2027"));
        // No next date and rejected are kept apart in text, just as unreadable and rejected are
        // kept apart in colour.
        QVERIFY(journal::StateText(DueState::NoDate) != journal::StateText(DueState::Rejected));
        QVERIFY(journal::StateColor(DueState::Unreadable) != journal::StateColor(DueState::Rejected));
    }

    // The due list left open across midnight: an item due today turns overdue the next day,
    // one due in 31 days comes within the month, without anything read again.
    void dueListFollowsTheClock()
    {
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"Журнал\";"));
        // Two items of one customer: one due on the first day, one 31 days later.
        journal::Database(dbPath_).Append(Test(QStringLiteral("ООО «Альфа»"), kGloves, "1", {2024, 1, 1}, {2024, 6, 1}));
        journal::Database(dbPath_).Append(Test(QStringLiteral("ООО «Альфа»"), kGloves, "2", {2024, 1, 1}, {2024, 7, 2}));
        QDate today(2024, 6, 1);
        // today is captured by reference, so changing the variable changes what the clock hook
        // returns next.
        journal::SetClockHook([&today] { return today; });
        UserDoes([] { Form1->N12Click(nullptr); });
        journal::DueWindow* w = journal::CurrentDueWindow();
        const auto states = [w] {
            return QStringList{w->Model()->index(0, 5).data().toString(), w->Model()->index(1, 5).data().toString()};
        };
        // On 2024-06-01, item 1 is due today (soon) and item 2 is due in 31 days (in time).
        QCOMPARE(states(), QStringList({journal::StateText(DueState::Soon), journal::StateText(DueState::InTime)}));
        // The clock timer is shortened so the window looks at the clock again within
        // QTRY_COMPARE's wait.
        w->clockTimer->setInterval(10);
        today = QDate(2024, 6, 2);
        // On 2024-06-02, item 1 is one day overdue and item 2 is due in 30 days, now within the
        // month. No row was added to the file.
        QTRY_COMPARE(states(), QStringList({journal::StateText(DueState::Overdue), journal::StateText(DueState::Soon)}));
        QCOMPARE(w->Model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), journal::StateColor(DueState::Overdue));
    }

    // Both windows open on the file while another program writes: a new customer's test,
    // then a row voided, show without anything asked; the customer is offered and found.
    void windowsFollowTheFile()
    {
        UserDoes([] { Form1->N11Click(nullptr); });
        UserDoes([] { Form1->N12Click(nullptr); });
        journal::JournalWindow* journal = journal::CurrentJournalWindow();
        journal::DueWindow* due = journal::CurrentDueWindow();
        // The counts from before the other writer's change.
        const qint64 rows = journal->Model()->Total();
        const qint64 items = due->Model()->Total();
        const QString customer = QStringLiteral("ООО «Новый заказчик»");
        // A separate Database object on the same file stands for another program writing to it.
        journal::Database other(dbPath_);
        // A new customer's test, due in five days. Its row code is kept for voiding it later.
        const qint64 code = other.Append(Test(customer, kGloves, "555", QDate::currentDate(), QDate::currentDate().addDays(5)));
        // QTRY waits until both windows notice the change on their own, with no refresh asked for.
        QTRY_COMPARE(journal->countLabel->text(), QStringLiteral("Записей: %1").arg(rows + 1));
        QTRY_COMPARE(due->countLabel->text(), QStringLiteral("Изделий: %1").arg(items + 1));
        // Both completers offer the new customer name, so it can be found by typing.
        QVERIFY(static_cast<QStringListModel*>(journal->customerEdit->completer()->model())->stringList().contains(customer));
        QVERIFY(static_cast<QStringListModel*>(due->customerEdit->completer()->model())->stringList().contains(customer));
        // "новый" and "НОВЫЙ" both find the single row of the new customer.
        Type(journal->customerEdit, QStringLiteral("новый"));
        QCOMPARE(journal->countLabel->text(), QStringLiteral("Записей: 1"));
        QCOMPARE(journal->Model()->rowCount(), 1);
        Type(due->customerEdit, QStringLiteral("НОВЫЙ"));
        QCOMPARE(due->countLabel->text(), QStringLiteral("Изделий: 1"));

        // Voiding the item's only test leaves it no valid test, so the filtered due list drops to
        // zero. The journal keeps the row, struck through.
        other.MarkVoid(code, QStringLiteral("ошибка"));
        QTRY_COMPARE(due->countLabel->text(), QStringLiteral("Изделий: 0"));
        QTRY_VERIFY(journal->Model()->index(0, 0).data(Qt::FontRole).value<QFont>().strikeOut());
    }

    // Rows another program wrote in bulk make the due list anew from every row: that is done
    // on a thread of its own while both windows open at once and say the list is being
    // brought up to date; then they show what taking the rows in here would have shown, and
    // follow the next change.
    void bulkChangesTakenInAside()
    {
        // The journal and its change list are emptied, then 24000 rows are written. Since 40
        // divides 3000, the number x % 3000 fixes the customer x % 40, which gives 3000 items.
        // Every 97th row is rejected with no next date.
        ExecSql(dbPath_, QStringLiteral(
            "DELETE FROM \"Журнал\"; DELETE FROM \"Изменения журнала\";"
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 24000) "
            "INSERT INTO \"Журнал\" (\"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", \"Брак\", "
            "\"Дата следующего испытания\", \"Записано\") SELECT date('2020-01-01', '+' || (x % 1500) || ' days'), "
            "'ООО «Заказчик ' || (x % 40) || '»', 'Перчатки', (x % 3000), x % 97 = 0, "
            "CASE WHEN x % 97 = 0 THEN NULL ELSE date('2020-07-01', '+' || (x % 1500) || ' days') END, '2020-01-01' FROM n;"));
        // What the due list holds once the rows are taken in on the same connection.
        const QString copy = dir_->filePath(QStringLiteral("копия.mdb"));
        // The copy is taken before any window opens on the original. The due list built from the
        // copy on a plain connection is the reference.
        QVERIFY(QFile::copy(dbPath_, copy));
        // Today is fixed so both lists compute their states on the same date.
        journal::SetClockHook([] { return QDate(2022, 1, 1); });
        const auto texts = [](const journal::DueItem& item) {
            return QStringList{item.customer, item.kind, item.number, item.lastTestText, item.nextTestText};
        };
        QList<QStringList> expected;
        // AllDue with an empty filter returns every item of the copy.
        for (const journal::DueItem& item : journal::Database(copy).AllDue({}))
            expected << texts(item);
        QCOMPARE(expected.size(), 3000);

        // The due list is opened first, then the journal. Both must open at once, while the
        // rebuild is still running, and both count labels must carry the updating note.
        UserDoes([] { Form1->N12Click(nullptr); });
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::DueWindow* due = journal::CurrentDueWindow();
        journal::JournalWindow* journal = journal::CurrentJournalWindow();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        const QString updating = QStringLiteral(" (список обновляется по изменениям журнала…)");
        QVERIFY2(due->countLabel->text().endsWith(updating), qPrintable(due->countLabel->text()));
        QVERIFY2(journal->countLabel->text().endsWith(updating), qPrintable(journal->countLabel->text()));

        // Up to two minutes are allowed for the rebuild of 3000 items from 24000 rows.
        QTRY_COMPARE_WITH_TIMEOUT(due->countLabel->text(), QStringLiteral("Изделий: 3000"), 120000);
        QTRY_COMPARE(journal->countLabel->text(), QStringLiteral("Записей: 24000"));
        QList<QStringList> shown;
        // Compared item by item through At, on the texts the window shows.
        for (int r = 0; r < due->Model()->rowCount(); ++r)
            shown << texts(due->Model()->At(r));
        QCOMPARE(shown, expected);
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));

        // A new item with next test 2019-07-01, before every generated next date (2020-07-01 or
        // later). The list must take it in and put it first.
        journal::Database(dbPath_).Append(Test(QStringLiteral("ООО «Новый»"), kGloves, "1", {2019, 1, 1}, {2019, 7, 1}));
        QTRY_COMPARE(due->countLabel->text(), QStringLiteral("Изделий: 3001"));
        QCOMPARE(due->Model()->At(0).customer, QStringLiteral("ООО «Новый»"));
    }

    // Export of what is shown, read back: CSV always, the spreadsheet through LibreOffice;
    // the list printed holds what is shown.
    void exportAndPrint_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("journal as CSV") << "journal" << "csv";
        QTest::newRow("journal as spreadsheet") << "journal" << "ods";
        QTest::newRow("due list as CSV") << "due" << "csv";
    }
    void exportAndPrint()
    {
        QFETCH(QString, window);
        QFETCH(QString, suffix);
        // The model and button of whichever window the data row names.
        QAbstractItemModel* model = nullptr;
        QPushButton* exportButton = nullptr;
        if (window == QLatin1String("journal")) {
            UserDoes([] { Form1->N11Click(nullptr); });
            auto* w = journal::CurrentJournalWindow();
            // Each filter leaves more than two rows, so the header, the data and the order are all
            // checked.
            Type(w->customerEdit, QStringLiteral("больница"));
            model = w->Model();
            exportButton = w->exportButton;
        } else {
            UserDoes([] { Form1->N12Click(nullptr); });
            auto* w = journal::CurrentDueWindow();
            Type(w->customerEdit, QStringLiteral("кузнецов"));
            model = w->Model();
            exportButton = w->exportButton;
        }
        QList<QStringList> shown = ShownRows(model);
        QVERIFY(shown.size() > 2);
        // Dates go to CSV as ISO texts, which spreadsheets read as dates; a spreadsheet shows
        // its date cells as the window does.
        if (suffix == QLatin1String("csv"))
            for (QStringList& row : shown)
                for (QString& cell : row) {
                    // A cell that reads as a short date becomes its ISO text, as the CSV is
                    // expected to hold it. Other cells, including empty ones, stay unchanged.
                    const QDate d = rtl::Formats().locale.toDate(cell, rtl::Formats().shortDateFormat);
                    if (d.isValid() && !cell.isEmpty())
                        cell = d.toString(Qt::ISODate);
                }

        // The save hook returns this path, and its suffix picks the format.
        savePath_ = dir_->filePath(QStringLiteral("список.") + suffix);
        exportButton->click();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        // The spreadsheet filter is offered even when CSV is chosen.
        QVERIFY(filters_.contains(QStringLiteral("Таблица OpenDocument (*.ods)")));
        const QString csv = suffix == QLatin1String("ods") ? OdsAsCsv(savePath_, dir_->path()) : ReadFile(savePath_);
        QList<QStringList> read = ParseCsv(csv);
        // One heading row and then one row per shown row. On failure the start of the file is
        // printed.
        QVERIFY2(read.size() == shown.size() + 1, qPrintable(csv.left(2000)));
        // Every column but the protocol numbers the journal window adds to find its rows by.
        const int exported = model->columnCount() - (window == QLatin1String("journal") ? 1 : 0);
        QCOMPARE(read[0].size(), exported);
        for (int c = 0; c < exported; ++c)
            QCOMPARE(read[0].value(c), model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        for (int r = 0; r < shown.size(); ++r)
            for (int c = 0; c < exported; ++c)
                QCOMPARE(read[r + 1].value(c), shown[r][c]);

        // The table as printing sees it, with the window's own title.
        journal::Table table = window == QLatin1String("journal") ? journal::CurrentJournalWindow()->Model()->AsTable("Журнал испытаний")
                                                                  : journal::CurrentDueWindow()->Model()->AsTable("Сроки испытаний");
        // Printing goes to a PDF file whose text is then searched.
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir_->filePath(QStringLiteral("печать.pdf")));
        journal::PrintTable(table, &printer);
        const QString printed = PdfText(printer.outputFileName()).simplified();
        QVERIFY2(printed.contains(table.title), qPrintable(printed.left(500)));
        // The printout holds the title and the first row's customer: column 1 in the journal,
        // column 0 in the due list.
        QVERIFY2(printed.contains(shown[0][window == QLatin1String("journal") ? 1 : 0]), qPrintable(printed.left(500)));
    }

    // Texts a spreadsheet would read as numbers or formulas leave as the window shows them:
    // text cells in the spreadsheet, protected in CSV; dates stay dates.
    void exportKeepsTexts()
    {
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"Журнал\";"));
        // Each text starts as a spreadsheet would read a number or a formula: "=", "-", "+", "@",
        // leading zeros, an exponent and a decimal comma. The requirements keep leading spaces, a
        // newline and a tab.
        journal::Entry e = Test(QStringLiteral("=1+1"), QStringLiteral("-Боты"), QStringLiteral("007"), {2026, 3, 15},
                                {2026, 9, 15});
        e.quantity = QStringLiteral("1e3");
        e.insulatingValue = QStringLiteral("1,5");
        e.tester = QStringLiteral("@Сидоренко");
        e.specialRequirements = QStringLiteral("  два пробела,\nстрока\tи табуляция ");
        e.leakageCurrent = QStringLiteral("+5");
        journal::Database(dbPath_).Append(e);
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();

        savePath_ = dir_->filePath(QStringLiteral("журнал.ods"));
        w->exportButton->click();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        const QList<QList<SheetCell>> sheet = SheetRows(savePath_);
        // One heading row and one data row.
        QCOMPARE(sheet.size(), 2);
        const auto text = [](const QString& t) { return SheetCell{QStringLiteral("string"), {}, t}; };
        QCOMPARE(sheet[0].value(0), text(QStringLiteral("Дата испытания")));
        // Date cells stay dates: their date value is ISO and their text is the short date the
        // window shows.
        QCOMPARE(sheet[1].value(0), (SheetCell{QStringLiteral("date"), QStringLiteral("2026-03-15"),
                                               journal::ShortDate({2026, 3, 15})}));
        QCOMPARE(sheet[1].value(15), (SheetCell{QStringLiteral("date"), QStringLiteral("2026-09-15"),
                                                journal::ShortDate({2026, 9, 15})}));
        // Every filled text column matches the window's text exactly and is typed as a string.
        for (const int c : {1, 2, 3, 4, 5, 10, 11, 13})
            QCOMPARE(sheet[1].value(c), text(w->Model()->index(0, c).data().toString()));
        QCOMPARE(sheet[1].value(3), text(QStringLiteral("007")));
        QCOMPARE(sheet[1].value(11), text(e.specialRequirements));
        // No cell of the row is a number or a formula.
        for (const SheetCell& cell : sheet[1])
            QVERIFY2(cell.type == QLatin1String("string") || cell.type == QLatin1String("date") || cell.type.isEmpty(),
                     qPrintable(cell.type));
        // Calc reads it back as the window shows it.
        if (!Calc().isEmpty()) {
            const QList<QStringList> read = ParseCsv(OdsAsCsv(savePath_, dir_->path()));
            // Calc itself reads the formula-like and number-like texts back unchanged.
            QCOMPARE(read.value(1).value(1), QStringLiteral("=1+1"));
            QCOMPARE(read.value(1).value(4), QStringLiteral("1e3"));
        }

        savePath_ = dir_->filePath(QStringLiteral("журнал.csv"));
        w->exportButton->click();
        const QList<QStringList> csv = ParseCsv(ReadFile(savePath_));
        QCOMPARE(csv.size(), 2);
        // In CSV, a text starting with "=", "-", "+" or "@" gets a leading apostrophe, while
        // "007", "1e3" and "1,5" stay as they are. Dates are ISO, and the multi-line requirements
        // come back whole through quoting. The row has 18 fields.
        const QStringList expected = {"2026-03-15", "'=1+1", "'-Боты", "007", "1e3", "1,5", "", "", "", "", "'+5",
                                      e.specialRequirements, "Годно", "'@Сидоренко", "", "2026-09-15", "", ""};
        QCOMPARE(csv[1], expected);
    }

    // An export cancelled in its progress leaves no file, and a file of that name stays as
    // it was; the rows are read as they are written, never all first.
    void exportCancelled()
    {
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();
        savePath_ = dir_->filePath(QStringLiteral("журнал.ods"));
        // A file of that name already exists with known content.
        QFile before(savePath_);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("прежний файл");
        before.close();
        QList<qint64> told;
        // The hook records each report and answers false, which cancels the export at its first
        // report.
        journal::SetProgressHook([&told](qint64 done, qint64 total) {
            told << done << total;
            return false;
        });
        w->exportButton->click();
        journal::SetProgressHook(nullptr);
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        // A single report arrives after at most 1000 rows: (1000, total) when there are more, or
        // (total, total) otherwise. The rows are read as they are written.
        QCOMPARE(told, QList<qint64>({1000 < w->Model()->Total() ? 1000 : w->Model()->Total(), w->Model()->Total()}));
        // The existing file keeps its content.
        QCOMPARE(ReadFile(savePath_), QStringLiteral("прежний файл"));
        // No other file with ".ods" in its name is left beside it.
        QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.ods*")}, QDir::Files), QStringList{"журнал.ods"});
    }

    // The journal on paper, from the preview: landscape, every column's heading, the texts
    // whole words, the dates as the window shows them, a voided row with its reason.
    void printout()
    {
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();
        Type(w->kindEdit, QStringLiteral("перчатки"));
        const QString pdf = dir_->filePath(QStringLiteral("журнал.pdf"));
        // The preview hook paints straight into a high-resolution PDF instead of showing a
        // preview.
        journal::SetPreviewHook([&pdf](const std::function<void(QPrinter*)>& paint) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            paint(&printer);
        });
        // The demo's voided rows are among the first written.
        w->fromCheck->setChecked(false);
        // Every row shown with the kind filter, all pages fetched.
        QList<QStringList> shown = ShownRows(w->Model());
        w->printButton->click();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        const QString printed = PdfText(pdf).simplified();

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished(60000);
        // pdfinfo reports "Page size: W x H pts". A width greater than the height means landscape.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(QString::fromUtf8(info.readAll()));
        QVERIFY(size.hasMatch());
        QVERIFY2(size.captured(1).toDouble() > size.captured(2).toDouble(), qPrintable(size.captured(0)));

        // Every column but the last. Headings are split into words because a wrapped heading is
        // printed over several lines.
        for (int c = 0; c < w->Model()->columnCount() - 1; ++c)
            for (const QString& word : w->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().split(u' '))
                QVERIFY2(printed.contains(word), qPrintable(word));
        // The output must run to at least a second sheet, so page breaks are exercised.
        QVERIFY2(printed.contains(QStringLiteral("Лист 2")), "more than a page");
        // Words wrapped whole: the customer's, the kind's, the requirements'.
        for (const int c : {1, 2, 11, 13})
            for (const QString& word : shown[0][c].split(u' ', Qt::SkipEmptyParts))
                QVERIFY2(printed.contains(word), qPrintable(word));
        // The first and the last row both print their test date.
        QVERIFY2(printed.contains(shown[0][0]) && printed.contains(shown.last()[0]), qPrintable(shown[0][0]));
        // Dates are printed as the window shows them, never in ISO form.
        QVERIFY2(!printed.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d"))), "an ISO date printed");
        int voided = 0;
        for (const QStringList& row : shown)
            if (!row[17].isEmpty())
                ++voided;
        QVERIFY(voided > 0);
        // The phrase appears once for each voided row shown, with the demo's voiding reason.
        QCOMPARE(printed.count(QStringLiteral("Аннулирована: Ошибка в номере изделия, испытание записано повторно")), voided);
    }

    // One page of the journal's table overwritten: the window shows every row that can be
    // read, counts only those, says how many cannot be read and offers no voiding. Found
    // while reading, the damage itself is said too; found at start, it was said then.
    void damagedJournalPage_data()
    {
        QTest::addColumn<bool>("foundAtStart");
        QTest::newRow("found while reading") << false;
        QTest::newRow("found at start") << true;
    }
    void damagedJournalPage()
    {
        QFETCH(bool, foundAtStart);
        const QStringList codes = FileColumn(dbPath_, QStringLiteral("SELECT \"Код\" FROM \"Журнал\""));
        // dbstat lists the B-tree pages. Each leaf page of the table is given with its page number
        // and the number of rows it holds.
        const QStringList leaves = FileColumn(dbPath_, QStringLiteral("SELECT pageno || ' ' || ncell FROM dbstat WHERE "
                                                                      "name = 'Журнал' AND pagetype = 'leaf' ORDER BY pageno"));
        QVERIFY(leaves.size() > 2);
        // The middle leaf page, so readable pages remain on both sides. lost is the number of rows
        // it held.
        const int page = leaves[leaves.size() / 2].section(u' ', 0, 0).toInt();
        const int lost = leaves[leaves.size() / 2].section(u' ', 1, 1).toInt();
        QVERIFY(lost > 0);
        const int pageSize = FileColumn(dbPath_, QStringLiteral("PRAGMA page_size")).value(0).toInt();
        // For damage found at start, the forms are closed before the file is overwritten, so
        // opening meets the damage.
        if (foundAtStart)
            CloseForms();
        {
            QFile file(dbPath_);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Page numbers start at 1, so page p starts at (p - 1) * pageSize. The whole page is
            // filled with 0xFF bytes.
            file.seek(qint64(page - 1) * pageSize);
            file.write(QByteArray(pageSize, '\xff'));
        }
        QString damage;
        if (foundAtStart) {
            ui::Application->CreateForm(Form1);
            ui::Application->CreateForm(DataModule2);
            ui::Application->CreateForm(Form8);
            // The connection's damage text, shown once at start. The boxes are cleared so only the
            // later box counts.
            damage = DataModule2->ADOConnection1->DamageMessage();
            QCOMPARE(BoxTexts(), QStringList{damage});
            boxes_.clear();
        }
        UserDoes([] { Form1->N11Click(nullptr); });
        journal::JournalWindow* w = journal::CurrentJournalWindow();
        QVERIFY2(w, qPrintable(BoxTexts().join(u'\n')));
        // Every row looked at, as scrolling down the whole journal would.
        for (qint64 row = 0; row < w->Model()->Total(); ++row)
            w->Model()->At(int(row));
        // Exactly one box, waited for because it may come after the reading.
        QTRY_COMPARE(boxes_.size(), 1);
        const QString partly = db::PartlyReadMessage(QStringLiteral("Журнал"), lost);
        if (foundAtStart) {
            QCOMPARE(boxes_[0].text, partly);
        } else {
            // Found while reading, the box names the file, says it is damaged and ends with the
            // partly-read text.
            QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("Файл базы данных «ovast 2 ver.mdb»")), qPrintable(boxes_[0].text));
            QVERIFY2(boxes_[0].text.contains(QStringLiteral("повреждён")), qPrintable(boxes_[0].text));
            QVERIFY2(boxes_[0].text.endsWith(QStringLiteral("\n\n") + partly), qPrintable(boxes_[0].text));
        }
        QCOMPARE(boxes_[0].icon, ui::MessageIcon::Warning);
        // The total and the shown codes leave out exactly the lost rows, and every shown code
        // exists in the file.
        QCOMPARE(w->Model()->Total(), qint64(codes.size() - lost));
        QSet<QString> shown;
        for (int row = 0; row < w->Model()->Total(); ++row)
            shown.insert(QString::number(w->Model()->At(row).code));
        QCOMPARE(shown.size(), codes.size() - lost);
        QVERIFY(shown.subtract(QSet<QString>(codes.cbegin(), codes.cend())).isEmpty());
        QVERIFY(w->countLabel->text().startsWith(QStringLiteral("Записей: %1").arg(codes.size() - lost)));
        // Voiding is disabled over a partly read table.
        QVERIFY(!w->voidButton->isEnabled());
        QCOMPARE(boxes_.size(), 1);
    }

    // A database opened read-only: the journal is read, every write fails saying why, and
    // the report no row names is not left in the archive.
    void readOnlyDatabase()
    {
        // The writer lambda puts a minimal PDF header into the archive file. On a read-only
        // database the row cannot be written, so the report must go too.
        const QStringList failures = journal::ArchiveReport(
            dbPath_, true, Test(QStringLiteral("ООО «Альфа»"), kGloves, "901", QDate(2024, 3, 1), QDate(2024, 9, 1)),
            [](const QString& path) {
                QFile pdf(path);
                QVERIFY(pdf.open(QIODevice::WriteOnly));
                pdf.write("%PDF-1.4\n");
            });
        // A report and its row are kept both or neither, and the user is told which PDF went.
        const QString name = QStringLiteral("2024-03-01 %1 № 901.pdf").arg(kGloves);
        // Two failures: the row not written, then the report removed from the archive.
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures[0], QStringLiteral("Испытание не записано в журнал: База данных открыта только для "
                                             "чтения: журнал испытаний не изменён"));
        QVERIFY2(failures[1].startsWith(QStringLiteral("Протокол «%1» удалён из архива").arg(name)), qPrintable(failures[1]));
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("Протоколы/") + name)));
        // Reading still works when opened read-only. The demo has more than 300 rows.
        journal::Database db(dbPath_, true);
        QVERIFY(db.Count({}) > 300);
        QString message;
        try {
            // Voiding a real row's code must throw with the read-only reason.
            db.MarkVoid(db.Page({}, std::nullopt, 1, 1).value(0).code, QStringLiteral("причина"));
        } catch (const rtl::EDatabaseError& error) {
            message = error.Message();
        }
        QCOMPARE(message, QStringLiteral("База данных открыта только для чтения: журнал испытаний не изменён"));
    }

    // Over a database open only for reading, voiding is not offered at all; what the lab's
    // programs wrote and the program could not take in yet is said to be missing.
    void voidingNotOfferedWhenReadOnly()
    {
        {
            // Made directly over the read-only file. Changes not yet taken in are left out, so the
            // count is 0 with a note.
            journal::DueWindow due(dbPath_, true);
            QVERIFY2(due.countLabel->text().startsWith(QStringLiteral("Изделий: 0 (не учтены изменения")),
                     qPrintable(due.countLabel->text()));
        }
        // The void button is enabled only when the database is writable.
        for (const bool readOnly : {false, true}) {
            journal::JournalWindow w(dbPath_, readOnly);
            QCOMPARE(w.voidButton->isEnabled(), !readOnly);
        }
    }

    // A row's archived report opens with the desktop's program; a row without one says so.
    void openArchivedReport()
    {
        // Dated tomorrow, so it is the newest row and shown first. Its report name is relative to
        // the Протоколы folder.
        journal::Entry e = Test(QStringLiteral("ООО «Альфа»"), kGloves, "900", QDate::currentDate().addDays(1), {});
        e.reportFile = QStringLiteral("протокол.pdf");
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("Протоколы")));
        QFile pdf(dir_->filePath(QStringLiteral("Протоколы/протокол.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.close();
        journal::Database(dbPath_).Append(e);

        UserDoes([] { Form1->N11Click(nullptr); });
        auto* w = journal::CurrentJournalWindow();
        w->view->setCurrentIndex(w->Model()->index(0, 0));
        w->openButton->click();
        // The absolute path inside the test folder is what gets opened.
        QCOMPARE(opened_, QStringList{QFileInfo(pdf).absoluteFilePath()});
        // Row 1 is a demo row, which has no report.
        w->view->setCurrentIndex(w->Model()->index(1, 0));
        w->openButton->click();
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("У этой записи нет сохранённого протокола.")});
    }

    // A report name edited in the database to lead out of the archive folder opens nothing,
    // also when the file it names exists; a plain name still opens.
    void reportOutsideTheArchiveRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << "../outside.pdf";
        QTest::newRow("absolute path") << "/tmp/outside.pdf";
        QTest::newRow("back slash") << "..\\outside.pdf";
        QTest::newRow("the folder's parent") << "..";
        QTest::newRow("link out of the folder") << "link.pdf";
    }
    void reportOutsideTheArchiveRefused()
    {
        QFETCH(QString, name);
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("Протоколы")));
        QFile outside(dir_->filePath(QStringLiteral("outside.pdf")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        // A link inside the archive folder pointing to a file outside it.
        QVERIFY(QFile::link(outside.fileName(), dir_->filePath(QStringLiteral("Протоколы/link.pdf"))));
        const qint64 code = journal::Database(dbPath_).Append(
            Test(QStringLiteral("ООО «Альфа»"), kGloves, "900", QDate::currentDate().addDays(1), {}));
        // The name is written into the file directly, as another program might. None of these
        // names holds a quote.
        ExecSql(dbPath_, QStringLiteral("UPDATE \"Журнал\" SET \"Файл протокола\" = '%1' WHERE \"Код\" = %2")
                             .arg(name)
                             .arg(code));
        UserDoes([] { Form1->N11Click(nullptr); });
        auto* w = journal::CurrentJournalWindow();
        w->view->setCurrentIndex(w->Model()->index(0, 0));
        QCOMPARE(w->Model()->At(0).reportFile, name);
        w->openButton->click();
        // Nothing is opened; one box names the refused file.
        QCOMPARE(opened_, QStringList());
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Имя файла протокола «%1» в журнале не является именем файла в "
                                                        "папке архива: такой протокол не открывается.")
                                             .arg(name)});
    }

private:
    // nullopt makes the void prompt act as cancelled; a value is the reason typed.
    std::optional<QString> reason_;
    // Paths passed to the open hook, in order.
    QStringList opened_;
    // The path the save hook returns.
    QString savePath_;
    // The filters the save dialog was last offered.
    QStringList filters_;
};

int main(int argc, char** argv)
{
    // Runs the test class inside the application object the helper makes.
    return RunWithApplication<JournalTest>(argc, argv);
}

#include "tst_journal.moc"
