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

#include <com/sun/star/frame/XStorable.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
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

std::vector<Reference<lang::XComponent>> OpenComponents()
{
    std::vector<Reference<lang::XComponent>> docs;
    const auto e = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements())
        docs.emplace_back(e->nextElement(), UNO_QUERY);
    return docs;
}

bool IsOpen(const Reference<lang::XComponent>& doc)
{
    const auto docs = OpenComponents();
    return std::find(docs.begin(), docs.end(), doc) != docs.end();
}

// An application object with a document opened from path, and that document as the office
// holds it: the one that was not open before.
struct Opened {
    Variant app;
    Reference<lang::XComponent> doc;
};

Opened OpenInNewApplication(QString path)
{
    const auto before = OpenComponents();
    Opened opened{CreateOleObject(kProgId), {}};
    Call(Get(opened.app, "documents"), "open", {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
    for (const auto& doc : OpenComponents())
        if (std::find(before.begin(), before.end(), doc) == before.end())
            opened.doc = doc;
    return opened;
}

// The text of an open document, tables included, paragraphs separated by line breaks.
QString TextOf(const Reference<lang::XComponent>& component)
{
    const Reference<text::XTextDocument> doc(component, UNO_QUERY);
    if (!doc.is() || !IsOpen(component))
        return QStringLiteral("<document not open>");
    return office::ToQString(doc->getText()->getString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Whether this test runs in a mount namespace of its own (see main): only then can it make a
// folder read-only for itself and its office without touching the machine's mounts.
bool privateMounts = false;

// A folder made read-only by a read-only bind mount of itself, as an installed program's folder
// is: file modes do not stop root, a read-only mount does. Undone when the object goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path))
    {
        mounted_ = mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_)
            readOnly_ = mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (mounted_)
            umount2(path_.constData(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool IsReadOnly() const { return readOnly_; }

private:
    QByteArray path_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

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
    void templateStaysUntouched_data();
    void templateStaysUntouched();
    void twoReportsFromOneTemplate();
    void lineEndsInValues_data();
    void lineEndsInValues();
    void protectedTemplate();
    void badTemplate_data();
    void badTemplate();
    void visibleTellsTheTruth();
    void quitClosesOnlyOurDocuments();
    void officeThatEndsAtOnce();
    void reachesRunningOfficeAndLeavesItRunning();
    void pipeNamePerSession_data();
    void pipeNamePerSession();
};

void TestOffice::initTestCase()
{
    QVERIFY(dir_.isValid());
    options_.profileDir = dir_.filePath(QStringLiteral("profile"));
    options_.pipeName = QStringLiteral("ovast_test_%1").arg(QCoreApplication::applicationPid());
    options_.display = office::Display::Headless;
    options_.startTimeoutMs = 120000;
    office::RegisterWordApplication(options_);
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
    const auto [app, doc] = OpenInNewApplication(path);
    const QString original = TextOf(doc);
    // The sixteen tags of the record and the protocol number's.
    for (int n = 1; n <= 17; ++n)
        QVERIFY2(original.contains(QStringLiteral("#%1#").arg(n)), qPrintable(QString::number(n)));

    QString expected = original;
    for (int n = 1; n <= 17; ++n) {
        const QString tag = QStringLiteral("#%1#").arg(n);
        const QString value = QStringLiteral("значение %1 (%2)").arg(n).arg(QString(n, QChar(0x0416)));
        ReplaceTag(app, tag, value);
        expected.replace(tag, value);
    }
    QCOMPARE(TextOf(doc), expected);
    QVERIFY(!expected.contains(QLatin1Char('#')));
    // Nothing is saved: the file on disk is the template as it was.
    QVERIFY(Bytes(path) == Bytes(QStringLiteral(OVAST_TEMPLATE)));
}

// The report is a new untitled document made from the template: saving it asks for a name,
// and the template is never written, locked or taken read-only, whoever else has it.
void TestOffice::templateStaysUntouched_data()
{
    QTest::addColumn<QString>("lockFile");
    QTest::addColumn<bool>("readOnlyTemplate");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("a plain template") << QString() << false << false;
    QTest::newRow("read-only template") << QString() << true << false;
    QTest::newRow("шаблон в папке, куда писать нельзя") << QString() << true << true;
    QTest::newRow("stale lock file of another user")
        << QStringLiteral("Иван Петров,ivan,other-host,01.02.2020 10:00,file:///home/ivan/.config/libreoffice/4;") << false
        << false;
    QTest::newRow("garbage lock file") << QStringLiteral("\x01\x02 не блокировка") << true << false;
    QTest::newRow("чужая блокировка в папке, куда писать нельзя")
        << QStringLiteral("Иван Петров,ivan,other-host,01.02.2020 10:00,file:///home/ivan/.config/libreoffice/4;") << true
        << true;
}

void TestOffice::templateStaysUntouched()
{
    QFETCH(QString, lockFile);
    QFETCH(bool, readOnlyTemplate);
    QDir folder(dir_.filePath(QStringLiteral("folder_%1").arg(++serial_)));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(QStringLiteral("protokol.doc"));
    QVERIFY(QFile::copy(QStringLiteral(OVAST_TEMPLATE), path));
    const QString lockPath = folder.filePath(QStringLiteral(".~lock.protokol.doc#"));
    if (!lockFile.isEmpty()) {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(lockFile.toUtf8());
    }
    QFETCH(bool, readOnlyFolder);
    if (readOnlyTemplate)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    std::optional<ReadOnlyFolder> mounted;
    if (readOnlyFolder) {
        if (!privateMounts)
            QSKIP("нет своего пространства монтирования (нужны права root): папку только для чтения не сделать");
        mounted.emplace(folder.absolutePath());
        QVERIFY(mounted->IsReadOnly());
        // Really read-only, for root too.
        const int probe = ::open(QFile::encodeName(folder.filePath(QStringLiteral("проба"))).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL, 0644);
        const int error = errno;
        if (probe >= 0)
            ::close(probe);
        QCOMPARE(probe, -1);
        QCOMPARE(error, EROFS);
    }
    const QByteArray before = Bytes(path);
    const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden);

    const auto [app, doc] = OpenInNewApplication(path);
    QVERIFY(doc.is());
    const Reference<frame::XStorable> storable(doc, UNO_QUERY_THROW);
    QVERIFY(!storable->hasLocation());
    QVERIFY(storable->getLocation().isEmpty());
    QVERIFY(!storable->isReadonly());
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), filesBefore);

    QString expected = TextOf(doc);
    for (int n = 1; n <= 16; ++n) {
        const QString tag = QStringLiteral("#%1#").arg(n);
        QVERIFY2(expected.contains(tag), qPrintable(tag));
        const QString value = QStringLiteral("значение %1").arg(n);
        ReplaceTag(app, tag, value);
        expected.replace(tag, value);
    }
    QCOMPARE(TextOf(doc), expected);
    QVERIFY(Reference<util::XModifiable>(doc, UNO_QUERY_THROW)->isModified());
    QVERIFY(!storable->isReadonly());
    if (readOnlyFolder) {
        // The office sees the folder as this test does: it cannot store into it either.
        const QString intoFolder =
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("отчёт.odt"))).toString(QUrl::FullyEncoded);
        bool stored = true;
        try {
            storable->storeToURL(office::ToOUString(intoFolder), {});
        } catch (const uno::Exception&) {
            stored = false;
        }
        QVERIFY(!stored);
        QVERIFY(!storable->hasLocation());
    }
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), filesBefore);
    QVERIFY(Bytes(path) == before);
    if (!lockFile.isEmpty())
        QCOMPARE(QString::fromUtf8(Bytes(lockPath)), lockFile);

    // A second report from the same template while the first is open is a document of its own.
    const auto second = OpenInNewApplication(path);
    QVERIFY(second.doc.is() && second.doc != doc);
    QVERIFY(!Reference<frame::XStorable>(second.doc, UNO_QUERY_THROW)->isReadonly());
    QVERIFY(TextOf(second.doc).contains(QStringLiteral("#1#")));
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
    const auto [app, doc] = OpenInNewApplication(path);
    for (const auto& [n, value] : tags)
        ReplaceTag(app, QStringLiteral("#%1#").arg(n), value);
    QCOMPARE(TextOf(doc), expected);
}

