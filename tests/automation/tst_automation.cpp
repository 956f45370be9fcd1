/*
 * Tests an automation layer: value variants, late-bound calls made through the Get, Put and Call
 * helpers, dispatch objects described by a member table, error messages, and object creation by
 * ProgID. Recorder stands in for a server: it hands out ids in the order names are looked up and
 * logs each Invoke as one text line, so the tests can compare what the helpers sent. Finder
 * exposes properties and a method with named parameters from a table, and records what the method
 * receives. Each case runs between CoInitialize and CoUninitialize, and cleanup removes the
 * "word.application" registration that the creation cases install.
 */
#include "automation/OleAuto.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QSet>
#include <QtTest>

using namespace automation;

// Lets QTest data columns and QFETCH hold a Variant.
Q_DECLARE_METATYPE(automation::Variant)

namespace {

// Answers every name except those it is told to refuse, and writes down each invocation.
class Recorder : public IDispatch {
public:
    // What Invoke returns for one member: the status, plus the exception info copied out when the
    // caller gives a place for it.
    struct Failure {
        HRESULT status;
        ExcepInfo excep;
    };

    QStringList log;
    QHash<QString, Variant> results;  // by lower-case member name
    QSet<QString> unknown;            // lower-case names to refuse
    // Keyed by lower-case member name; Invoke checks this before results, so a failing member
    // never yields a result.
    QHash<QString, Failure> failures;

    HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) override
    {
        // Every slot starts as DISPID_UNKNOWN, so refused names keep that id while the other names
        // still get real ids; one refused name makes the whole call return DISP_E_UNKNOWNNAME.
        ids.assign(size_t(names.size()), DISPID_UNKNOWN);
        HRESULT status = S_OK;
        for (qsizetype n = 0; n < names.size(); ++n) {
            if (unknown.contains(names[n].toLower())) {
                status = DISP_E_UNKNOWNNAME;
                continue;
            }
            // An id is the name's position in names_, and every lookup appends, even for a name
            // already seen: looking up "documents", then "visible", then "visible" again gives ids
            // 0, 1 and 2.
            ids[size_t(n)] = DISPID(names_.size());
            names_ << names[n];
        }
        return status;
    }

    HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params, Variant* result,
                   ExcepInfo* excepInfo) override
    {
        const QString name = names_.value(member);
        // Each log line starts with the name as it was looked up, the flags, and 1 or 0 for
        // whether a result pointer was passed; arguments follow in the order the caller passed
        // them, and named ones are shown by name, with DISPID_PROPERTYPUT shown as "put".
        QStringList parts{QStringLiteral("%1 flags=%2 result=%3").arg(name).arg(flags).arg(result != nullptr)};
        for (const Variant& a : params.args)
            parts << a.Describe();
        for (const auto& [id, value] : params.named)
            parts << (id == DISPID_PROPERTYPUT ? QStringLiteral("put") : names_.value(id)) + QLatin1Char('=')
                         + value.Describe();
        log << parts.join(QStringLiteral("; "));
        if (failures.contains(name.toLower())) {
            const Failure& f = failures[name.toLower()];
            if (excepInfo)
                *excepInfo = f.excep;
            return f.status;
        }
        // A member with no stored result gives an empty Variant.
        if (result)
            *result = results.value(name.toLower());
        return S_OK;
    }

private:
    // Names in the order their ids were handed out; an id indexes this list.
    QStringList names_;
};

// A find object the way a server describes one by a member table.
class Finder : public DispatchObject {
public:
    QString text;
    QList<QStringList> executed;

    Finder()
    {
        // Text can be read and written; Found has only a getter and always reads true.
        AddProperty(QStringLiteral("Text"), [this] { return Variant(text); },
                    [this](const Variant& v) { text = v.ToString(); });
        AddProperty(QStringLiteral("Found"), [] { return Variant(true); });
        // The parameter names get ids by their place in this list, so FindText is 0 and Replace is
        // 1, as tableObjectLooksUpIgnoringCase checks.
        AddMethod(QStringLiteral("Execute"), {QStringLiteral("FindText"), QStringLiteral("Replace")},
                  [this](const Arguments& args) {
                      // Given(1) tells whether Replace was supplied; a Replace above 2 throws a
                      // DispatchError.
                      if (args.Given(1) && args[1].ToInt() > 2)
                          throw DispatchError(QStringLiteral("Value out of range.\r\n"));
                      // An argument left out reaches the method as the omitted marker, and
                      // Describe shows it as VT_ERROR 80020004.
                      executed << QStringList{args[0].Describe(), args[1].Describe()};
                      return Variant(true);
                  });
    }
};

}  // namespace

