// The application object: the error report, the dispatch point, and the controls whose
// events reach handlers through it.
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/ClassRegistry.h"
#include "ui/Controls.h"
#include "ui/DateTimePicker.h"
#include "ui/Form.h"
#include "ui/MessageBox.h"
#include "ui/Reader.h"
#include "ui/StandardClasses.h"
#include "ui/Timer.h"

#include <QCheckBox>
#include <QTest>
#include <QTemporaryDir>

namespace {

// Message boxes asked for through the hook, in order; init clears it and gLog before each test.
QList<ui::MessageBoxRequest> gBoxes;
QStringList gLog;

// The reader fills CheckBox1 and Timer1 through these properties, since the tests use them right
// after ReadRootText, and the handlers are named in the form text.
class TProbeForm : public ui::TForm {
    Q_OBJECT
    Q_PROPERTY(ui::TCheckBox* CheckBox1 MEMBER CheckBox1)
    Q_PROPERTY(ui::TTimer* Timer1 MEMBER Timer1)

public:
    using ui::TForm::TForm;

    Q_INVOKABLE void CheckBox1Click(QObject*)
    {
        // Logs the state after the change, as 1 or 0.
        gLog << QStringLiteral("click %1").arg(CheckBox1->Checked());
        // The handler logs first, so the log shows the click even when it then throws.
        if (failClick)
            throw rtl::Exception(QStringLiteral("Ошибка в обработчике"));
    }
    Q_INVOKABLE void Timer1Timer(QObject*) { gLog << QStringLiteral("tick"); }

    ui::TCheckBox* CheckBox1 = nullptr;
    ui::TTimer* Timer1 = nullptr;
    bool failClick = false;
};

// The first form created becomes the main form; the second class gives a form that is not.
class TMainProbe : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/forms/Main.form")

public:
    using ui::TForm::TForm;
};

class TOtherProbe : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/forms/Other.form")

