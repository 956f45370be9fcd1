// The customer's paperwork from the journal windows of the demo database, with a headless
// LibreOffice of the test's own: a batch protocol of a customer's day read back from its PDF,
// rows of different customers refused, the day's labels decoded back, and the letters of a
// month against what falls due computed from the journal's rows.
#include "AppTestSupport.h"
#include "automation/Com.h"
#include "history/History.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalModel.h"
#include "journal/JournalWindow.h"
#include "journal/DueWindow.h"
#include "journal/TableExport.h"
#include "office/Office.h"
#include "paperwork/DueLetters.h"
#include "paperwork/LabSettings.h"
#include "paperwork/Paperwork.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

namespace {

// Runs the action through the application's Dispatch, which, as the application test shows, turns
// an escaping exception into an error message box instead of passing it on.
void UserDoes(const std::function<void()>& action)
{
    ui::Application->Dispatch(action);
}

// Runs pdftotext with -layout and "-" as output, so the text comes on standard output with table
// columns kept on one line, which the row matching below relies on. It waits up to 60 seconds; if
// the tool is missing or too slow, the result is whatever was read, possibly empty, so the later
// checks fail rather than crash.
QString PdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A customer's day: items tested together, one of them rejected, one written in error.
const QDate kDay(2026, 3, 2);
// The customer whose day is tested; kOther has one item on the same day, used to mix customers in
// a selection.
const QString kCustomer = QStringLiteral("ООО «Бета»");
const QString kOther = QStringLiteral("АО «Гамма»");
constexpr int kItems = 14;

// Builds item i deterministically, so the checks can call it again for the expected values. For
// example, i = 5 gives number П-2005, quantity 1 + 5 % 3 = 3, gloves because 5 is odd, and it is
// the only rejected item; i = 3 gives П-2003, the one init marks void.
journal::Entry Item(int i, const QString& customer)
{
    journal::Entry e;
    e.customer = customer;
    e.kind = i % 2 ? kGloves : kGaloshes;
    e.number = QStringLiteral("П-%1").arg(2000 + i);
    e.quantity = QString::number(1 + i % 3);
    e.testDate = kDay;
    e.insulatingValue = QStringLiteral("6 кВ");
    e.insulatingTime = QStringLiteral("1 мин");
    e.rejected = i == 5;
    // A rejected item has no next test date; the protocol shows БРАК in its place.
    e.nextTestDate = e.rejected ? QDate() : kDay.addMonths(6);
    e.conclusion = e.rejected ? QStringLiteral("Не годно, изъять") : QStringLiteral("Годно к эксплуатации");
    e.tester = i % 3 ? QStringLiteral("Петров П. П.") : QStringLiteral("Иванов И. И.");
    return e;
}

}  // namespace

// Each test gets a fresh demo database from DemoDatabaseFixture, made in init and destroyed in
// cleanup, while one headless office started in initTestCase serves every test. The fixture also
// supplies dbPath_, dir_, boxes_ and answer_ used below.
class PaperworkTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

    QTemporaryDir officeDir_;

    // Shows the journal window for the test database and returns it as the current one.
    journal::JournalWindow* Journal()
    {
        journal::ShowJournalWindow(dbPath_);
        return journal::CurrentJournalWindow();
    }

    // The journal showing one test day, of one customer when given.
    journal::JournalWindow* ShowDay(const QString& customer)
    {
        journal::JournalWindow* w = Journal();
        w->customerEdit->setText(customer);
        w->fromEdit->setDate(kDay);
        w->toEdit->setDate(kDay);
        // Both date bounds are switched on so the window shows only kDay; an empty customer leaves
        // every customer of that day, 15 rows in init's data.
        w->fromCheck->setChecked(true);
        w->toCheck->setChecked(true);
        return w;
    }

    // Runs the query on the database file and returns one string per row it yields.
    QStringList Column(const QString& sql) const { return FileColumn(dbPath_, sql); }