class TestAutomation : public QObject {
    Q_OBJECT

private slots:
    void init() { CoInitialize(); }
    void cleanup()
    {
        CoUninitialize();
        // Without this, a factory registered by one case would still answer in the next.
        UnregisterProgID(QStringLiteral("word.application"));
    }

    void variantEquality_data();
    void variantEquality();
    void variantConversions();
    void helpersInvokeAsWritten();
    void tableObjectLooksUpIgnoringCase();
    void failureMessages_data();
    void failureMessages();
    void creation_data();
    void creation();
    void replacingVariantReleasesObject();
};

void TestAutomation::variantEquality_data()
{
    QTest::addColumn<Variant>("a");
    QTest::addColumn<Variant>("b");
    QTest::addColumn<bool>("equal");
    // Static because ByRef refers to this storage, which must outlive the data function: the rows
    // are read later, in variantEquality.
    static QString text = QStringLiteral("abc");
    static Variant falseValue(false);
    QTest::newRow("false, false") << Variant(false) << Variant(false) << true;
    QTest::newRow("true, false") << Variant(true) << Variant(false) << false;
    // True is expected to equal the 32-bit integer -1 and to convert to it.
    QTest::newRow("true is -1") << Variant(true) << Variant(qint32(-1)) << true;
    QTest::newRow("empty, false") << Variant() << Variant(false) << false;
    QTest::newRow("string by reference") << Variant::ByRef(text) << Variant("abc") << true;
    QTest::newRow("variant by reference") << Variant::ByRef(falseValue) << Variant(false) << true;
    QTest::newRow("string, bool") << Variant("False") << Variant(false) << false;
    QTest::newRow("omitted") << Omitted() << Variant::Error(DISP_E_PARAMNOTFOUND) << true;
}

void TestAutomation::variantEquality()
{
    QFETCH(Variant, a);
    QFETCH(Variant, b);
    QFETCH(bool, equal);
    // Both orders are compared, so equality must hold the same way from either side.
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
}

void TestAutomation::variantConversions()
{
    QCOMPARE(Variant(true).ToInt(), -1);
    QCOMPARE(Variant().ToString(), QString());
    QCOMPARE(Variant(qint32(2)).ToString(), QStringLiteral("2"));
    QVERIFY(!Variant().ToBool());
    QVERIFY(Omitted().IsOmitted());
    QVERIFY(!Variant().IsOmitted());
    // The omitted marker is a by-reference variant, which the logs show as "VT_VARIANT|VT_BYREF ->
    // VT_ERROR 80020004".
    QCOMPARE(Omitted().Type(), quint16(VT_VARIANT | VT_BYREF));
    QVERIFY_THROWS_EXCEPTION(rtl::EVariantError, Variant("many").ToInt());
    QVERIFY_THROWS_EXCEPTION(rtl::EVariantError, Variant(qint32(1)).ToDispatch());
}

