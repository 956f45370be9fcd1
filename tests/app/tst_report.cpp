// The test report and the help document from the main window: the exact calls made to the
// word processor (a recording object registered as "word.application"), and the real report
// filled by a headless LibreOffice.
#include "AppTestSupport.h"
#include "automation/OleAuto.h"
#include "office/Office.h"
#include "office/OfficeConnection.h"
#include "office/Uno.h"

#include <QTemporaryDir>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

using namespace automation;

namespace {

// A word processor that answers every member, hands out a further recording object for
// every object it is asked for, and writes down each call: "path.Member kind arguments".
class RecordingWord : public IDispatch {
public:
    struct Script {
        QStringList log;
        bool visibleAnswer = true;
        // The call (0-based, counting invocations) that fails with a description.
        int failAt = -1;
    };

    RecordingWord(std::shared_ptr<Script> script, QString path)
        : script_(std::move(script)), path_(std::move(path)) {}

    HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) override
    {
        ids.clear();
        for (const QString& name : names) {
            ids.push_back(DISPID(names_.size()));
            names_ << name;
        }
        return S_OK;
    }

    HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params, Variant* result,
                   ExcepInfo* excepInfo) override
    {
        const QString name = names_.value(member);
        const QString kind = flags & DISPATCH_PROPERTYPUT ? QStringLiteral("put")
                             : result                     ? QStringLiteral("get")
                                                          : QStringLiteral("call");
        QStringList parts{path_ + u'.' + name + u' ' + kind};
        for (const Variant& a : params.args)
            parts << a.Describe();
        for (const auto& [id, value] : params.named)
            parts << (id == DISPID_PROPERTYPUT ? QString() : names_.value(id) + u'=') + value.Describe();
        if (int(script_->log.size()) == script_->failAt) {
            script_->log << parts.join(QStringLiteral("; ")) + QStringLiteral(" FAILED");
            excepInfo->description = QStringLiteral("Документ защищён от изменений.\r\n");
            return DISP_E_EXCEPTION;
        }
        script_->log << parts.join(QStringLiteral("; "));
        if (result)
            *result = name.compare(QStringLiteral("visible"), Qt::CaseInsensitive) == 0
                          ? Variant(script_->visibleAnswer)
                          : Variant(DispatchPtr(std::make_shared<RecordingWord>(script_, path_ + u'.' + name)));
        return S_OK;
    }

private:
    std::shared_ptr<Script> script_;
    QString path_;
    QStringList names_;
};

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
        // The user learns why nothing appeared.
        QCOMPARE(BoxTexts().size(), 1);
        QVERIFY2(BoxTexts().value(0).contains(QStringLiteral("не может показать документ")), qPrintable(BoxTexts().value(0)));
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

    // The real thing: a headless LibreOffice fills a new document made from the template
    // beside the program with the main window's texts, and opens the help document. The
    // office has no windows, so each request ends with the message that says so.
    void realReportAndHelp()
    {
        office::Options options;
        options.profileDir = officeDir_.filePath(QStringLiteral("profile"));
        options.pipeName = QStringLiteral("ovast_report_%1").arg(QCoreApplication::applicationPid());
        options.display = office::Display::Headless;
        options.startTimeoutMs = 120000;
        office::RegisterWordApplication(options);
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
        const QString windowLess = QStringLiteral(
            "Текстовый процессор не может показать документ на экране: нет графического сеанса или "
            "установлен LibreOffice Writer без окон (libreoffice-writer-nogui). Установите обычный: "
            "apt install libreoffice-writer.");

        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        UserDoes([] { Form1->DBLookupComboBox1->SelectStep(1); });
        UserDoes([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(BoxTexts(), QStringList{windowLess});
        QCOMPARE(shownTexts.size(), 1);
        const QString text = shownTexts.value(0);
        for (int n = 1; n <= 16; ++n)
            QVERIFY2(!text.contains(QStringLiteral("#%1#").arg(n)), qPrintable(text));
        for (const QString& value : {kGloves, Form1->DBLookupComboBox1->Text(), Form1->Edit1->Text(),
                                     Form1->Edit2->Text(), Form8->DBEdit4->Text()})
            QVERIFY2(text.contains(value), qPrintable(value + u'\n' + text));
        QVERIFY(original.seek(0));
        QVERIFY(original.readAll() == before);

        boxes_.clear();
        UserDoes([] { Form1->N9Click(nullptr); });
        QCOMPARE(BoxTexts(), QStringList{windowLess});
        QCOMPARE(shownTexts.size(), 1);
        QVERIFY(shownTexts.value(0).contains(QStringLiteral("протокол")));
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
