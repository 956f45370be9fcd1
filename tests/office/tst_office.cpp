// The "word.application" server against a real, headless LibreOffice of the test's own.
#include "automation/OleAuto.h"
#include "office/Office.h"
#include "office/OfficeConnection.h"
#include "rtl/Exception.h"

#include <QtTest>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <csignal>
#include <unistd.h>

using namespace automation;
using namespace css;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using Tags = QList<QPair<int, QString>>;

namespace {

const QString kProgId = QStringLiteral("word.application");

// A flat OpenDocument text with one paragraph per line, the second line split into runs of
// different formatting at each '|'.
QString WriteFodt(const QString& path, const QStringList& paragraphs)
{
    QString body;
    for (const QString& p : paragraphs) {
        QString runs;
        const QStringList parts = p.split(QLatin1Char('|'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString text = parts[i].toHtmlEscaped();
            runs += i % 2 ? QStringLiteral("<text:span text:style-name=\"B\">%1</text:span>").arg(text) : text;
        }
        body += QStringLiteral("<text:p>%1</text:p>\n").arg(runs);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
        "<office:automatic-styles><style:style style:name=\"B\" style:family=\"text\">"
        "<style:text-properties fo:font-weight=\"bold\" fo:color=\"#c00000\"/></style:style>"
        "</office:automatic-styles>\n"
        "<office:body><office:text>\n%1</office:text></office:body></office:document>\n")
                   .arg(body)
                   .toUtf8());
    return path;
}

// The calls the report makes for one tag, each on a freshly fetched selection and find.
void ReplaceTag(const Variant& app, const QString& tag, const QString& value)
{
    const auto find = [&] { return Get(Get(app, "Selection"), "Find"); };
    Put(find(), "Format", false);
    Put(find(), "Text", tag);
    Put(Get(find(), "Replacement"), "Text", value);
    Put(find(), "Forward", true);
    Put(find(), "MatchWholeWord", false);
    Put(find(), "MatchSoundsLike", false);
    Call(find(), "Execute", {}, {{"replace", qint32(2)}});
}

Variant OpenInNewApplication(QString path)
{
    Variant app = CreateOleObject(kProgId);
    Call(Get(app, "documents"), "open", {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
    return app;
}

Reference<lang::XComponent> OpenDocument(const QString& path)
{
    for (const auto& doc : [] {
             std::vector<Reference<lang::XComponent>> docs;
             const auto e = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
             while (e->hasMoreElements())
                 docs.emplace_back(e->nextElement(), UNO_QUERY);
             return docs;
         }()) {
        Reference<frame::XModel> model(doc, UNO_QUERY);
        if (model.is() && office::ToQString(model->getURL()) == QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded))
            return doc;
    }
    return {};
}

// The text of an open document, tables included, paragraphs separated by line breaks.
QString TextOf(const QString& path)
{
    const Reference<text::XTextDocument> doc(OpenDocument(path), UNO_QUERY);
    if (!doc.is())
        return QStringLiteral("<document not open>");
    return office::ToQString(doc->getText()->getString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

class TestOffice : public QObject {
    Q_OBJECT

private:
    office::Options options_;
    QTemporaryDir dir_;
    int serial_ = 0;
    QString Copy(const QString& source)
    {
        const QString target = dir_.filePath(QStringLiteral("%1_%2").arg(++serial_).arg(QFileInfo(source).fileName()));
        QFile::copy(source, target);
        return target;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void missingWordProcessor();
    void fillsTemplate();
    void replacesLiterally_data();
    void replacesLiterally();
    void replacesTextSplitAcrossRuns();
    void twoReportsFromOneTemplate();
    void missingTemplate();
    void showsDocument();
    void quitClosesOnlyOurDocuments();
    void reachesRunningOfficeAndLeavesItRunning();
};

void TestOffice::initTestCase()
{
    QVERIFY(dir_.isValid());
    options_.profileDir = dir_.filePath(QStringLiteral("profile"));
    options_.pipeName = QStringLiteral("ovast_test_%1").arg(QCoreApplication::applicationPid());
    options_.display = office::Display::Headless;
    options_.startTimeoutMs = 120000;
    CoInitialize();
}

void TestOffice::cleanupTestCase()
{
    office::TerminateStartedOffice();
    CoUninitialize();
}

void TestOffice::missingWordProcessor()
{
    office::Options missing = options_;
    missing.sofficePath = dir_.filePath(QStringLiteral("no-office/soffice"));
    office::RegisterWordApplication(missing);
    try {
        CreateOleObject(kProgId);
        QFAIL("created without a word processor");
    } catch (const rtl::EOleSysError& error) {
        QVERIFY2(error.Message().contains(QStringLiteral("LibreOffice Writer")), qPrintable(error.Message()));
        QCOMPARE(error.ErrorCode(), CO_E_SERVER_EXEC_FAILURE);
    }
    office::RegisterWordApplication(options_);
}

void TestOffice::fillsTemplate()
{
    QVERIFY2(QFile::exists(OVAST_TEMPLATE), OVAST_TEMPLATE);
    const QString path = Copy(OVAST_TEMPLATE);
    const Variant app = OpenInNewApplication(path);
    const QString original = TextOf(path);
    for (int n = 1; n <= 16; ++n)
        QVERIFY2(original.contains(QStringLiteral("#%1#").arg(n)), qPrintable(QString::number(n)));

    QString expected = original;
    for (int n = 1; n <= 16; ++n) {
        const QString tag = QStringLiteral("#%1#").arg(n);
        const QString value = QStringLiteral("значение %1 (%2)").arg(n).arg(QString(n, QChar(0x0416)));
        ReplaceTag(app, tag, value);
        expected.replace(tag, value);
    }
    QCOMPARE(TextOf(path), expected);
    QVERIFY(!expected.contains(QLatin1Char('#')));
    // Nothing is saved: the file on disk is the template as it was.
    QFile copy(path), source(QStringLiteral(OVAST_TEMPLATE));
    QVERIFY(copy.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll() == source.readAll());
}

void TestOffice::replacesLiterally_data()
{
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("expected");

    const QString longValue = QString(300, QLatin1Char('x')) + QStringLiteral("конец");
    QTest::newRow("#1# is not found inside #10#")
        << QStringList{"№ #1#, время #10#, ток #11#"} << Tags{{1, "А"}, {10, "Б"}, {11, "В"}}
        << "№ А, время Б, ток В";
    QTest::newRow("a tag twice, replaced twice")
        << QStringList{"#3# и ещё #3#", "#3#"} << Tags{{3, "боты"}} << "боты и ещё боты\nботы";
    QTest::newRow("a value holding a later tag is replaced again")
        << QStringList{"треб.: #13#; дата #15#"} << Tags{{13, "до #15#"}, {15, "01.02.2025"}}
        << "треб.: до 01.02.2025; дата 01.02.2025";
    QTest::newRow("a value holding an earlier tag stays")
        << QStringList{"#2# / #5#"} << Tags{{2, "д"}, {5, "#2# шт"}} << "д / #2# шт";
    QTest::newRow("long value") << QStringList{"[#4#]"} << Tags{{4, longValue}} << "[" + longValue + "]";
    QTest::newRow("characters special elsewhere")
        << QStringList{"#6#"} << Tags{{6, "ООО \"Ромашка\" & «Ко» ^p ^t $1 \\1 \\n (.*) 100%"}}
        << "ООО \"Ромашка\" & «Ко» ^p ^t $1 \\1 \\n (.*) 100%";
    QTest::newRow("empty value removes the tag; a missing tag changes nothing")
        << QStringList{"Заключение:#14#."} << Tags{{7, "нет"}, {14, ""}} << "Заключение:.";
    QTest::newRow("tag split across formatting runs")
        << QStringList{"Исп. #1|6|#, итог"} << Tags{{16, "Иванов И. И."}} << "Исп. Иванов И. И., итог";
}

void TestOffice::replacesLiterally()
{
    QFETCH(QStringList, paragraphs);
    QFETCH(Tags, tags);
    QFETCH(QString, expected);

    const QString path = WriteFodt(dir_.filePath(QStringLiteral("%1.fodt").arg(++serial_)), paragraphs);
    QVERIFY(!path.isEmpty());
    const Variant app = OpenInNewApplication(path);
    for (const auto& [n, value] : tags)
        ReplaceTag(app, QStringLiteral("#%1#").arg(n), value);
    QCOMPARE(TextOf(path), expected);
}

void TestOffice::replacesTextSplitAcrossRuns()
{
    const QString source = QStringLiteral(OVAST_FIXTURES "/doc/Bug33519.doc");
    QVERIFY2(QFile::exists(source), qPrintable(source));
    const QString path = Copy(source);
    const Variant app = OpenInNewApplication(path);
    const QString before = TextOf(path);
    QVERIFY(before.contains(QStringLiteral("Приятели, през тази година")));
    const int others = int(before.count(QStringLiteral("други")));
    QVERIFY(others > 0);

    ReplaceTag(app, QStringLiteral("Приятели"), QStringLiteral("Друзья"));
    ReplaceTag(app, QStringLiteral("други"), QStringLiteral("иные"));
    const QString after = TextOf(path);
    QVERIFY(after.contains(QStringLiteral("Друзья, през тази година")));
    QVERIFY(!after.contains(QStringLiteral("Приятели")));
    QVERIFY(!after.contains(QStringLiteral("други")));
    QCOMPARE(int(after.count(QStringLiteral("иные"))), others);
}

void TestOffice::twoReportsFromOneTemplate()
{
    // Two clicks in a row: the second application opens the same file again while the first
    // still has it open, and each fills its own document.
    const QString path = WriteFodt(dir_.filePath(QStringLiteral("%1.fodt").arg(++serial_)), {"Протокол № #1#"});
    Variant first = OpenInNewApplication(path);
    ReplaceTag(first, "#1#", "1");
    const Variant second = OpenInNewApplication(path);
    first = Variant();
    ReplaceTag(second, "#1#", "2");

    QStringList texts;
    const auto e = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements()) {
        const Reference<frame::XModel> model(e->nextElement(), UNO_QUERY);
        if (model.is() && office::ToQString(model->getURL()) == QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded))
            texts << office::ToQString(Reference<text::XTextDocument>(model, UNO_QUERY_THROW)->getText()->getString());
    }
    texts.sort();
    QCOMPARE(texts, (QStringList{"Протокол № 1", "Протокол № 2"}));
}

void TestOffice::missingTemplate()
{
    const QString path = dir_.filePath(QStringLiteral("absent/protokol.doc"));
    Variant app = CreateOleObject(kProgId);
    QString argument = path;
    try {
        Call(Get(app, "documents"), "open", {Variant::ByRef(argument), Omitted(), Omitted(), Omitted()});
        QFAIL("a missing file was opened");
    } catch (const rtl::EOleException& error) {
        QVERIFY2(error.Message().contains(QStringLiteral("protokol.doc")), qPrintable(error.Message()));
        QVERIFY2(!error.Message().endsWith(QLatin1Char('.')), qPrintable(error.Message()));
    }
    // The application stays usable, invisible, with nothing open.
    QVERIFY(Get(app, "visible") == Variant(false));
    QVERIFY_THROWS_EXCEPTION(rtl::EOleException, ReplaceTag(app, "#1#", "x"));
}

void TestOffice::showsDocument()
{
    const QString path = WriteFodt(dir_.filePath(QStringLiteral("%1.fodt").arg(++serial_)), {"видимый"});
    const Variant app = OpenInNewApplication(path);
    QVERIFY(Get(app, "visible") == Variant(false));
    Variant empty;
    Put(app, "visible", Variant::ByRef(empty));
    Put(app, "visible", true);
    QVERIFY(Get(app, "visible") == Variant(true));
    QVERIFY(Get(Get(app, "Application"), "VISIBLE") == Variant(true));
    Put(app, "visible", false);
    QVERIFY(Get(app, "visible") == Variant(false));
}

void TestOffice::quitClosesOnlyOurDocuments()
{
    // The user's own document, open in the same office and changed, not saved.
    const QString userPath = WriteFodt(dir_.filePath(QStringLiteral("user.fodt")), {"работа пользователя"});
    uno::Sequence<beans::PropertyValue> hidden(1);
    hidden.getArray()[0].Name = "Hidden";
    hidden.getArray()[0].Value <<= true;
    const Reference<lang::XComponent> userDoc = office::OfficeConnection::Instance().Desktop()->loadComponentFromURL(
        office::ToOUString(QUrl::fromLocalFile(userPath).toString(QUrl::FullyEncoded)), "_blank", 0, hidden);
    QVERIFY(userDoc.is());
    Reference<text::XTextDocument>(userDoc, UNO_QUERY_THROW)->getText()->setString(office::ToOUString(QStringLiteral("правка без сохранения")));

    const QString ours = WriteFodt(dir_.filePath(QStringLiteral("ours.fodt")), {"#1#"});
    const Variant app = OpenInNewApplication(ours);
    ReplaceTag(app, "#1#", "отчёт");
    QVERIFY(OpenDocument(ours).is());
    Call(Get(app, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});

    QVERIFY(!OpenDocument(ours).is());
    QVERIFY(OpenDocument(userPath).is());
    QCOMPARE(TextOf(userPath), QStringLiteral("правка без сохранения"));
    QVERIFY(Reference<util::XModifiable>(userDoc, UNO_QUERY_THROW)->isModified());
    QVERIFY(office::OfficeConnection::Instance().StartedByUs());

    // With nothing else open (the user closes his document, and what the earlier reports
    // left open), Quit ends the office we started; the next object starts another.
    const auto open = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (open->hasMoreElements())
        Reference<util::XCloseable>(open->nextElement(), UNO_QUERY_THROW)->close(true);
    const Variant last = OpenInNewApplication(WriteFodt(dir_.filePath(QStringLiteral("last.fodt")), {"x"}));
    Call(Get(last, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});
    QVERIFY(!office::OfficeConnection::Instance().StartedByUs());

    const QString again = WriteFodt(dir_.filePath(QStringLiteral("again.fodt")), {"#2#"});
    const Variant restarted = OpenInNewApplication(again);
    ReplaceTag(restarted, "#2#", "снова");
    QCOMPARE(TextOf(again), QStringLiteral("снова"));
}

void TestOffice::reachesRunningOfficeAndLeavesItRunning()
{
    office::TerminateStartedOffice();
    QVERIFY(!office::OfficeConnection::Instance().StartedByUs());

    // The user's own office on the same profile, started before the program asks for one.
    QProcess user;
    user.setChildProcessModifier([] { setsid(); });
    user.start(QStringLiteral("soffice"),
               {QStringLiteral("-env:UserInstallation=%1").arg(QUrl::fromLocalFile(options_.profileDir).toString(QUrl::FullyEncoded)),
                QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
                QStringLiteral("--accept=pipe,name=%1_user;urp;").arg(options_.pipeName)});
    QVERIFY(user.waitForStarted());
    const auto killUser = qScopeGuard([&] {
        kill(-pid_t(user.processId()), SIGTERM);
        if (!user.waitForFinished(20000))
            kill(-pid_t(user.processId()), SIGKILL);
        user.waitForFinished();
    });
    QTest::qWait(3000);
    QCOMPARE(user.state(), QProcess::Running);

    const QString path = WriteFodt(dir_.filePath(QStringLiteral("reached.fodt")), {"#1#"});
    const Variant app = OpenInNewApplication(path);
    QVERIFY(!office::OfficeConnection::Instance().StartedByUs());
    ReplaceTag(app, "#1#", "в чужом офисе");
    QCOMPARE(TextOf(path), QStringLiteral("в чужом офисе"));

    Call(Get(app, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});
    QVERIFY(!OpenDocument(path).is());
    QTest::qWait(500);
    QCOMPARE(user.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestOffice)
#include "tst_office.moc"