void TestOffice::replacesTextSplitAcrossRuns()
{
    const QString source = QStringLiteral(OVAST_FIXTURES "/doc/Bug33519.doc");
    QVERIFY2(QFile::exists(source), qPrintable(source));
    const QString path = Copy(source);
    const auto [app, doc] = OpenInNewApplication(path);
    const QString before = TextOf(doc);
    QVERIFY(before.contains(QStringLiteral("Приятели, през тази година")));
    const int others = int(before.count(QStringLiteral("други")));
    QVERIFY(others > 0);

    ReplaceTag(app, QStringLiteral("Приятели"), QStringLiteral("Друзья"));
    ReplaceTag(app, QStringLiteral("други"), QStringLiteral("иные"));
    const QString after = TextOf(doc);
    QVERIFY(after.contains(QStringLiteral("Друзья, през тази година")));
    QVERIFY(!after.contains(QStringLiteral("Приятели")));
    QVERIFY(!after.contains(QStringLiteral("други")));
    QCOMPARE(int(after.count(QStringLiteral("иные"))), others);
}

void TestOffice::twoReportsFromOneTemplate()
{
    // Two clicks in a row: the second application opens the same file again while the first
    // still has its document open, and each fills its own document.
    const QString path = WriteFodt(dir_.filePath(QStringLiteral("%1.fodt").arg(++serial_)), {"Протокол № #1#"});
    Opened first = OpenInNewApplication(path);
    ReplaceTag(first.app, "#1#", "1");
    const Opened second = OpenInNewApplication(path);
    first.app = Variant();
    ReplaceTag(second.app, "#1#", "2");
    QCOMPARE(TextOf(first.doc), QStringLiteral("Протокол № 1"));
    QCOMPARE(TextOf(second.doc), QStringLiteral("Протокол № 2"));
}