public:
    using ui::TForm::TForm;
};

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        app_ = new ui::TApplication;
        ui::RegisterStandardClasses();
        ui::Application->Title = QStringLiteral("OVAST");
        // Set once for every test: records each request and answers OK.
        ui::SetMessageBoxHook([](const ui::MessageBoxRequest& r) {
            gBoxes << r;
            return int(ui::mbOK);
        });
    }
    void cleanupTestCase() { delete app_; }
    void init()
    {
        gBoxes.clear();
        gLog.clear();
    }

    // A full stop is added when the last character's code is above that of ".".
    void errorReportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The rule compares character codes with that of ".", 46: "'" is 39 and stays, "/" is 47
        // and gets a full stop, digits and letters are higher still; an empty text stays empty.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("full stop") << "Готово." << "Готово.";
        QTest::newRow("exclamation") << "Стоп!" << "Стоп!";
        QTest::newRow("bracket") << "Поле (№)" << "Поле (№)";
        QTest::newRow("digit") << "Ошибка 42" << "Ошибка 42.";
        QTest::newRow("latin") << "Field not found" << "Field not found.";
        QTest::newRow("cyrillic") << "Нет файла" << "Нет файла.";
        QTest::newRow("quote") << "''" << "''";
        QTest::newRow("slash") << "a/" << "a/.";
    }
    void errorReportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // An exception escaping Dispatch becomes one error box with the application title and a
        // single OK button.
        ui::Application->Dispatch([&] { throw rtl::Exception(message); });
        QCOMPARE(gBoxes.size(), 1);
        QCOMPARE(gBoxes[0].text, shown);
        QCOMPARE(gBoxes[0].caption, QStringLiteral("OVAST"));
        QCOMPARE(gBoxes[0].icon, ui::MessageIcon::Error);
        QCOMPARE(gBoxes[0].buttons, int(ui::mbOK));
    }

    void silentAbortAndForeignErrors()
    {
        // EAbort shows nothing; a standard exception is shown by its what() text, with the full
        // stop added.
        ui::Application->Dispatch([] { throw rtl::EAbort(QStringLiteral("hidden")); });
        QVERIFY(gBoxes.isEmpty());
        ui::Application->Dispatch([] { throw std::runtime_error("bad thing"); });
        QCOMPARE(gBoxes.size(), 1);
        QCOMPARE(gBoxes[0].text, QStringLiteral("bad thing."));
    }

    // The check box fires OnClick after every change of state, the program's own included;
    // a handler's error reaches the program's caller, and the user's click is reported.
    void checkBoxClickFollowsEveryChange()
    {
        TProbeForm form;
        ui::Reader::ReadRootText(&form, "ProbeForm: TProbeForm { CheckBox1: TCheckBox { Caption = \"Брак\" OnClick = CheckBox1Click } }", QString());
        form.CheckBox1->SetChecked(true);
        // Setting the same state again is no change, so the log holds a single click.
        form.CheckBox1->SetChecked(true);
        QCOMPARE(gLog, QStringList({"click 1"}));

        form.failClick = true;
        // When the program changes the state, the handler's error reaches the caller, and the new
        // state stays.
        QVERIFY_THROWS_EXCEPTION(rtl::Exception, form.CheckBox1->SetChecked(false));
        QVERIFY(!form.CheckBox1->Checked());

        form.Show();
        auto* box = static_cast<QCheckBox*>(form.CheckBox1->Widget());
        // The click lands at x = 4, on the box itself. failClick is still set, so the error goes
        // to a message box instead of the caller.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(form.CheckBox1->Checked());
        QCOMPARE(gLog.last(), QStringLiteral("click 1"));
        QCOMPARE(gBoxes.size(), 1);
        QCOMPARE(gBoxes[0].text, QStringLiteral("Ошибка в обработчике."));
    }

    void timerTicksThroughItsHandler()
    {
        TProbeForm form;
        ui::Reader::ReadRootText(&form, "ProbeForm: TProbeForm { Timer1: TTimer { Interval = 10 OnTimer = Timer1Timer } }", QString());
        // Reading Interval and OnTimer leaves the timer running; QTRY_VERIFY waits for at least
        // two ticks.
        QVERIFY(form.Timer1->Running());
        QTRY_VERIFY(gLog.size() >= 2);
        form.Timer1->SetEnabled(false);
        QVERIFY(!form.Timer1->Running());
    }

    // A close request ends the program for the main window and only hides any other.
    void closeHidesAllButTheMainWindow()
    {
        TMainProbe* main = nullptr;
        TOtherProbe* other = nullptr;
        // CreateForm stores each new form in the pointer passed.
        ui::Application->CreateForm(main);
        ui::Application->CreateForm(other);
        QCOMPARE(ui::Application->MainForm(), main);
        other->Show();
        // Closing the other form only hides it; closing the main form ends the program.
        other->Close();
        QVERIFY(!other->Visible());
        QVERIFY(!ui::Application->Terminated());
        main->Show();
        main->Close();
        QVERIFY(ui::Application->Terminated());
    }

    // The date field shows the locale's long date without the weekday, which would not fit.
    void dateFieldFormat_data()
    {
        QTest::addColumn<QString>("longFormat");
        QTest::addColumn<QString>("shown");
        // The weekday goes together with the comma and space that join it, whether it comes first
        // or last.
        QTest::newRow("russian") << "dddd, d MMMM yyyy 'г.'" << "d MMMM yyyy 'г.'";
        QTest::newRow("english") << "dddd, MMMM d, yyyy" << "MMMM d, yyyy";
        QTest::newRow("weekday last") << "d. MMMM yyyy, dddd" << "d. MMMM yyyy";
        QTest::newRow("no weekday") << "d MMMM yyyy" << "d MMMM yyyy";
    }
    void dateFieldFormat()
    {
        QFETCH(QString, longFormat);
        QFETCH(QString, shown);
        QCOMPARE(ui::DateFieldFormat(longFormat), shown);
    }

private:
    ui::TApplication* app_ = nullptr;
};

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
