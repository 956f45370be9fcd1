// The test report and the help document from the main window: the exact calls made to the
// word processor (a recording object registered as "word.application"), and the real report
// filled by a headless LibreOffice.
#include "AppTestSupport.h"
#include "PgTestServer.h"
#include "journal/DueWindow.h"
#include "journal/JournalWindow.h"
#include "RecordingWord.h"
#include "automation/OleAuto.h"
#include "db/ServerCopy.h"
#include "office/Office.h"
#include "office/OfficeConnection.h"
#include "office/Uno.h"
#include "ui/Waiting.h"

#include <QLineEdit>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTemporaryDir>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace automation;

namespace {

// An action as the user starts it: errors end in the application's error report.
void UserDoes(const std::function<void()>& action)
{
    ui::Application->Dispatch(action);
}

QString Str(const QString& s) { return QStringLiteral("VT_BSTR \"%1\"").arg(s); }
const QString kFalse = QStringLiteral("VT_BOOL 0");
const QString kTrue = QStringLiteral("VT_BOOL -1");
const QString kOmitted = QStringLiteral("VT_VARIANT|VT_BYREF -> VT_ERROR 80020004");

// The calls for one tag: every setting on a freshly fetched selection and find object.
QStringList TagCalls(const QString& tag, const QString& value)
{
    const QString fetch1 = QStringLiteral("app.Selection get"), fetch2 = QStringLiteral("app.Selection.Find get");
    const QString find = QStringLiteral("app.Selection.Find.");
    return {fetch1, fetch2, find + "Format put; " + kFalse,
            fetch1, fetch2, find + "Text put; " + Str(tag),
            fetch1, fetch2, find + "Replacement get", find + "Replacement.Text put; " + Str(value),
            fetch1, fetch2, find + "Forward put; " + kTrue,
            fetch1, fetch2, find + "MatchWholeWord put; " + kFalse,
            fetch1, fetch2, find + "MatchSoundsLike put; " + kFalse,
            fetch1, fetch2, find + "Execute call; replace=VT_I4 2"};
}

QStringList OpenCalls(const QString& name)
{
    const QString path = QCoreApplication::applicationDirPath() + u'/' + name;
    return {QStringLiteral("app.documents get"),
            QStringLiteral("app.documents.open call; VT_BSTR|VT_BYREF \"%1\"; %2; %2; %2").arg(path, kOmitted)};
}

using DocumentList = std::vector<css::uno::Reference<css::lang::XComponent>>;

DocumentList OpenComponents()
{
    using namespace css;
    DocumentList docs;
    const auto e = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements())
        docs.emplace_back(e->nextElement(), uno::UNO_QUERY);
    return docs;
}

// The texts (tables included) of the text documents opened since `before`.
QStringList NewTexts(const DocumentList& before)
{
    using namespace css;
    QStringList texts;
    for (const auto& component : OpenComponents()) {
        const uno::Reference<text::XTextDocument> doc(component, uno::UNO_QUERY);
        if (doc.is() && std::find(before.begin(), before.end(), component) == before.end())
            texts << office::ToQString(doc->getText()->getString());
    }
    return texts;
}

// The real application object, watched: the moment it is first told to show itself, the
// texts of the documents it opened are written down. A window-less office then says it is
// not visible and is told to quit, which closes them.
class WatchedWord : public IDispatch {
public:
    WatchedWord(DispatchPtr real, QStringList& shownTexts)
        : real_(std::move(real)), before_(OpenComponents()), shownTexts_(shownTexts) {}

    HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) override
    {
        const HRESULT status = real_->GetIDsOfNames(names, ids);
        if (status == S_OK && names.value(0).compare(QStringLiteral("visible"), Qt::CaseInsensitive) == 0)
            visibleId_ = ids.at(0);
        return status;
    }

    HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params, Variant* result,
                   ExcepInfo* excepInfo) override
    {
        if (member == visibleId_ && (flags & DISPATCH_PROPERTYPUT) && !shown_) {
            shown_ = true;
            shownTexts_ = NewTexts(before_);
        }
        return real_->Invoke(member, flags, params, result, excepInfo);
    }

private:
    DispatchPtr real_;
    DocumentList before_;
    QStringList& shownTexts_;
    DISPID visibleId_ = DISPID_UNKNOWN;
    bool shown_ = false;
};

// What the user is told when the office reached has no windows, as the test office has not.
const QString kWindowLess = QStringLiteral(
    "Текстовый процессор не может показать документ на экране: нет графического сеанса или "
    "установлен LibreOffice Writer без окон (libreoffice-writer-nogui). Установите обычный: "
    "apt install libreoffice-writer.");

// The archived report's path for a test date, kind and number, as the journal names it.
QString ArchivedPath(const QString& dbDir, const QString& name)
{
    return dbDir + QStringLiteral("/Протоколы/") + name;
}

// The archive export as the report asks for it.
QStringList ExportCalls(const QString& pdfPath)
{
    return {QStringLiteral("app.ActiveDocument get"),
            QStringLiteral("app.ActiveDocument.ExportAsFixedFormat call; %1; VT_I4 17").arg(Str(pdfPath))};
}