// Values with any of the line ends a text may carry get line breaks, never raw control
// characters.
void TestOffice::lineEndsInValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("LF") << QStringLiteral("первая\nвторая");
    QTest::newRow("CR") << QStringLiteral("первая\rвторая");
    QTest::newRow("CR LF") << QStringLiteral("первая\r\nвторая");
    QTest::newRow("VT") << QStringLiteral("первая\vвторая");
    QTest::newRow("FF") << QStringLiteral("первая\fвторая");
}

void TestOffice::lineEndsInValues()
{
    QFETCH(QString, value);
    const QString path = WriteFodt(dir_.filePath(QStringLiteral("%1.fodt").arg(++serial_)), {"[#13#]"});
    const auto [app, doc] = OpenInNewApplication(path);
    ReplaceTag(app, "#13#", value);
    const QString text = office::ToQString(Reference<text::XTextDocument>(doc, UNO_QUERY_THROW)->getText()->getString());
    QCOMPARE(text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n"))), (QStringList{"[первая", "вторая]"}));
    for (const QChar c : text)
        QVERIFY2(c.unicode() >= 0x20 || c == u'\n' || c == u'\r', qPrintable(QString::number(c.unicode(), 16)));
}

// A document whose text is protected from changes: the tag is there, cannot be replaced,
// and the user is told so with the template's name, never left with the tag in place silently.
void TestOffice::protectedTemplate()
{
    const QString source = QStringLiteral(OVAST_FIXTURES "/doc/Bug47287.doc");
    QVERIFY2(QFile::exists(source), qPrintable(source));
    const QString path = Copy(source);
    const auto [app, doc] = OpenInNewApplication(path);
    const QString text = TextOf(doc);
    static const QRegularExpression word(QStringLiteral("\\w{5,}"));
    const QString found = word.match(text).captured();
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    try {
        ReplaceTag(app, found, QStringLiteral("замена"));
        QFAIL(qPrintable(QStringLiteral("replaced in a protected document: ") + TextOf(doc)));
    } catch (const rtl::EOleException& error) {
        QVERIFY2(error.Message().contains(QFileInfo(path).fileName()), qPrintable(error.Message()));
        QVERIFY2(error.Message().contains(QFileInfo(path).absolutePath()), qPrintable(error.Message()));
        QVERIFY2(error.Message().contains(found), qPrintable(error.Message()));
    }
    QCOMPARE(TextOf(doc), text);
}

// A template that is not there or is no document: a message naming the file and its folder,
// never the office's internal text and never an empty document.
void TestOffice::badTemplate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // "<dir>" makes a folder, "<none>" nothing
    QTest::newRow("missing") << QStringLiteral("protokol.doc") << QByteArray("<none>");
    QTest::newRow("empty") << QStringLiteral("protokol.doc") << QByteArray();
    QTest::newRow("garbage") << QStringLiteral("help.doc") << QByteArray("\x01\x02\x03\xff\xfe мусор \x00\x07", 20);
    QTest::newRow("a folder") << QStringLiteral("protokol.doc") << QByteArray("<dir>");
}