private slots:
    // COM is initialised before the office is registered, and cleanupTestCase undoes the two in
    // reverse order.
    void initTestCase()
    {
        RegisterClasses();
        QVERIFY(officeDir_.isValid());
        automation::CoInitialize();
        office::Options options;
        options.profileDir = officeDir_.filePath(QStringLiteral("profile"));
        // The process id keeps two runs of this test at the same time from sharing one office
        // pipe.
        options.pipeName = QStringLiteral("ovast_paperwork_%1").arg(QCoreApplication::applicationPid());
        options.display = office::Display::Headless;
        options.startTimeoutMs = 120000;
        options.serverModule = QStringLiteral(OVOFFICE_MODULE);
        office::RegisterWordApplication(options);
        paperwork::OfferPaperwork();
    }
    void cleanupTestCase()
    {
        // The office started for the test is ended while COM is still initialised.
        office::TerminateStartedOffice();
        automation::CoUninitialize();
    }

    // Every test starts from 14 items of kCustomer on kDay plus one of kOther, so kCustomer has 13
    // valid items, one of them rejected.
    void init()
    {
        MakeDatabase();
        journal::Database db(dbPath_);
        for (int i = 1; i <= kItems; ++i)
            db.Append(Item(i, kCustomer));
        // Finds П-2003 by customer, number and day to get its code; value(0) yields a default
        // entry if nothing matches.
        db.MarkVoid(db.All({kCustomer, {}, QStringLiteral("П-2003"), kDay, kDay}).value(0).code,
                    QStringLiteral("Записано по ошибке"));
        // Item 20 is galoshes, quantity 3 and not rejected; its number П-2020 belongs to kOther.
        db.Append(Item(20, kOther));
    }
    void cleanup()
    {
        // The windows are deleted so that the next test opens new ones on its new database.
        if (journal::JournalWindow* w = journal::CurrentJournalWindow())
            delete w;
        if (journal::DueWindow* w = journal::CurrentDueWindow())
            delete w;
        // Resetting the hooks keeps lambdas that capture a finished test's local lists from being
        // called later.
        journal::SetOpenHook(nullptr);
        paperwork::SetLabelChoiceHook(nullptr);
        paperwork::SetLetterChoiceHook(nullptr);
        DestroyAll();
    }

    // The customer's day as the journal shows it: one protocol listing every valid item in a
    // row of its own, with its values, the totals and the number; the number kept in every
    // row it lists and in the history; the PDF archived.
    void batchProtocolOfACustomersDay()
    {
        const QString year = QString::number(kDay.year());
        // The next number is the year's last one plus one. If the counter for 2026 holds 7, the
        // protocol must be "8/2026"; with no row, value(0) is empty, toInt gives 0 and the number
        // is "1/2026".
        const int before = Column(QStringLiteral("SELECT \"Последний\" FROM \"Номера протоколов\" WHERE \"Год\" = %1")
                                      .arg(year))
                               .value(0)
                               .toInt();
        const QString number = QStringLiteral("%1/%2").arg(before + 1).arg(year);
        journal::JournalWindow* w = ShowDay(kCustomer);
        // The total of 14 counts the void row, which the protocol leaves out.
        QCOMPARE(w->Model()->Total(), kItems);
        // Answers yes to the confirmation the batch button asks for.
        answer_ = ui::mbYes;
        w->findChild<QPushButton*>(QStringLiteral("batchButton"))->click();

        // Asked first, saying what goes in; the office of the test shows no windows.
        QCOMPARE(boxes_.size(), 2);
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("Составить протокол партии заказчика «%1»: изделий — %2")
                                               .arg(kCustomer)
                                               .arg(kItems - 1)),
                 qPrintable(boxes_[0].text));
        QVERIFY2(boxes_[0].text.contains(QStringLiteral("Аннулированные записи (1) в протокол не входят")),
                 qPrintable(boxes_[0].text));
        // The archive table must hold exactly one file for the new number.
        const QStringList files =
            Column(QStringLiteral("SELECT \"Файл\" FROM \"Протоколы партий\" WHERE \"Номер\" = '%1'").arg(number));
        QCOMPARE(files.size(), 1);
        QVERIFY2(boxes_[1].text.contains(
                     QStringLiteral("Протокол партии № %1 сохранён в архив как «%2»").arg(number, files[0])),
                 qPrintable(boxes_[1].text));

        const QString text = PdfText(dir_->filePath(QStringLiteral("Протоколы/") + files[0]));
        // simplified() collapses the layout's runs of spaces and line breaks, so phrases match
        // however the page wrapped them.
        const QString flat = text.simplified();
        QVERIFY2(flat.contains(QStringLiteral("ПРОТОКОЛ № %1").arg(number)), qPrintable(text));
        QVERIFY2(flat.contains(QStringLiteral("Заказчик: %1").arg(kCustomer)), qPrintable(text));
        // Only the page footer's start is matched, since the total number of sheets depends on the
        // layout.
        QVERIFY2(flat.contains(QStringLiteral("Протокол № %1 — лист 1 из ").arg(number)), qPrintable(text));
        // Each valid item in a row of its own, in the order tested; none written in error.
        qsizetype at = 0;
        for (int i = 1; i <= kItems; ++i) {
            const journal::Entry item = Item(i, kCustomer);
            // Matches the whole line that holds the number as a word; MultilineOption makes ^ and
            // $ work per line, and Unicode properties let \b see the Cyrillic letter as a word
            // character.
            const QRegularExpression line(QStringLiteral("^.*\\b%1\\b.*$").arg(QRegularExpression::escape(item.number)),
                                          QRegularExpression::MultilineOption
                                              | QRegularExpression::UseUnicodePropertiesOption);
            const QRegularExpressionMatch found = line.match(text);
            // Item 3 is the void one and must not appear at all.
            if (i == 3) {
                QVERIFY2(!found.hasMatch(), qPrintable(text));
                continue;
            }
            QVERIFY2(found.hasMatch(), qPrintable(item.number + u'\n' + text));
            // Start offsets that never go back prove the rows come in the order of i, the order
            // tested.
            QVERIFY2(found.capturedStart() >= at, qPrintable(item.number + u'\n' + text));
            at = found.capturedStart();
            const QString row = found.captured().simplified();
            // Quantity, voltage and time stand in adjacent columns; item 4, for example, reads "2
            // 6 кВ 1 мин".
            QVERIFY2(row.contains(item.quantity + QStringLiteral(" 6 кВ 1 мин")), qPrintable(row));
            QVERIFY2(row.contains(item.rejected ? QStringLiteral("БРАК") : journal::ShortDate(item.nextTestDate)),
                     qPrintable(row));
        }
        // 13 tested items, of which 12 are good and item 5 is rejected.
        QVERIFY2(flat.contains(QStringLiteral("Испытано изделий: %1").arg(kItems - 1)), qPrintable(text));
        QVERIFY2(flat.contains(QStringLiteral("годных: %1, забраковано: 1").arg(kItems - 2)), qPrintable(text));
        // Both testers are listed, in either order.
        QVERIFY2(flat.contains(QStringLiteral("Иванов И. И., Петров П. П.")) || flat.contains(QStringLiteral("Петров П. П., Иванов И. И.")),
                 qPrintable(text));

        // The number in every row listed, in none other; each change in the history.
        QCOMPARE(Column(QStringLiteral("SELECT \"№\" FROM \"Журнал\" WHERE \"Протокол партии\" = '%1' ORDER BY \"№\"")
                            .arg(number)),
                 (QStringList{"П-2001", "П-2002", "П-2004", "П-2005", "П-2006", "П-2007", "П-2008", "П-2009", "П-2010",
                              "П-2011", "П-2012", "П-2013", "П-2014"}));
        // One history row for each listed entry that records the new protocol number.
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"История изменений\" WHERE \"Поле\" = 'Протокол партии' "
                                       "AND \"Стало\" = '%1'")
                            .arg(number)),
                 QStringList{QString::number(kItems - 1)});
        // The archiving of the report file is also in the history, with the same file name.
        QCOMPARE(Column(QStringLiteral("SELECT \"Стало\" FROM \"История изменений\" WHERE \"Таблица\" = 'Протоколы партий' "
                                       "AND \"Действие\" = '%1' AND \"Поле\" = '%2'")
                            .arg(history::kArchived, history::kReportFileField)),
                 files);
        // The window shows it, and finds the rows by it.
        QCOMPARE(w->Model()->At(0).batchProtocol, number);
        // The day bounds stay on; filtering by protocol alone finds the 13 rows.
        w->customerEdit->clear();
        w->protocolEdit->setText(number);
        QCOMPARE(w->Model()->Total(), kItems - 1);
    }

    // The day's labels, a sheet used in part: one per valid item with the lab's name, shown
    // as a PDF; each QR code holds the protocol number and the journal code of its row.
    void labelsOfTheDay()
    {
        {
            journal::Database db(dbPath_);
            // Only the lab name is set. The block ends db's lifetime before the window is opened.
            paperwork::WriteLabSettings(db, {QStringLiteral("ЭТЛ «Вольт»"), QString(), QString(), QString()});
        }
        QStringList opened;
        // Collects the paths the program would open, instead of opening them.
        journal::SetOpenHook([&opened](const QString& path) { opened << path; });
        // Gives a layout only when asked for 13 labels; any other count cancels, so a wrong count
        // makes no file and leaves opened empty.
        paperwork::SetLabelChoiceHook([](QWidget*, const QString&, bool, qsizetype count) {
            return count == kItems - 1 ? std::optional<paperwork::LabelChoice>({paperwork::StandardLabelLayouts()[0], 2})
                                       : std::nullopt;
        });
        journal::JournalWindow* w = ShowDay(kCustomer);
        w->findChild<QPushButton*>(QStringLiteral("labelsButton"))->click();
        // Making the labels must show no message box.
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(opened.size(), 1);
        QVERIFY2(opened[0].startsWith(dir_->filePath(QStringLiteral("Этикетки/Этикетки "))), qPrintable(opened[0]));
        const QString text = PdfText(opened[0]).simplified();
        // The lab name is printed once on each of the 13 labels.
        QCOMPARE(text.count(QStringLiteral("ЭТЛ «Вольт»")), kItems - 1);
        QCOMPARE(text.count(QStringLiteral("БРАК")), 1);
        QStringList expected;
        for (const journal::Entry& e : journal::Database(dbPath_).All({kCustomer, {}, {}, kDay, kDay})) {
            // A number is on a label exactly when its entry is not void.
            QCOMPARE(text.contains(e.number), e.voidReason.isEmpty());
            if (e.voidReason.isEmpty())
                expected << QStringLiteral("OVAST P=%1 J=%2").arg(e.protocol).arg(e.code);
        }
        expected.sort();
        QTemporaryDir pages;
        // Renders the sheet at 300 dpi in gray as PNG files named p-1.png and so on, and only the
        // first page is decoded, so all 13 codes must be on it.
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                                       QStringLiteral("-png"), opened[0], pages.filePath(QStringLiteral("p"))});
        QProcess zbar;
        // -q and --raw make zbarimg print just the payloads, one per line.
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), pages.filePath(QStringLiteral("p-1.png"))});
        zbar.waitForFinished(60000);
        QStringList decoded = QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Both lists are sorted because the decoder's order follows the position on the page.
        decoded.sort();
        QCOMPARE(decoded, expected);
    }

    // The letters of next month, one per customer with items due by its end (overdue ones
    // too), each listing exactly those items: against the same computed from the journal's
    // rows directly. A customer with nothing due gets none.
    void lettersOfAMonth()
    {
        {
            journal::Database db(dbPath_);
            // Name, address, telephone and signature of the lab, all checked in each letter.
            paperwork::WriteLabSettings(db, {QStringLiteral("ЭТЛ «Вольт»"), QStringLiteral("г. Тверь, ул. Мира, 5"),
                                             QStringLiteral("+7 4822 00-00-00"), QStringLiteral("Начальник ЭТЛ А. А. Сидоров")});
            // A customer whose items are all in time, and one whose only item was rejected.
            journal::Entry inTime = Item(1, QStringLiteral("ООО «Дельта»"));
            // Tested today and due in a year, so nothing of this customer falls due next month.
            inTime.testDate = QDate::currentDate();
            inTime.nextTestDate = inTime.testDate.addYears(1);
            db.Append(inTime);
            journal::Entry rejected = Item(5, QStringLiteral("ООО «Эпсилон»"));
            // Item 5 is rejected and has no next date, so even tested two years ago it is never
            // due.
            rejected.testDate = QDate::currentDate().addYears(-2);
            db.Append(rejected);
        }
        const QDate month = QDate::currentDate().addMonths(1);
        // End of next month: if today is 15 January, month is 15 February, its first day plus one
        // month minus one day is 28 February in a year that is not a leap year. The ISO text
        // compares in order with the stored dates.
        const QString end = QDate(month.year(), month.month(), 1).addMonths(1).addDays(-1).toString(Qt::ISODate);
        // For each customer, kind and number it takes the latest non-void row, by test date and
        // then code, and counts it due when it is not rejected, has a next date and that date is
        // on or before the end. With no lower bound, overdue items are counted too.
        const QStringList due = Column(QStringLiteral(
            "WITH latest AS (SELECT \"Заказчик\" AS c, \"№\" AS n, \"Брак\" AS b, \"Дата следующего испытания\" AS d, "
            "row_number() OVER (PARTITION BY \"Заказчик\", \"Средство\", \"№\" ORDER BY \"Дата испытания\" DESC, "
            "\"Код\" DESC) AS r FROM \"Журнал\" WHERE \"Причина аннулирования\" IS NULL) "
            "SELECT c || '|' || n FROM latest WHERE r = 1 AND b = 0 AND d IS NOT NULL AND d <= '%1' ORDER BY 1").arg(end));
        QMap<QString, QStringList> expected;
        // The part before the first bar is the customer, the rest the item number.
        for (const QString& row : due)
            expected[row.section(u'|', 0, 0)] << row.section(u'|', 1);
        const QStringList customers = Column(QStringLiteral("SELECT DISTINCT \"Заказчик\" FROM \"Журнал\""));
        // More than two customers due means several letters are compared.
        QVERIFY(expected.size() > 2);
        QVERIFY(customers.contains(QStringLiteral("ООО «Дельта»")) && customers.contains(QStringLiteral("ООО «Эпсилон»")));
        // The two added customers exist but are not due, so their missing letters show the rule.
        QVERIFY(!expected.contains(QStringLiteral("ООО «Дельта»")) && !expected.contains(QStringLiteral("ООО «Эпсилон»")));

        const QString folder = dir_->filePath(QStringLiteral("письма"));
        QStringList opened;
        journal::SetOpenHook([&opened](const QString& path) { opened << path; });
        // Always answers with next month and the letters folder.
        paperwork::SetLetterChoiceHook([&](QWidget*, const QString&, bool) {
            return std::optional<paperwork::LetterChoice>({month, folder});
        });
        journal::ShowDueWindow(dbPath_);
        journal::CurrentDueWindow()->findChild<QPushButton*>(QStringLiteral("lettersButton"))->click();
        // The folder is opened once, after all letters are written.
        QCOMPARE(opened, QStringList{folder});
        QCOMPARE(boxes_.size(), 1);
        // The final message carries the number of letters in parentheses.
        QVERIFY2(boxes_[0].text.contains(QStringLiteral("(%1)").arg(expected.size())), qPrintable(boxes_[0].text));

        QStringList files = QDir(folder).entryList(QDir::Files);
        files.sort();
        QStringList names;
        // The folder must hold exactly one file per due customer and no other, so a customer with
        // nothing due gets none.
        for (const QString& customer : expected.keys())
            names << paperwork::LetterFileBaseName(customer, month) + QStringLiteral(".pdf");
        names.sort();
        QCOMPARE(files, names);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString text =
                PdfText(QDir(folder).filePath(paperwork::LetterFileBaseName(it.key(), month) + QStringLiteral(".pdf")))
                    .simplified();
            QVERIFY2(text.contains(QStringLiteral("Руководителю %1").arg(it.key())), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("г. Тверь, ул. Мира, 5, тел. +7 4822 00-00-00")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Начальник ЭТЛ А. А. Сидоров")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("(изделий: %1)").arg(it.value().size())), qPrintable(text));
            for (const QString& number : it.value())
                QVERIFY2(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QRegularExpression::escape(number)))
                             .match(text)
                             .hasMatch(),
                         qPrintable(number + u'\n' + text));
        }
    }

    // Rows of different customers make no protocol, and say why; nothing is numbered.
    void differentCustomersRefused()
    {
        // Keeps every year's counter to prove later that none moved.
        const QStringList counters = Column(QStringLiteral("SELECT \"Последний\" FROM \"Номера протоколов\" ORDER BY 1"));
        // With no customer the day shows both customers, 15 rows.
        journal::JournalWindow* w = ShowDay(QString());
        QCOMPARE(w->Model()->Total(), kItems + 1);
        // Selecting all takes kOther's row into the selection too.
        w->view->selectAll();
        answer_ = ui::mbYes;
        w->findChild<QPushButton*>(QStringLiteral("batchButton"))->click();
        QCOMPARE(boxes_.size(), 1);
        // Both customers must be named; the first form checks the full start with kOther first,
        // the second only the pair in the other order.
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("В протокол партии входят записи одного заказчика, а выбраны "
                                                          "записи разных заказчиков: «%1», «%2»")
                                               .arg(kOther, kCustomer))
                     || boxes_[0].text.contains(QStringLiteral("«%1», «%2»").arg(kCustomer, kOther)),
                 qPrintable(boxes_[0].text));
        // No row was given a batch protocol number.
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"Журнал\" WHERE \"Протокол партии\" IS NOT NULL")),
                 QStringList{"0"});
        // The counters are unchanged, so refusing used up no number.
        QCOMPARE(Column(QStringLiteral("SELECT \"Последний\" FROM \"Номера протоколов\" ORDER BY 1")), counters);
    }
};

int main(int argc, char** argv)
{
    return RunWithApplication<PaperworkTest>(argc, argv);
}

#include "tst_paperwork.moc"
