// The test report and the help document from the main window: the exact calls made to the
// word processor (a recording object registered as "word.application"), and the real report
// filled by a headless LibreOffice.
#include "AppTestSupport.h"
#include "RecordingWord.h"
#include "automation/OleAuto.h"
#include "office/Office.h"
#include "office/OfficeConnection.h"
#include "office/Uno.h"

#include <QTemporaryDir>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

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

// The open documents' texts, tables included.
QString TextOfOpenDocument(const QString& path)
{
    using namespace css;
    const auto e = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements()) {
        uno::Reference<frame::XModel> model(e->nextElement(), uno::UNO_QUERY);
        uno::Reference<text::XTextDocument> doc(model, uno::UNO_QUERY);
        if (doc.is() && office::ToQString(model->getURL()) == QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded))
            return office::ToQString(doc->getText()->getString());
    }
    return QStringLiteral("<document not open>");
}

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
        QDir::setCurrent(dir_->path());
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form8);
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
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
            QString(), QString(), Form1->DBEdit5->Text(), QString(),
            QStringLiteral("-----------------"), QString()};
        QVERIFY(!values[0].isEmpty() && !values[5].isEmpty() && !values[6].isEmpty());

        QStringList expected = OpenCalls(QStringLiteral("protokol.doc"));
        for (int n = 1; n <= 16; ++n)
            expected += TagCalls(QStringLiteral("#%1#").arg(n), values[n - 1]);
        expected << QStringLiteral("app.visible put; VT_VARIANT|VT_BYREF -> VT_EMPTY")
                 << QStringLiteral("app.visible put; ") + kTrue << QStringLiteral("app.visible get");
        QCOMPARE(script_->log, expected);
        QVERIFY(WordApp.IsObject());
    }

    // A word processor that says it is not visible after being shown is told to quit.
    void quitWhenNotVisible()
    {
        script_->visibleAnswer = false;
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(script_->log.mid(script_->log.size() - 3),
                 QStringList({QStringLiteral("app.visible get"), QStringLiteral("app.Application get"),
                              QStringLiteral("app.Application.Quit call; %1; %1; %1").arg(kOmitted)}));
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

    // The real thing: a headless LibreOffice fills the template beside the program with the
    // main window's texts, and opens the help document.
    void realReportAndHelp()
    {
        office::Options options;
        options.profileDir = officeDir_.filePath(QStringLiteral("profile"));
        options.pipeName = QStringLiteral("ovast_report_%1").arg(QCoreApplication::applicationPid());
        options.display = office::Display::Headless;
        options.startTimeoutMs = 120000;
        office::RegisterWordApplication(options);

        const QString templatePath = QCoreApplication::applicationDirPath() + QStringLiteral("/protokol.doc");
        QVERIFY2(QFile::exists(templatePath), qPrintable(templatePath));
        QFile original(templatePath);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();

        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(1); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));

        const QString text = TextOfOpenDocument(templatePath);
        for (int n = 1; n <= 16; ++n)
            QVERIFY2(!text.contains(QStringLiteral("#%1#").arg(n)), qPrintable(text));
        for (const QString& value : {kGloves, Form1->DBLookupComboBox1->Text(), Form1->Edit1->Text(),
                                     Form1->Edit2->Text(), Form8->DBEdit4->Text()})
            QVERIFY2(text.contains(value), qPrintable(value + u'\n' + text));
        QVERIFY(original.seek(0));
        QVERIFY(original.readAll() == before);

        UserDoes([] { Form1->N9Click(nullptr); });
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QVERIFY(TextOfOpenDocument(QCoreApplication::applicationDirPath() + QStringLiteral("/help.doc"))
                    .contains(QStringLiteral("протокол")));
    }

private:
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