void TestOffice::badTemplate()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QDir folder(dir_.filePath(QStringLiteral("bad_%1").arg(++serial_)));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(name);
    if (content == "<dir>") {
        QVERIFY(folder.mkdir(name));
    } else if (content != "<none>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const auto before = OpenComponents();
    Variant app = CreateOleObject(kProgId);
    QString argument = path;
    try {
        Call(Get(app, "documents"), "open", {Variant::ByRef(argument), Omitted(), Omitted(), Omitted()});
        QFAIL("a bad file was opened");
    } catch (const rtl::EOleException& error) {
        QVERIFY2(error.Message().contains(QStringLiteral("«%1»").arg(name)), qPrintable(error.Message()));
        QVERIFY2(error.Message().contains(QStringLiteral("«%1»").arg(folder.absolutePath())), qPrintable(error.Message()));
        QVERIFY2(!error.Message().contains(QStringLiteral("URL")), qPrintable(error.Message()));
        QVERIFY2(!error.Message().endsWith(QLatin1Char('.')), qPrintable(error.Message()));
    }
    QCOMPARE(OpenComponents().size(), before.size());
    // The application stays usable, invisible, with nothing open.
    QVERIFY(Get(app, "visible") == Variant(false));
    QVERIFY_THROWS_EXCEPTION(rtl::EOleException, ReplaceTag(app, "#1#", "x"));
}

// An office without windows (here: started headless) shows nothing, and says so: the
// report then tells the user instead of leaving an invisible document.
void TestOffice::visibleTellsTheTruth()
{
    QVERIFY(!office::OfficeConnection::Instance().CanShowWindows());
    const QString path = WriteFodt(dir_.filePath(QStringLiteral("%1.fodt").arg(++serial_)), {"видимый"});
    const auto [app, doc] = OpenInNewApplication(path);
    QVERIFY(Get(app, "visible") == Variant(false));
    Variant empty;
    Put(app, "visible", Variant::ByRef(empty));
    Put(app, "visible", true);
    QVERIFY(Get(app, "visible") == Variant(false));
    QVERIFY(Get(Get(app, "Application"), "VISIBLE") == Variant(false));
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
    const auto [app, doc] = OpenInNewApplication(ours);
    ReplaceTag(app, "#1#", "отчёт");
    QVERIFY(IsOpen(doc));
    Call(Get(app, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});

    QVERIFY(!IsOpen(doc));
    QVERIFY(IsOpen(userDoc));
    QCOMPARE(TextOf(userDoc), QStringLiteral("правка без сохранения"));
    QVERIFY(Reference<util::XModifiable>(userDoc, UNO_QUERY_THROW)->isModified());
    QVERIFY(office::OfficeConnection::Instance().StartedByUs());

    // With nothing else open (the user closes his document, and what the earlier reports
    // left open), Quit ends the office we started; the next object starts another.
    const auto open = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (open->hasMoreElements())
        Reference<util::XCloseable>(open->nextElement(), UNO_QUERY_THROW)->close(true);
    const Variant last = OpenInNewApplication(WriteFodt(dir_.filePath(QStringLiteral("last.fodt")), {"x"})).app;
    Call(Get(last, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});
    QVERIFY(!office::OfficeConnection::Instance().StartedByUs());

    const QString again = WriteFodt(dir_.filePath(QStringLiteral("again.fodt")), {"#2#"});
    const auto restarted = OpenInNewApplication(again);
    ReplaceTag(restarted.app, "#2#", "снова");
    QCOMPARE(TextOf(restarted.doc), QStringLiteral("снова"));
}