void TestAutomation::helpersInvokeAsWritten()
{
    auto app = std::make_shared<Recorder>();
    auto documents = std::make_shared<Recorder>();
    // Get must return an object here so that the call on "open" can go to the documents recorder.
    app->results.insert(QStringLiteral("documents"), Variant(DispatchPtr(documents)));
    app->results.insert(QStringLiteral("visible"), Variant(true));

    const Variant word{DispatchPtr(app)};
    QString path = QStringLiteral("/opt/ovast/protokol.doc");
    Call(Get(word, QStringLiteral("documents")), QStringLiteral("open"),
         {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
    Variant empty;
    // Put passes a by-reference value on as it is, as the put argument, with flags 4 and no result
    // pointer.
    Put(word, QStringLiteral("visible"), Variant::ByRef(empty));
    Put(word, QStringLiteral("visible"), true);
    const Variant visible = Get(word, QStringLiteral("visible"));
    // The named argument's id comes from the same lookup as the member's, so the log shows it by
    // name.
    Call(word, QStringLiteral("Execute"), {}, {{QStringLiteral("replace"), qint32(2)}});

    // Flags 3 is a property get that may also be a method call, 1 a method call and 4 a property
    // put; only the gets ask for a result.
    QCOMPARE(app->log, (QStringList{
        "documents flags=3 result=1",
        "visible flags=4 result=0; put=VT_VARIANT|VT_BYREF -> VT_EMPTY",
        "visible flags=4 result=0; put=VT_BOOL -1",
        "visible flags=3 result=1",
        "Execute flags=1 result=0; replace=VT_I4 2",
    }));
    QCOMPARE(documents->log, (QStringList{
        "open flags=1 result=0; VT_BSTR|VT_BYREF \"/opt/ovast/protokol.doc\"; "
        "VT_VARIANT|VT_BYREF -> VT_ERROR 80020004; VT_VARIANT|VT_BYREF -> VT_ERROR 80020004; "
        "VT_VARIANT|VT_BYREF -> VT_ERROR 80020004",
    }));
    QVERIFY(visible == Variant(true));
}

void TestAutomation::tableObjectLooksUpIgnoringCase()
{
    auto finder = std::make_shared<Finder>();
    const Variant find{DispatchPtr(finder)};

    Put(find, QStringLiteral("TEXT"), "#1#");
    QCOMPARE(Get(find, QStringLiteral("text")).ToString(), QStringLiteral("#1#"));
    // Only Replace is named, so FindText arrives omitted; the next call passes FindText by
    // position and leaves Replace omitted.
    Call(find, QStringLiteral("execute"), {}, {{QStringLiteral("REPLACE"), qint32(2)}});
    Call(find, QStringLiteral("Execute"), {"#2#"});
    QCOMPARE(finder->executed, (QList<QStringList>{
        {"VT_ERROR 80020004", "VT_I4 2"},
        {"VT_BSTR \"#2#\"", "VT_ERROR 80020004"},
    }));

    std::vector<DISPID> ids;
    // ids[0] belongs to the method; the parameter ids follow the table order, not the order they
    // are asked for.
    QCOMPARE(finder->GetIDsOfNames({"execute", "replace", "findtext"}, ids), S_OK);
    QCOMPARE(ids[1], 1);
    QCOMPARE(ids[2], 0);
    QCOMPARE(finder->GetIDsOfNames({"execute", "wrap"}, ids), DISP_E_UNKNOWNNAME);
}

void TestAutomation::failureMessages_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("namedArgument");
    QTest::addColumn<qint32>("status");
    QTest::addColumn<QString>("description");
    QTest::addColumn<qint32>("scode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint32>("code");

    // Unknown names are refused at lookup, before any Invoke; code 0 means a plain EOleError
    // rather than an EOleSysError.
    QTest::newRow("unknown member") << "Nothing" << "" << 0 << "" << 0
                                    << "Method 'Nothing' not supported by automation object" << 0;
    QTest::newRow("unknown named argument")
        << "Execute" << "Nosuch" << 0 << "" << 0
        << "Method 'Execute' not supported by automation object" << 0;
    // Trailing blanks, line breaks and periods are cut from the server's description, and the
    // server's scode becomes the error code.
    QTest::newRow("server description trimmed")
        << "open" << "" << DISP_E_EXCEPTION << "Файл не найден. \r\n." << qint32(0x800A1066u)
        << "Файл не найден" << qint32(0x800A1066u);
    // With no description, the message is the system text for the scode.
    QTest::newRow("no description: system text of the server's code")
        << "open" << "" << DISP_E_EXCEPTION << "" << E_FAIL << "Unspecified error" << E_FAIL;
    // With neither, the message is "OLE error" followed by the code as eight upper-case hex
    // digits.
    QTest::newRow("no description, no system text")
        << "open" << "" << DISP_E_EXCEPTION << "" << qint32(0x800a1066u)
        << "OLE error 800A1066" << qint32(0x800A1066u);
    // A failing status with no exception info gives the status's system text, and the status
    // becomes the code.
    QTest::newRow("failing status") << "Text" << "" << DISP_E_TYPEMISMATCH << "" << 0
                                    << "Type mismatch" << DISP_E_TYPEMISMATCH;
    QTest::newRow("failing status, no system text")
        << "Text" << "" << qint32(0x80abcdefu) << "" << 0 << "OLE error 80ABCDEF"
        << qint32(0x80ABCDEFu);
}

void TestAutomation::failureMessages()
{
    QFETCH(QString, member);
    QFETCH(QString, namedArgument);
    QFETCH(qint32, status);
    QFETCH(QString, description);
    QFETCH(qint32, scode);
    QFETCH(QString, message);
    QFETCH(qint32, code);

    auto object = std::make_shared<Recorder>();
    object->unknown = {QStringLiteral("nothing"), QStringLiteral("nosuch")};
    // Rows with status 0 install no failure; their error has to come from the refused names.
    if (status != 0)
        object->failures.insert(member.toLower(), {status, {QStringLiteral("Writer"), description, scode}});

    try {
        if (namedArgument.isEmpty())
            Call(Variant(DispatchPtr(object)), member, {Omitted()});
        else
            Call(Variant(DispatchPtr(object)), member, {}, {{namedArgument, qint32(2)}});
        QFAIL("no error raised");
    } catch (const rtl::EOleError& error) {
        QCOMPARE(error.Message(), message);
        auto* sys = dynamic_cast<const rtl::EOleSysError*>(&error);
        // Only an EOleSysError carries a code; any other error counts as code 0.
        QCOMPARE(sys ? sys->ErrorCode() : 0, code);
    }
    if (status == 0)
        QVERIFY(object->log.isEmpty());
}

void TestAutomation::creation_data()
{
    QTest::addColumn<QString>("progId");
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<qint32>("factoryStatus");
    QTest::addColumn<QString>("errorInfo");
    QTest::addColumn<QString>("message");

    // Registration is under the lower-case name, so this row checks that lookup ignores case.
    QTest::newRow("registered, other case") << "Word.Application" << true << S_OK << "" << "";
    QTest::newRow("not registered") << "excel.application" << true << S_OK << "" << "Invalid class string";
    QTest::newRow("not initialized") << "word.application" << false << S_OK << ""
                                     << "CoInitialize has not been called";
    // Text set by the factory with SetErrorInfo replaces the system text, cut in the same way as a
    // server description.
    QTest::newRow("server's own description")
        << "word.application" << true << CO_E_SERVER_EXEC_FAILURE
        << "Текстовый процессор не установлен.\n" << "Текстовый процессор не установлен";
    QTest::newRow("server failure without description")
        << "word.application" << true << CO_E_SERVER_EXEC_FAILURE << "" << "Server execution failed";
    QTest::newRow("unknown code") << "word.application" << true << qint32(0x80070002u) << ""
                                  << "OLE error 80070002";
}

void TestAutomation::creation()
{
    QFETCH(QString, progId);
    QFETCH(bool, initialized);
    QFETCH(qint32, factoryStatus);
    QFETCH(QString, errorInfo);
    QFETCH(QString, message);

    RegisterProgID(QStringLiteral("word.application"), [&](DispatchPtr& object) {
        if (factoryStatus != S_OK) {
            if (!errorInfo.isEmpty())
                SetErrorInfo(errorInfo);
            return factoryStatus;
        }
        object = std::make_shared<Recorder>();
        return S_OK;
    });
    if (!initialized)
        CoUninitialize();

    // A failed creation must leave the variant holding this earlier object, since the assignment
    // never happens when CreateOleObject throws.
    auto previous = std::make_shared<Recorder>();
    Variant wordApp{DispatchPtr(previous)};
    try {
        wordApp = CreateOleObject(progId);
        QVERIFY2(message.isEmpty(), "created where it should fail");
        QVERIFY(wordApp.IsObject());
        QVERIFY(wordApp.ToDispatch() != previous);
    } catch (const rtl::EOleSysError& error) {
        QCOMPARE(error.Message(), message);
        QVERIFY(wordApp.ToDispatch() == previous);
    }
    if (!initialized)
        CoInitialize();
}

void TestAutomation::replacingVariantReleasesObject()
{
    RegisterProgID(QStringLiteral("word.application"), [](DispatchPtr& object) {
        object = std::make_shared<Recorder>();
        return S_OK;
    });
    Variant wordApp = CreateOleObject(QStringLiteral("word.application"));
    std::weak_ptr<IDispatch> first = wordApp.ToDispatch();
    wordApp = CreateOleObject(QStringLiteral("word.application"));
    // Expired means the variant held the only strong reference, and the second assignment let it
    // go.
    QVERIFY(first.expired());
    QVERIFY(wordApp.IsObject());
    wordApp = Variant();
    QVERIFY(wordApp.IsEmpty());
}

QTEST_GUILESS_MAIN(TestAutomation)
#include "tst_automation.moc"