// The text of a PDF file, as poppler reads it.
QString PdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

const QString kJournalRow = QStringLiteral(
    "SELECT \"Дата испытания\" || '|' || \"Заказчик\" || '|' || \"Средство\" || '|' || \"№\" || '|' || "
    "\"Количество\" || '|' || ifnull(\"Изолирующая часть\", '') || '|' || ifnull(\"Время изолирующей части\", '') || '|' || "
    "\"Заключение\" || '|' || \"Испытание провел\" || '|' || \"Брак\" || '|' || "
    "ifnull(\"Дата следующего испытания\", '') || '|' || ifnull(\"Файл протокола\", '') "
    "FROM \"Журнал\" ORDER BY \"Код\"");


// What the user is told when a report kept in the journal and the archive cannot be shown.
QString KeptNote(const QString& pdfName)
{
    return QStringLiteral("Испытание уже записано в журнал, а его протокол сохранён в архив как «%1»: откройте его "
                          "из окна «Журнал испытаний» вместо того, чтобы записывать испытание снова.")
        .arg(pdfName);
}

void ClickRow(dbui::TDBGrid* grid, int row)
{
    QTableView* view = grid->View();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// The processes of the office listening on `pipeName`: its launcher and the office itself.
QList<pid_t> OfficeProcesses(const QString& pipeName)
{
    QList<pid_t> pids;
    const QByteArray wanted = pipeName.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (number && pid != int(getpid()) && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(wanted))
            pids << pid_t(pid);
    }
    return pids;
}

// The real application object, with a fault made real: the first time the program asks it
// for `member`, the office gets `signal` (stopped, or killed) before it is asked.
class SignallingWord : public IDispatch {
public:
    SignallingWord(DispatchPtr real, QString member, int signal, QString pipeName)
        : real_(std::move(real)), member_(std::move(member)), signal_(signal), pipeName_(std::move(pipeName)) {}

    HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) override
    {
        const HRESULT status = real_->GetIDsOfNames(names, ids);
        if (status == S_OK && names.value(0).compare(member_, Qt::CaseInsensitive) == 0)
            memberId_ = ids.at(0);
        return status;
    }

    HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params, Variant* result,
                   ExcepInfo* excepInfo) override
    {
        if (member == memberId_ && !signalled_.exchange(true))
            for (const pid_t pid : OfficeProcesses(pipeName_))
                kill(pid, signal_);
        return real_->Invoke(member, flags, params, result, excepInfo);
    }

private:
    DispatchPtr real_;
    QString member_;
    int signal_;
    QString pipeName_;
    DISPID memberId_ = DISPID_UNKNOWN;
    std::atomic_bool signalled_ = false;
};
}  // namespace

class ReportTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RegisterClasses();
        QVERIFY(officeDir_.isValid());
        CoInitialize();
    }

    void cleanupTestCase()
    {
        office::TerminateStartedOffice();
        CoUninitialize();
    }

    void init()
    {
        MakeDatabase();
        // A kind without test parameters: its periodicity text is empty.
        ExecSql(dbPath_,
                QStringLiteral("INSERT INTO \"защитное средство\" (\"Средство\", \"Организация\") VALUES ('Коврики', 'Коврики');"));
        // The journal holds only what these tests write.
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"Журнал\";"));
        QDir::setCurrent(dir_->path());
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form8);
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        // A complete test: its conclusion and who made it chosen.
        UserDoes([] { Form1->DBLookupComboBox10->SelectStep(1); });
        UserDoes([] { Form1->DBLookupComboBox12->SelectStep(1); });
        script_ = std::make_shared<Script>();
        created_ = 0;
        RegisterProgID(QStringLiteral("word.application"), [this](DispatchPtr& object) {
            ++created_;
            object = std::make_shared<RecordingWord>(script_, QStringLiteral("app"));
            return S_OK;
        });
    }

    void cleanup()
    {
        WordApp = Variant();
        DestroyAll();
    }

    // The report: the refresh, then open, sixteen tags in ascending order with the texts of
    // their controls, and the show sequence; the quit check finds the word processor visible.
    void reportCallSequence()
    {
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(1); });
        Form1->CheckBox1->SetChecked(true);
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(created_, 1);

        const QString nextTest = rtl::DateToStr(rtl::DateOf(QDate(2011, 2, 4)) + 180);
        QCOMPARE(Form1->Label9->Caption(), nextTest);
        QCOMPARE(Form1->Edit1->Text(), QStringLiteral("-----------------"));
        const QStringList values = {
            Form1->DBEdit4->Text(), rtl::DateToStr(rtl::DateOf(QDate(2011, 2, 4))), kGloves,
            Form1->DBEdit2->Text(), Form1->DBEdit3->Text(), Form1->DBLookupComboBox1->Text(),
            Form8->DBEdit4->Text(), Form8->DBEdit5->Text(), Form8->DBEdit6->Text(), Form8->DBEdit7->Text(),
            QString(), QString(), Form1->DBEdit5->Text(), Form1->DBLookupComboBox10->Text(),
            QStringLiteral("-----------------"), Form1->DBLookupComboBox12->Text()};
        QVERIFY(!values[0].isEmpty() && !values[5].isEmpty() && !values[6].isEmpty() && !values[13].isEmpty()
                && !values[15].isEmpty());

        QStringList expected = OpenCalls(QStringLiteral("protokol.doc"));
        for (int n = 1; n <= 16; ++n)
            expected += TagCalls(QStringLiteral("#%1#").arg(n), values[n - 1]);
        // The journal row's protocol number, the first of the test's year, before the export.
        expected += TagCalls(QStringLiteral("#17#"), QStringLiteral("1/2011"));
        const QString pdfName = QStringLiteral("2011-02-04 %1 № %2.pdf").arg(kGloves, values[3]);
        // Written hidden beside its archived name, then renamed to it.
        expected += ExportCalls(ArchivedPath(dir_->path(), u'.' + pdfName));
        expected << QStringLiteral("app.visible put; VT_VARIANT|VT_BYREF -> VT_EMPTY")
                 << QStringLiteral("app.visible put; ") + kTrue << QStringLiteral("app.visible get");
        QCOMPARE(script_->log, expected);
        QVERIFY(QFileInfo(ArchivedPath(dir_->path(), pdfName)).size() > 0);
        QVERIFY(!QFileInfo::exists(ArchivedPath(dir_->path(), u'.' + pdfName)));
        QVERIFY(WordApp.IsObject());

        // The journal row holds what the report received; rejected: no next-test date.
        QCOMPARE(FileColumn(dbPath_, kJournalRow),
                 QStringList{QStringLiteral("2011-02-04|%1|%2|%3|%4|%5|%6|%7|%8|1||%9")
                                 .arg(values[5], kGloves, values[3], values[4], values[6], values[7], values[13],
                                      values[15], pdfName)});
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Номер протокола\" FROM \"Журнал\"")),
                 QStringList{QStringLiteral("1/2011")});
    }

    // Archive and journal failures are reported after the report is shown; what can be kept is.
    void archiveFailuresAreReported_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("expectedBox");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("pdfKept");
        // A file where the archive folder should be: the report is not archived, its row is written.
        QTest::newRow("archive folder blocked") << "folder" << "Протокол не сохранён в архив: " << 1 << false;
        // A journal table nobody can write: no row, so no PDF is left in the archive either.
        QTest::newRow("journal unwritable") << "journal" << "Испытание не записано в журнал: " << 0 << false;
    }
    void archiveFailuresAreReported()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, expectedBox);
        QFETCH(int, rows);
        QFETCH(bool, pdfKept);
        if (breakage == QLatin1String("folder")) {
            QFile blocker(dir_->filePath(QStringLiteral("Протоколы")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            ExecSql(dbPath_, QStringLiteral(
                "DROP TABLE \"Журнал\";"
                "CREATE TABLE \"Журнал\" (\"Код\" INTEGER PRIMARY KEY, \"Дата испытания\" TEXT);"
                "CREATE TRIGGER \"нет записи\" BEFORE INSERT ON \"Журнал\" BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END;"));
        }
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].text.startsWith(expectedBox), qPrintable(boxes_[0].text));
        QCOMPARE(boxes_[0].icon, ui::MessageIcon::Warning);
        // The report was shown before the box.
        QCOMPARE(script_->log.last(), QStringLiteral("app.visible get"));
        const QDir archive(dir_->filePath(QStringLiteral("Протоколы")));
        QCOMPARE(archive.exists() && !archive.entryList({QStringLiteral("*.pdf")}).isEmpty(), pdfKept);
        if (archive.exists())
            QCOMPARE(archive.entryList(QDir::Files | QDir::Hidden), QStringList());
        // The report the journal cannot take is removed from the archive, and the box names it.
        if (breakage == QLatin1String("journal"))
            QVERIFY2(boxes_[0].text.contains(QStringLiteral("удалён из архива")), qPrintable(boxes_[0].text));
        if (breakage == QLatin1String("folder"))
            QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT ifnull(\"Файл протокола\", 'нет') FROM \"Журнал\"")),
                     QStringList{QStringLiteral("нет")});
        else
            QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0).toInt(), rows);
    }

    // A damaged database: its rows cannot be written, and the report says so for the damage,
    // with the latest backup, never as a database "only for reading".
    void reportOnADamagedDatabaseSaysTheDamage()
    {
        CloseForms();
        // One of the journal's index pages overwritten: the quick check at opening finds it.
        const int pageSize = FileColumn(dbPath_, QStringLiteral("PRAGMA page_size")).value(0).toInt();
        const int page = FileColumn(dbPath_, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'index' "
                                                            "AND tbl_name = 'Журнал' ORDER BY name LIMIT 1"))
                             .value(0)
                             .toInt();
        QVERIFY(page > 1);
        {
            QFile file(dbPath_);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(qint64(page - 1) * pageSize);
            file.write(QByteArray(pageSize, '\xff'));
        }
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form8);
        QVERIFY(DataModule2->ADOConnection1->ReadOnly());
        const QString damage = DataModule2->ADOConnection1->DamageMessage();
        QVERIFY2(damage.contains(QStringLiteral("повреждён")), qPrintable(damage));
        QCOMPARE(BoxTexts(), QStringList{damage});
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        UserDoes([] { Form1->DBLookupComboBox10->SelectStep(1); });
        UserDoes([] { Form1->DBLookupComboBox12->SelectStep(1); });
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(boxes_.size(), 2);
        QVERIFY2(boxes_[1].text.startsWith(QStringLiteral("Испытание не записано в журнал: ") + damage + u'\n'),
                 qPrintable(boxes_[1].text));
        QVERIFY2(!boxes_[1].text.contains(QStringLiteral("только для чтения")), qPrintable(boxes_[1].text));
    }

    // With the database on a server, the report's row goes to the server's journal and its
    // PDF into the server's table with it; the folder beside ovast.ini gets no archive.
    void reportOnServerIsJournaled()
    {
        PgTestServer server;
        server.CreateDatabase(QStringLiteral("lab"));
        db::CopySqliteToServer(dbPath_, server.ConnInfo(QStringLiteral("lab")));
        CloseForms();
        QVERIFY(QFile::remove(dbPath_));
        server.WriteSettings(dir_->path(), QStringLiteral("lab"));
        StartMainWindow();
        // The journal windows, open meanwhile over connections of their own, show the new
        // test without being asked, keeping their current rows.
        {
            journal::Entry earlier;
            earlier.testDate = QDate(2010, 3, 1);
            earlier.customer = QStringLiteral("Другая лаборатория");
            earlier.kind = kGloves;
            earlier.number = QStringLiteral("77");
            journal::Database(dbPath_).Append(earlier);
        }
        journal::ShowJournalWindow(dbPath_);
        journal::ShowDueWindow(dbPath_);
        journal::JournalWindow* journalWindow = journal::CurrentJournalWindow();
        journal::DueWindow* dueWindow = journal::CurrentDueWindow();
        QVERIFY(journalWindow && dueWindow);
        const qint64 journalRows = journalWindow->Model()->Total();
        const qint64 dueItems = dueWindow->Model()->Total();
        QCOMPARE(journalRows, qint64(1));
        journalWindow->view->setCurrentIndex(journalWindow->Model()->index(0, 1));
        const qint64 currentCode = journalWindow->Model()->At(0).code;

        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox10->SelectStep(1); });
        UserDoes([] { Form1->DBLookupComboBox12->SelectStep(1); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        const QString pdfName = QStringLiteral("2011-02-04 %1 № %2.pdf").arg(kGloves, Form1->DBEdit2->Text());
        QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("Протоколы"))));
        QCOMPARE(server.Query(QStringLiteral("lab"), QStringLiteral("SELECT j.\"Дата испытания\" || '|' || j.\"Средство\" || "
                                                                    "'|' || j.\"Файл протокола\" || '|' || "
                                                                    "encode(substr(p.\"Протокол\", 1, 5), 'escape') "
                                                                    "FROM \"Журнал\" j JOIN \"Протоколы журнала\" p "
                                                                    "USING (\"Код\")")),
                 QStringList{QStringLiteral("2011-02-04|%1|%2|%PDF-").arg(kGloves, pdfName)});

        QTRY_COMPARE(journalWindow->Model()->Total(), journalRows + 1);
        QCOMPARE(journalWindow->countLabel->text(), QStringLiteral("Записей: %1").arg(journalRows + 1));
        QCOMPARE(journalWindow->view->currentIndex().row(), 1);
        QCOMPARE(journalWindow->Model()->At(1).code, currentCode);
        QTRY_COMPARE(dueWindow->Model()->Total(), dueItems + 1);
        bool listed = false;
        for (int row = 0; row < dueWindow->Model()->rowCount(); ++row)
            listed = listed || (dueWindow->Model()->At(row).kind == kGloves
                                && dueWindow->Model()->At(row).lastTest == QDate(2011, 2, 4));
        QVERIFY(listed);
        delete journalWindow;
        delete dueWindow;
        CloseForms();
    }

    // The kinds moved from another window: the main window's kind box, its next-test date and
    // the report all belong to the kind the cursor is on, as the journal row shows.
    void reportAfterMovingTheKindElsewhere_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("grid of Средства защиты") << "grid";
        QTest::newRow("navigator of Средства защиты") << "navigator";
        QTest::newRow("kind box of Параметры испытания") << "parameters";
    }
    void reportAfterMovingTheKindElsewhere()
    {
        QFETCH(QString, how);
        ui::Application->CreateForm(Form3);
        ui::Application->CreateForm(Form5);
        Form1->Show();
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        if (how == QLatin1String("grid")) {
            ShowAndFocus(Form5, Form5->DBGrid2);
            ClickRow(Form5->DBGrid2, 1);
        } else if (how == QLatin1String("navigator")) {
            Form5->Show();
            Form5->DBNavigator2->Button(dbui::TDBNavigator::nbNext)->click();
        } else {
            ShowAndFocus(Form3, Form3->DBLookupComboBox1);
            Type(Form3->DBLookupComboBox1->Widget(), QStringLiteral("гал"));
        }
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGaloshes);
        const QString nextTest = rtl::DateToStr(rtl::DateOf(QDate(2012, 2, 4)));
        QTRY_COMPARE(Form1->Label9->Caption(), nextTest);

        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(FileColumn(dbPath_, kJournalRow),
                 QStringList{QStringLiteral("2011-02-04||%1|4|6|3,5 кВ|1 мин|%2|%3|0|2012-02-04|2011-02-04 %1 № 4.pdf")
                                 .arg(kGaloshes, Form1->DBLookupComboBox10->Text(), Form1->DBLookupComboBox12->Text())});
        QVERIFY(script_->log.contains(QStringLiteral("app.Selection.Find.Replacement.Text put; ") + Str(kGaloshes)));
        QVERIFY(!script_->log.contains(QStringLiteral("app.Selection.Find.Replacement.Text put; ") + Str(kGloves)));
    }

    // The customers moved, or the customer renamed, in "Организация": the customer box shows
    // that customer, and the report prints it.
    void customerBoxFollowsTheOrganisationsWindow()
    {
        ui::Application->CreateForm(Form4);
        Form1->Show();
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(1); });
        ShowAndFocus(Form4, Form4->DBGrid1);
        ClickRow(Form4->DBGrid1, 2);
        const QString customer = QStringLiteral("МУП «Водоканал»");
        QCOMPARE(Form1->DBLookupComboBox1->Text(), customer);

        const QString renamed = QStringLiteral("МУП «Водоканал города»");
        auto* name = static_cast<QLineEdit*>(Form4->DBEdit1->Widget());
        ShowAndFocus(Form4, Form4->DBEdit1);
        name->selectAll();
        Type(name, renamed);
        // Typing not yet saved is no customer of the report.
        QCOMPARE(Form1->DBLookupComboBox1->Text(), customer);
        Form4->DBNavigator1->Button(dbui::TDBNavigator::nbPost)->click();
        QCOMPARE(Form1->DBLookupComboBox1->Text(), renamed);

        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Заказчик\" FROM \"Журнал\"")), QStringList{renamed});
    }

    // The same test again on the same day: the user is asked first; "Нет" makes nothing.
    void repeatedTestAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Да") << int(ui::mbYes);
        QTest::newRow("Нет") << int(ui::mbNo);
    }
    void repeatedTestAsksFirst()
    {
        QFETCH(int, answer);
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(1); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        const QString customer = Form1->DBLookupComboBox1->Text();
        const QString pdfName = QStringLiteral("2011-02-04 %1 № 1.pdf").arg(kGloves);

        answer_ = answer;
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("Это испытание уже записано в журнал: «%1» № 1 от %2, заказчик «%3», "
                                                "протокол «%4».\nЗаписать его в журнал ещё раз?")
                                     .arg(kGloves, rtl::DateToStr(rtl::DateOf(QDate(2011, 2, 4))), customer, pdfName));
        QCOMPARE(boxes_[0].buttons, ui::mbYes | ui::mbNo);
        QCOMPARE(boxes_[0].defaultButton, int(ui::mbNo));
        const int reports = answer == ui::mbYes ? 2 : 1;
        QCOMPARE(created_, reports);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0).toInt(), reports);
        QCOMPARE(QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files).size(), reports);
    }

    // A test without its conclusion or the person who made it: the user is asked first;
    // "Нет" makes neither a report nor a journal row.
    void incompleteTestAsksFirst_data()
    {
        QTest::addColumn<bool>("conclusion");
        QTest::addColumn<bool>("tester");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("missing");
        QTest::newRow("no conclusion, Нет") << false << true << int(ui::mbNo) << "заключение";
        QTest::newRow("no tester, Да") << true << false << int(ui::mbYes) << "кто провёл испытание";
        QTest::newRow("neither, Да") << false << false << int(ui::mbYes) << "заключение, кто провёл испытание";
    }
    void incompleteTestAsksFirst()
    {
        QFETCH(bool, conclusion);
        QFETCH(bool, tester);
        QFETCH(int, answer);
        QFETCH(QString, missing);
        // The window made anew: nothing chosen yet.
        CloseForms();
        StartMainWindow();
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        if (conclusion)
            UserDoes([] { Form1->DBLookupComboBox10->SelectStep(1); });
        if (tester)
            UserDoes([] { Form1->DBLookupComboBox12->SelectStep(1); });
        answer_ = answer;
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text,
                 QStringLiteral("Не указано: %1.\nСформировать протокол и записать испытание в журнал так?").arg(missing));
        QCOMPARE(boxes_[0].buttons, ui::mbYes | ui::mbNo);
        QCOMPARE(boxes_[0].defaultButton, int(ui::mbNo));
        const int kept = answer == ui::mbYes ? 1 : 0;
        QCOMPARE(created_, kept);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0).toInt(), kept);
    }

    // The word processor fails after the report was kept: the message names what was kept.
    void failureAfterKeepingSaysWhatWasKept()
    {
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        script_->failAt = 2 + 22 * 17 + 2;  // the first put of "visible", after the tags, the number and the export
        UserDoes([] { Form1->SpeedButton1->Click(); });
        const QString pdfName = QStringLiteral("2011-02-04 %1 № 1.pdf").arg(kGloves);
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Документ защищён от изменений.\n") + KeptNote(pdfName)});
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\"")), QStringList{pdfName});
        QVERIFY(QFileInfo(ArchivedPath(dir_->path(), pdfName)).size() > 0);
    }

    // Another program changed the test record after this one read it: no report from the
    // old values; the window shows the stored ones and says so.
    void recordChangedByAnotherProgram()
    {
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("1"));
        ExecSql(dbPath_, QStringLiteral("UPDATE \"дата\" SET \"№\" = '1-бис' WHERE \"Код\" = 1;"));
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral(
                                 "Запись испытания или параметры средства защиты изменены другой программой после того, "
                                 "как были прочитаны. Окно показывает сохранённые значения; протокол не сформирован: "
                                 "проверьте их и сформируйте протокол снова.")});
        QCOMPARE(created_, 0);
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("1-бис"));
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0).toInt(), 0);

        boxes_.clear();
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"№\" FROM \"Журнал\"")), QStringList{"1-бис"});
    }

    // A word processor that says it is not visible after being shown is told to quit.
    void quitWhenNotVisible()
    {
        script_->visibleAnswer = false;
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(script_->log.mid(script_->log.size() - 3),
                 QStringList({QStringLiteral("app.visible get"), QStringLiteral("app.Application get"),
                              QStringLiteral("app.Application.Quit call; %1; %1; %1").arg(kOmitted)}));
        // The user learns why nothing appeared.
        QCOMPARE(BoxTexts().size(), 1);
        QVERIFY2(BoxTexts().value(0).contains(QStringLiteral("не может показать документ")), qPrintable(BoxTexts().value(0)));
    }

    // The number that cannot be printed fails the report as a tag does: nothing is archived
    // or written, and the number is not taken; the next report gets it.
    void numberNotPrintedTakesNothing()
    {
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        script_->failAt = 2 + 22 * 16 + 9;  // "#17#": the replacement text
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Документ защищён от изменений.")});
        QVERIFY(script_->log.last().contains(QStringLiteral("Replacement.Text put; VT_BSTR \"1/2011\" FAILED")));
        QVERIFY(QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files).isEmpty());
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\"")), QStringList{"0"});
        script_->failAt = -1;
        boxes_.clear();
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Номер протокола\" FROM \"Журнал\"")),
                 QStringList{QStringLiteral("1/2011")});
    }

    // A failure halfway ends the report with the word processor's description; the new
    // object stays in WordApp and the refreshed texts stay.
    void failureInTheMiddle()
    {
        script_->failAt = 2 + 22 * 4 + 9;  // "#5#": the replacement text
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Документ защищён от изменений.")});
        QVERIFY(script_->log.last().endsWith(QStringLiteral(" FAILED")));
        QVERIFY(script_->log.last().contains(QStringLiteral("Replacement.Text put")));
        QVERIFY(WordApp.IsObject());
        // A report that was not made is neither archived nor written to the journal.
        QVERIFY(!QDir(dir_->filePath(QStringLiteral("Протоколы"))).exists());
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Журнал\"")).value(0, QStringLiteral("0")),
                 QStringLiteral("0"));
        QVERIFY(!Form1->Edit1->Text().isEmpty());
        QVERIFY(!Form1->Edit2->Text().isEmpty());
        QCOMPARE(Form1->Label9->Caption(), Form1->Edit1->Text());
    }

    // A periodicity that is no whole number stops the report before anything is created.
    void parseFailureCreatesNothing()
    {
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(QStringLiteral("Коврики")); });
        boxes_.clear();
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("'' is not a valid integer value.")});
        QCOMPARE(created_, 0);
        QVERIFY(script_->log.isEmpty());
        QVERIFY(WordApp.IsEmpty());
    }

    // A word processor that cannot be created leaves WordApp as it was.
    void creationFailureKeepsTheEarlierObject()
    {
        UserDoes([] { Form1->N9Click(nullptr); });
        const DispatchPtr first = WordApp.ToDispatch();
        UnregisterProgID(QStringLiteral("word.application"));
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Invalid class string.")});
        QCOMPARE(WordApp.ToDispatch(), first);
    }

    // Two requests in a row: each creates its own object, and the first hears nothing more.
    void secondRequestReplacesTheFirst()
    {
        UserDoes([] { Form1->SpeedButton1->Click(); });
        const DispatchPtr first = WordApp.ToDispatch();
        const qsizetype firstCalls = script_->log.size();
        UserDoes([] { Form1->N9Click(nullptr); });
        QCOMPARE(created_, 2);
        QVERIFY(WordApp.ToDispatch() != first);
        for (const QString& call : script_->log.mid(firstCalls))
            QVERIFY(call.startsWith(QStringLiteral("app.")));
        QCOMPARE(script_->log.size(), firstCalls + 5);
    }

    // Help: open "help.doc", the first put of "visible" carrying the main window's own
    // visibility, no tags.
    void helpCallSequence_data()
    {
        QTest::addColumn<bool>("mainShown");
        QTest::newRow("main window shown") << true;
        QTest::newRow("main window hidden") << false;
    }
    void helpCallSequence()
    {
        QFETCH(bool, mainShown);
        if (mainShown)
            Form1->Show();
        UserDoes([] { Form1->N9Click(nullptr); });
        const QStringList expected = OpenCalls(QStringLiteral("help.doc"))
                                     + QStringList{QStringLiteral("app.visible put; ") + (mainShown ? kTrue : kFalse),
                                                   QStringLiteral("app.visible put; ") + kTrue,
                                                   QStringLiteral("app.visible get")};
        QCOMPARE(script_->log, expected);
    }

    // The real thing: a headless LibreOffice fills a new document made from the template
    // beside the program with the main window's texts, and opens the help document. The
    // office has no windows, so each request ends with the message that says so.
    void realReportAndHelp()
    {
        UseRealOffice();
        CLSID clsid;
        QCOMPARE(CLSIDFromProgID(QStringLiteral("word.application"), &clsid), S_OK);
        std::vector<DispatchPtr> realObjects(2);
        for (DispatchPtr& real : realObjects)
            QCOMPARE(CoCreateInstance(clsid, real), S_OK);
        QStringList shownTexts;
        RegisterProgID(QStringLiteral("word.application"), [&](DispatchPtr& object) {
            object = std::make_shared<WatchedWord>(realObjects.at(size_t(created_++)), shownTexts);
            return S_OK;
        });

        const QString templatePath = QCoreApplication::applicationDirPath() + QStringLiteral("/protokol.doc");
        QVERIFY2(QFile::exists(templatePath), qPrintable(templatePath));
        QFile original(templatePath);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();

        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(1); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{kWindowLess + u'\n'
                                         + KeptNote(QStringLiteral("2011-02-04 %1 № 1.pdf").arg(kGloves))});
        QCOMPARE(shownTexts.size(), 1);
        const QString text = shownTexts.value(0);
        for (int n = 1; n <= 17; ++n)
            QVERIFY2(!text.contains(QStringLiteral("#%1#").arg(n)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("ПРОТОКОЛ № 1/2011")), qPrintable(text));
        for (const QString& value : {kGloves, Form1->DBLookupComboBox1->Text(), Form1->Edit1->Text(),
                                     Form1->Edit2->Text(), Form8->DBEdit4->Text()})
            QVERIFY2(text.contains(value), qPrintable(value + u'\n' + text));
        QVERIFY(original.seek(0));
        QVERIFY(original.readAll() == before);

        boxes_.clear();
        UserDoes([] { Form1->N9Click(nullptr); });
        QCOMPARE(BoxTexts(), QStringList{kWindowLess});
        QCOMPARE(shownTexts.size(), 1);
        QVERIFY(shownTexts.value(0).contains(QStringLiteral("протокол")));
    }

    // The real report is archived: its PDF holds the filled texts, and a second report of the
    // same item on the same day gets a file of its own, with a row of its own.
    void realReportIsArchived()
    {
        UseRealOffice();
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(2); });
        answer_ = ui::mbYes;
        UserDoes([] { Form1->SpeedButton1->Click(); });
        UserDoes([] { Form1->SpeedButton1->Click(); });

        const QString base = QStringLiteral("2011-02-04 %1 № %2").arg(kGloves, Form1->DBEdit2->Text());
        const QStringList files = {base + QStringLiteral(".pdf"), base + QStringLiteral(" (2).pdf")};
        // The second asks first, and each says what it kept.
        QCOMPARE(BoxTexts().size(), 3);
        QCOMPARE(BoxTexts()[0], kWindowLess + u'\n' + KeptNote(files[0]));
        QVERIFY2(BoxTexts()[1].startsWith(QStringLiteral("Это испытание уже записано в журнал")), qPrintable(BoxTexts()[1]));
        QCOMPARE(BoxTexts()[2], kWindowLess + u'\n' + KeptNote(files[1]));
        QStringList archived = QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files);
        archived.sort();
        QStringList expected = files;
        expected.sort();
        QCOMPARE(archived, expected);
        for (const QString& file : files) {
            const QString text = PdfText(ArchivedPath(dir_->path(), file)).simplified();
            for (const QString& value : {kGloves, Form1->DBLookupComboBox1->Text(), Form1->Edit1->Text(),
                                         Form1->Edit2->Text(), Form8->DBEdit4->Text()})
                QVERIFY2(text.contains(value.simplified()), qPrintable(value + u'\n' + text));
            QVERIFY2(!text.contains(QStringLiteral("#1#")), qPrintable(text));
        }
        // Each report printed the number its row took.
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Номер протокола\" FROM \"Журнал\" ORDER BY \"Код\"")),
                 (QStringList{QStringLiteral("1/2011"), QStringLiteral("2/2011")}));
        QVERIFY(PdfText(ArchivedPath(dir_->path(), files[1])).simplified().contains(QStringLiteral("ПРОТОКОЛ № 2/2011")));
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\" ORDER BY \"Код\"")),
                 files);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT DISTINCT \"Дата следующего испытания\" FROM \"Журнал\"")),
                 QStringList{QStringLiteral("2011-08-03")});
    }

    // An office that stops answering during a report (stopped, then continued; stopped, and
    // the wait cancelled; killed): after a second the busy cursor and the wait window show,
    // the user's clicks and keys meanwhile act on nothing, and the journal and the archive
    // hold the whole report or nothing of it.
    void officeNotAnswering_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("waitText");
        QTest::addColumn<bool>("kept");
        QTest::newRow("filling: stopped, then continued")
            << "Selection" << SIGSTOP << "continue" << "LibreOffice заполняет протокол" << true;
        QTest::newRow("archiving: stopped, wait cancelled")
            << "ActiveDocument" << SIGSTOP << "cancel" << "LibreOffice сохраняет протокол в архив" << false;
        QTest::newRow("filling: stopped, then killed")
            << "Selection" << SIGSTOP << "kill" << "LibreOffice заполняет протокол" << false;
        QTest::newRow("showing: killed") << "visible" << SIGKILL << "" << "" << true;
    }
    void officeNotAnswering()
    {
        QFETCH(QString, member);
        QFETCH(int, signal);
        QFETCH(QString, ending);
        QFETCH(QString, waitText);
        QFETCH(bool, kept);
        const QString pipeName = UseRealOffice();
        CLSID clsid;
        QCOMPARE(CLSIDFromProgID(QStringLiteral("word.application"), &clsid), S_OK);
        DispatchPtr real;
        QCOMPARE(CoCreateInstance(clsid, real), S_OK);
        RegisterProgID(QStringLiteral("word.application"), [&](DispatchPtr& object) {
            object = std::make_shared<SignallingWord>(real, member, signal, pipeName);
            return S_OK;
        });
        ShowAndFocus(Form1, Form1->DBEdit3);
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        const QString quantity = Form1->DBEdit3->Text();

        // What the user sees and does while the office does not answer.
        QString shownText;
        bool busy = false;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, this, [&] {
            QWidget* window = ui::CurrentWaitWindow();
            if (!window || !window->isVisible() || !shownText.isEmpty())
                return;
            shownText = window->findChild<QLabel*>(QStringLiteral("waitText"))->text();
            busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            QTest::mouseClick(Form1->DBNavigator1->Button(dbui::TDBNavigator::nbNext), Qt::LeftButton);
            Type(Form1->DBEdit3->Widget(), QStringLiteral("99"));
            QTest::keyClick(Form1->DBEdit3->Widget(), Qt::Key_Delete, Qt::ControlModifier);
            const int resume = ending == QLatin1String("kill") ? SIGKILL : SIGCONT;
            if (ending == QLatin1String("cancel"))
                QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
            else
                for (const pid_t pid : OfficeProcesses(pipeName))
                    kill(pid, resume);
        });
        watch.start();
        UserDoes([] { Form1->SpeedButton1->Click(); });
        watch.stop();
        if (ending == QLatin1String("cancel")) {
            for (const pid_t pid : OfficeProcesses(pipeName))
                kill(pid, SIGCONT);
            // The work given up ends once the office answers; the next one waits for it.
            ui::WaitFor({}, [] {});
        }
        QCoreApplication::processEvents();

        if (!waitText.isEmpty()) {
            QCOMPARE(shownText, QStringLiteral("Ожидание: %1…").arg(waitText));
            QVERIFY(busy);
        }
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!ui::CurrentWaitWindow());
        // The input given meanwhile acted on nothing, then or later.
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("1"));
        QCOMPARE(Form1->DBEdit3->Text(), quantity);
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"колличество\" FROM \"дата\" WHERE \"Код\" = 1")),
                 QStringList{quantity});

        const QString pdfName = QStringLiteral("2011-02-04 %1 № 1.pdf").arg(kGloves);
        const QStringList archived = QDir(dir_->filePath(QStringLiteral("Протоколы"))).entryList(QDir::Files);
        const QStringList rows = FileColumn(dbPath_, QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\""));
        if (kept) {
            QCOMPARE(rows, QStringList{pdfName});
            QCOMPARE(archived, QStringList{pdfName});
            QVERIFY(PdfText(ArchivedPath(dir_->path(), pdfName)).simplified().contains(kGloves));
            QCOMPARE(boxes_.size(), 1);
            QVERIFY2(boxes_[0].text.endsWith(u'\n' + KeptNote(pdfName)), qPrintable(boxes_[0].text));
        } else {
            QCOMPARE(rows, QStringList());
            QCOMPARE(archived, QStringList());
            QCOMPARE(boxes_.size(), ending == QLatin1String("cancel") ? 0 : 1);
        }
    }

private:
    // Returns the pipe the office listens on.
    QString UseRealOffice()
    {
        // The office inherits a locale that is not installed, as one started over ssh or in a
        // container does; the archive's Cyrillic folder and file names must still be written.
        qputenv("LC_ALL", "ru_XX.UTF-8");
        office::Options options;
        options.profileDir = officeDir_.filePath(QStringLiteral("profile"));
        options.pipeName = QStringLiteral("ovast_report_%1").arg(QCoreApplication::applicationPid());
        options.display = office::Display::Headless;
        options.startTimeoutMs = 120000;
        office::RegisterWordApplication(options);
        return options.pipeName;
    }

    using Script = RecordingWord::Script;
    QTemporaryDir officeDir_;
    std::shared_ptr<Script> script_;
    int created_ = 0;
};

int main(int argc, char** argv)
{
    return RunWithApplication<ReportTest>(argc, argv);
}

#include "tst_report.moc"