// An office program that ends with a failure as soon as it is started fails the request at
// once, with a message, instead of the wait for an answer that never comes.
void TestOffice::officeThatEndsAtOnce()
{
    office::TerminateStartedOffice();
    // A copy of the installed office's folders whose program ends at once.
    const QDir realProgram = QFileInfo(QFileInfo(QStandardPaths::findExecutable(QStringLiteral("soffice"))).canonicalFilePath()).dir();
    QDir realRoot = realProgram;
    QVERIFY(realRoot.cdUp());
    const QDir fake(dir_.filePath(QStringLiteral("ending-office")));
    QVERIFY(fake.mkpath(QStringLiteral("program")));
    const auto linkAll = [](const QDir& from, const QString& to, const QStringList& except) {
        for (const QString& entry : from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (!except.contains(entry))
                QFile::link(from.filePath(entry), to + u'/' + entry);
    };
    linkAll(realRoot, fake.path(), {QStringLiteral("program")});
    linkAll(realProgram, fake.filePath(QStringLiteral("program")), {QStringLiteral("soffice"), QStringLiteral("soffice.bin")});
    const QString program = fake.filePath(QStringLiteral("program/soffice"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

    office::Options ending = options_;
    ending.sofficePath = program;
    ending.pipeName = options_.pipeName + QStringLiteral("_ending");
    office::RegisterWordApplication(ending);
    const auto restore = qScopeGuard([this] { office::RegisterWordApplication(options_); });
    QElapsedTimer timer;
    timer.start();
    try {
        CreateOleObject(kProgId);
        QFAIL("created with an office that ended");
    } catch (const rtl::EOleSysError& error) {
        QVERIFY2(error.Message().contains(QStringLiteral("кодом 3")), qPrintable(error.Message()));
        QVERIFY2(error.Message().contains(program), qPrintable(error.Message()));
    }
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

// Two login sessions of one account each get an office of their own; one session always
// reaches the same one.
void TestOffice::pipeNamePerSession_data()
{
    QTest::addColumn<QStringList>("first");  // user id, session id, display
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("one session") << QStringList{"1000", "3", ":0"} << QStringList{"1000", "3", ":0"} << true;
    QTest::newRow("two sessions of one user") << QStringList{"1000", "3", ":0"} << QStringList{"1000", "4", ":0"} << false;
    QTest::newRow("two users") << QStringList{"1000", "3", ":0"} << QStringList{"1001", "3", ":0"} << false;
    QTest::newRow("no session id, two displays") << QStringList{"1000", "", ":10.0"} << QStringList{"1000", "", ":11.0"} << false;
    QTest::newRow("session id and display") << QStringList{"1000", "", "wayland-0"} << QStringList{"1000", "c2", ""} << false;
    QTest::newRow("nothing known") << QStringList{"1000", "", ""} << QStringList{"1000", "", ""} << true;
}

void TestOffice::pipeNamePerSession()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, same);
    const QString a = office::SessionPipeName(first[0].toUInt(), first[1], first[2]);
    const QString b = office::SessionPipeName(second[0].toUInt(), second[1], second[2]);
    QCOMPARE(a == b, same);
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_]+$"));
    QVERIFY2(safe.match(a).hasMatch() && safe.match(b).hasMatch(), qPrintable(a + u' ' + b));
    QVERIFY(a.contains(first[0]) && b.contains(second[0]));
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
    const auto [app, doc] = OpenInNewApplication(path);
    QVERIFY(!office::OfficeConnection::Instance().StartedByUs());
    ReplaceTag(app, "#1#", "в чужом офисе");
    QCOMPARE(TextOf(doc), QStringLiteral("в чужом офисе"));

    Call(Get(app, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});
    QVERIFY(!IsOpen(doc));
    QTest::qWait(500);
    QCOMPARE(user.state(), QProcess::Running);
}

// The test enters a mount namespace of its own while it is still a single thread, before it starts
// any office, so the office it starts shares the namespace and sees the same read-only folders.
int main(int argc, char** argv)
{
    privateMounts = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    TestOffice test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_office.moc"
