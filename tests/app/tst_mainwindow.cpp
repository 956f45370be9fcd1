// The main window and the holder window at work on a real database made from the demo data:
// lookup box selections, the next-test date and reject mark, bound edits, the navigator and
// the posting of pending edits when the program ends.
#include "../db/DbTestSupport.h"
#include "AppTestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit8.h"
#include "db/DataClasses.h"
#include "dbui/DataControls.h"
#include "dbui/PendingEdits.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/StandardClasses.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using dbui::TDBNavigator;

namespace {

// A kind of equipment without test parameters: its periodicity text is empty.
const QString kMats = QStringLiteral("Коврики диэлектрические");

// The test records as the file holds them.
const QString kTestRecords = QStringLiteral(
    "SELECT \"Код\" || '|' || \"Средство\" || '|' || \"№\" || '|' || ifnull(\"колличество\", '') FROM \"дата\" "
    "ORDER BY \"Код\"");

}  // namespace

class MainWindowTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterClasses(); }

    void init()
    {
        MakeDatabase();
        ExecSql(dbPath_, QStringLiteral("INSERT INTO \"защитное средство\" (\"Средство\", \"Организация\") "
                                        "VALUES ('%1', '%1');").arg(kMats));
    }

    void cleanup() { DestroyAll(); }

    // Before any selection every lookup box is empty; the bound edits show the first test
    // record of the first kind and Form8 its parameters.
    void startState()
    {
        Start();
        for (auto* box : {Form1->DBLookupComboBox1, Form1->DBLookupComboBox2, Form1->DBLookupComboBox3,
                          Form1->DBLookupComboBox4, Form1->DBLookupComboBox10, Form1->DBLookupComboBox12}) {
            QVERIFY(box->KeyValue().isNull());
            QCOMPARE(box->Text(), QString());
        }
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("1"));
        QCOMPARE(Form1->DBEdit3->Text(), QStringLiteral("12"));
        QCOMPARE(Form8->DBEdit1->Text(), QStringLiteral("180"));
        QCOMPARE(Form8->DBEdit4->Text(), QStringLiteral("6 кВ"));
        QCOMPARE(Form8->DBEdit6->Text(), QString());
        QCOMPARE(Form1->Label9->Caption(), QString());
        QCOMPARE(Form1->Edit1->Text(), QString());
        QCOMPARE(Form1->Edit2->Text(), QString());
        QCOMPARE(Form1->Edit3->Text(), QStringLiteral("-----------------"));
        QVERIFY(!Form1->CheckBox1->Checked());
        QVERIFY(boxes_.isEmpty());
    }

    // A field the main window binds is missing: reported naming the control, and start-up
    // goes on. One that Form8 binds makes its creation fail with the same message.
    void missingFields()
    {
        ExecSql(dbPath_, QStringLiteral("ALTER TABLE \"дата\" RENAME COLUMN \"№\" TO \"Номер\";"
                                        "ALTER TABLE \"Токи и напряжения\" RENAME COLUMN \"Переодичность\" TO \"Дни\";"));
        QDir::setCurrent(dir_->path());
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        QVERIFY(boxes_.size() >= 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("DBEdit2: Field '№' not found."));
        QVERIFY(DataModule2->ADOTable4->Active());
        try {
            ui::Application->CreateForm(Form8);
            QFAIL("Form8 was made");
        } catch (const rtl::Exception& e) {
            QCOMPARE(e.Message(), QStringLiteral("DBEdit1: Field 'Переодичность' not found"));
        }
        QCOMPARE(Form8, nullptr);
    }

    void layoutAndTabOrder()
    {
        Start();
        QCOMPARE(Form1->DBLookupComboBox2->Widget()->geometry(), QRect(176, 48, 185, 21));
        QCOMPARE(Form1->DBEdit5->Widget()->geometry(), QRect(8, 152, 673, 21));
        QCOMPARE(Form1->DBNavigator1->Widget()->geometry(), QRect(480, 80, 175, 41));
        QCOMPARE(Form1->DBLookupComboBox12->Widget()->geometry(), QRect(496, 280, 161, 21));
        QCOMPARE(Form8->DBEdit1->Widget()->geometry(), QRect(40, 152, 89, 21));

        const QList<QWidget*> expected = {
            Form1->DBLookupComboBox1->Widget(), Form1->DBLookupComboBox2->Widget(), Form1->DBEdit2->Widget(),
            Form1->DBEdit3->Widget(), Form1->DBLookupComboBox10->Widget(), Form1->DBLookupComboBox12->Widget(),
            Form1->DBLookupComboBox3->Widget(), Form1->DBLookupComboBox4->Widget(), Form1->DBEdit4->Widget(),
            Form1->DBEdit5->Widget(), Form1->DateTimePicker2->Widget(), Form1->CheckBox1->Widget(),
        };
        QList<QWidget*> chain;
        for (QWidget* w = expected.first(); chain.size() < expected.size(); w = w->nextInFocusChain())
            if (expected.contains(w) && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        QCOMPARE(chain, expected);
        QCOMPARE(Form1->SpeedButton1->Widget()->focusPolicy(), Qt::NoFocus);
        for (QToolButton* b : Form1->DBNavigator1->Widget()->findChildren<QToolButton*>())
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }

    // The kind box positions the kinds, and with them the four details and Form8, before its
    // handler runs: the handler reads the new kind's periodicity.
    void kindSelectionMovesTheDetailsBeforeTheHandler()
    {
        Start();
        const rtl::TDateTime testDate = rtl::DateOf(QDate(2011, 2, 4));
        Form1->DateTimePicker2->SetDate(testDate);
        Form1->DBLookupComboBox2->SelectKey(kGaloshes);

        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGaloshes);
        QCOMPARE(DataModule2->ADOTable2->FieldByName(QStringLiteral("Средство"))->DisplayText(), kGaloshes);
        QCOMPARE(PeriodicityText, QStringLiteral("365"));
        QCOMPARE(NextTestDate, rtl::DateOf(QDate(2012, 2, 4)));
        QCOMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2012, 2, 4))));
        QCOMPARE(Form1->Edit2->Text(), rtl::DateToStr(testDate));
        QCOMPARE(Form1->Edit1->Text(), QString());
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("4"));
        QCOMPARE(Form1->DBEdit5->Text(), QStringLiteral("Ток утечки не более 2 мА"));
        QCOMPARE(Form8->DBEdit4->Text(), QStringLiteral("3,5 кВ"));
        QCOMPARE(Column(DataModule2->ADOTable7, QStringLiteral("Порог ажигания")), QStringList{"не нормируется"});
        QCOMPARE(Column(DataModule2->ADOTable8, QStringLiteral("Ток утечки через изделие")), QStringList{"не более 2 мА"});
        QVERIFY(boxes_.isEmpty());
    }

    // The same key again fires OnClick without moving the list (the test records stay where
    // the navigator put them); a key not found clears the text and still fires OnClick.
    void selectionSteps()
    {
        Start();
        Form1->DBLookupComboBox2->SelectKey(kGloves);
        DataModule2->ADOTable3->Next();
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("2"));
        Form1->Label9->SetCaption(QString());
        PeriodicityText.clear();

        Form1->DBLookupComboBox2->SelectKey(kGloves);
        QCOMPARE(DataModule2->ADOTable2->RecNo(), 0);
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("2"));
        QCOMPARE(PeriodicityText, QStringLiteral("180"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGloves);

        Form1->DBLookupComboBox1->SelectKey(QStringLiteral("нет такой организации"));
        QCOMPARE(Form1->DBLookupComboBox1->Text(), QString());
        QCOMPARE(Form1->DBLookupComboBox1->KeyValue(), QVariant(QStringLiteral("нет такой организации")));
    }

    // The kinds moved by anything but the box (another window's grid, navigator or box): the
    // box shows the kind the cursor is on, and once the move is over the next-test date is
    // computed for it, as after a selection. A kind whose periodicity is no number says
    // nothing there; the report's own refresh does.
    void kindBoxFollowsMovesMadeElsewhere()
    {
        Start();
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        Form1->DBLookupComboBox2->SelectKey(kGloves);
        QCOMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2011, 8, 3))));

        QVERIFY(DataModule2->ADOTable2->Locate(QStringLiteral("Средство"), kGaloshes));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGaloshes);
        QCOMPARE(Form1->DBLookupComboBox2->KeyValue(), QVariant(kGaloshes));
        QTRY_COMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2012, 2, 4))));
        QCOMPARE(PeriodicityText, QStringLiteral("365"));

        DataModule2->ADOTable2->Last();
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kMats);
        QTRY_COMPARE(PeriodicityText, QString());
        QTest::qWait(2 * QApplication::keyboardInputInterval());
        QVERIFY2(boxes_.isEmpty(), qPrintable(BoxTexts().join(u'\n')));
    }

    // Up and Down step through the list source; typed characters find the first record that
    // starts with them, ignoring case.
    void keyboardSelectionOnTheClosedBox()
    {
        Start();
        QWidget* box = Form1->DBLookupComboBox2->Widget();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGaloshes);
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGloves);

        Type(box, QStringLiteral("кл"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kPliers);
        QCOMPARE(Form1->DBEdit5->Text(), QStringLiteral("Испытывается изолирующая часть"));
        QCOMPARE(PeriodicityText, QStringLiteral("730"));
        QVERIFY(boxes_.isEmpty());
    }

    // A kind without a periodicity selected by typing: the selection is made and the parse
    // error is reported, not dropped, once typing pauses.
    void typedSelectionReportsErrors()
    {
        Start();
        Type(Form1->DBLookupComboBox2->Widget(), QStringLiteral("к"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kPliers);
        const QString shown = Form1->Label9->Caption();
        QVERIFY(!shown.isEmpty());
        Type(Form1->DBLookupComboBox2->Widget(), QStringLiteral("о"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kMats);
        QCOMPARE(Form8->DBEdit1->Text(), QString());
        QCOMPARE(Form1->Label9->Caption(), shown);
        QVERIFY(boxes_.isEmpty());
        QTRY_COMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("'' is not a valid integer value."));
        QCOMPARE(boxes_[0].caption, QStringLiteral("OVAST"));
    }

    // A prefix typed quickly over a kind whose periodicity is no whole number ends where the
    // whole prefix leads, with no message; the same kind typed alone is reported once typing
    // pauses, and only once.
    void typedPrefixPassesABadPeriodicity()
    {
        ExecSql(dbPath_, QStringLiteral("UPDATE \"Токи и напряжения\" SET \"Переодичность\" = '1-2' WHERE \"Средство\" = '%1';"
                                        "INSERT INTO \"Токи и напряжения\" (\"Средство\", \"Переодичность\") VALUES ('%2', 30);")
                             .arg(kPliers, kMats));
        Start();
        ShowAndFocus(Form1, Form1->DBLookupComboBox2);
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));
        QWidget* box = Form1->DBLookupComboBox2->Widget();
        Type(box, QStringLiteral("ков"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kMats);
        QCOMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2011, 3, 6))));
        QTest::qWait(2 * QApplication::keyboardInputInterval());
        QVERIFY(boxes_.isEmpty());

        Type(box, QStringLiteral("к"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kPliers);
        QVERIFY(boxes_.isEmpty());
        QTRY_COMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("'1-2' is not a valid integer value."));
        QTest::qWait(2 * QApplication::keyboardInputInterval());
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2011, 3, 6))));
    }

    // After the kind changes, a threshold or leakage box whose list no longer holds its
    // selection shows nothing and gives the report an empty text; a selection the new kind
    // also lists stays.
    void detailLookupBoxesFollowTheKind()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBLookupComboBox2);
        QWidget* kindBox = Form1->DBLookupComboBox2->Widget();
        dbui::TDBLookupComboBox* threshold = Form1->DBLookupComboBox3;
        dbui::TDBLookupComboBox* leakage = Form1->DBLookupComboBox4;
        Type(kindBox, QStringLiteral("пе"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGloves);
        Type(threshold->Widget(), QStringLiteral("н"));
        Type(leakage->Widget(), QStringLiteral("н"));
        QCOMPARE(threshold->Text(), QStringLiteral("не нормируется"));
        QCOMPARE(leakage->Text(), QStringLiteral("не более 6 мА"));

        QTest::keyClick(kindBox, Qt::Key_Down);
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGaloshes);
        QCOMPARE(threshold->Text(), QStringLiteral("не нормируется"));
        QCOMPARE(threshold->KeyValue(), QVariant(QStringLiteral("не нормируется")));
        QCOMPARE(leakage->Text(), QString());
        QVERIFY(leakage->KeyValue().isNull());

        QTest::qWait(2 * QApplication::keyboardInputInterval());
        Type(leakage->Widget(), QStringLiteral("н"));
        QCOMPARE(leakage->Text(), QStringLiteral("не более 2 мА"));
        // The kinds moved elsewhere, as another window would: the same rule.
        QVERIFY(DataModule2->ADOTable2->Locate(QStringLiteral("Средство"), kPliers));
        QCOMPARE(threshold->Text(), QStringLiteral("не нормируется"));
        QCOMPARE(leakage->Text(), QString());
        QVERIFY(DataModule2->ADOTable2->Locate(QStringLiteral("Средство"), kMats));
        QCOMPARE(threshold->Text(), QString());
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kMats);
        QVERIFY(boxes_.isEmpty());
    }

    void dropDownList()
    {
        Start();
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Window()));
        auto* box = static_cast<QComboBox*>(Form1->DBLookupComboBox2->Widget());
        Form1->DBLookupComboBox2->DropDown();
        QVERIFY(Form1->DBLookupComboBox2->DroppedDown());
        QCOMPARE(box->count(), 11);
        QAbstractItemView* list = box->view();
        QCOMPARE(list->viewport()->height() / list->sizeHintForRow(0), 7);
        QVERIFY(list->window()->width() >= box->width());
        QCOMPARE(list->window()->x(), box->mapToGlobal(QPoint(0, 0)).x());
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        QVERIFY(!Form1->DBLookupComboBox2->DroppedDown());
        QCOMPARE(Form1->DBLookupComboBox2->Text(), QStringLiteral("Боты диэлектрические"));
        QCOMPARE(PeriodicityText, QStringLiteral("1095"));

        Form1->DBLookupComboBox2->DropDown();
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QVERIFY(!Form1->DBLookupComboBox2->DroppedDown());
        QCOMPARE(Form1->DBLookupComboBox2->Text(), QStringLiteral("Боты диэлектрические"));
    }

    // What each of the three handlers writes, with the reject box ticked or not.
    void handlers()
    {
        Start();
        const rtl::TDateTime testDate = rtl::DateOf(QDate(2011, 2, 4));
        const QString testText = rtl::DateToStr(testDate);
        const QString nextText = rtl::DateToStr(rtl::DateOf(QDate(2011, 8, 3)));  // 180 days on
        Form1->DateTimePicker2->SetDate(testDate);

        Form1->CheckBox1->SetChecked(true);
        QCOMPARE(Form1->Label9->Caption(), QStringLiteral("БРАК"));
        QCOMPARE(Form1->Edit1->Text(), QString());
        QCOMPARE(Form1->Edit2->Text(), QString());

        Form1->CheckBox1->SetChecked(false);
        QCOMPARE(Form1->Label9->Caption(), nextText);
        QCOMPARE(Form1->Edit1->Text(), nextText);
        QCOMPARE(Form1->Edit2->Text(), testText);

        // Ticked, then a kind selected: the date shows while the box stays ticked.
        Form1->CheckBox1->SetChecked(true);
        Form1->Edit1->SetText(QString());
        Form1->DBLookupComboBox2->SelectKey(kGaloshes);
        QVERIFY(Form1->CheckBox1->Checked());
        QCOMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2012, 2, 4))));
        QCOMPARE(Form1->Edit1->Text(), QString());

        // The report button with the box ticked: the window shows the date, the report gets
        // the dashes; a new test date counts from the button press. The conclusion and the
        // tester are chosen, so that nothing is asked before the report.
        Form1->DBLookupComboBox10->SelectStep(1);
        Form1->DBLookupComboBox12->SelectStep(1);
        Form1->CheckBox1->SetChecked(false);
        Form1->CheckBox1->SetChecked(true);
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 3, 1)));
        ui::Application->Dispatch([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(Form1->Label9->Caption(), rtl::DateToStr(rtl::DateOf(QDate(2012, 2, 29))));
        QCOMPARE(Form1->Edit1->Text(), QStringLiteral("-----------------"));
        QCOMPARE(Form1->Edit2->Text(), rtl::DateToStr(rtl::DateOf(QDate(2011, 3, 1))));

        Form1->CheckBox1->SetChecked(false);
        ui::Application->Dispatch([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(Form1->Edit1->Text(), rtl::DateToStr(rtl::DateOf(QDate(2012, 2, 29))));
        // No word processor is registered here: each press ends where the report begins.
        QCOMPARE(boxes_.size(), 2);
        for (const ui::MessageBoxRequest& box : boxes_)
            QCOMPARE(box.text, QStringLiteral("Invalid class string."));
    }

    void refreshFailures_data()
    {
        QTest::addColumn<QString>("periodicity");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QStringLiteral("'' is not a valid integer value");
        QTest::newRow("past the year 9999") << QStringLiteral("3000000")
                                            << QStringLiteral("Date is out of the range 01.01.0001 to 31.12.9999");
        QTest::newRow("before the year 1") << QStringLiteral("-800000")
                                           << QStringLiteral("Date is out of the range 01.01.0001 to 31.12.9999");
    }

    // A failed refresh stops the handler: Edit2 and PeriodicityText are new, Edit1 and
    // Label9 keep their texts, and the error goes to the report.
    void refreshFailures()
    {
        QFETCH(QString, periodicity);
        QFETCH(QString, message);
        ExecSql(dbPath_, QStringLiteral("UPDATE \"Токи и напряжения\" SET \"Переодичность\" = %1 "
                                        "WHERE \"Средство\" = '%2';")
                             .arg(periodicity.isEmpty() ? QStringLiteral("NULL") : periodicity, kGloves));
        Start();
        Form1->Edit1->SetText(QStringLiteral("old"));
        Form1->Label9->SetCaption(QStringLiteral("old"));
        Form1->DateTimePicker2->SetDate(rtl::DateOf(QDate(2011, 2, 4)));

        ui::Application->Dispatch([] { Form1->SpeedButton1->Click(); });
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, message + u'.');
        QCOMPARE(Form1->Edit1->Text(), QStringLiteral("old"));
        QCOMPARE(Form1->Label9->Caption(), QStringLiteral("old"));
        QCOMPARE(Form1->Edit2->Text(), rtl::DateToStr(rtl::DateOf(QDate(2011, 2, 4))));
        QCOMPARE(PeriodicityText, periodicity);
    }

    // Typing puts the record into editing; readers see the typed text before anything is
    // stored; leaving the edit stores it into the field, posting writes the file.
    void boundEditTyping()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBEdit2);
        auto* edit = static_cast<QLineEdit*>(Form1->DBEdit2->Widget());
        edit->selectAll();
        Type(edit, QStringLiteral("41-Б"));
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("41-Б"));
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsEdit);
        QCOMPARE(DataModule2->ADOTable3->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("1"));

        Form1->DBEdit3->Widget()->setFocus();
        QCOMPARE(DataModule2->ADOTable3->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("41-Б"));
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"№\" FROM \"дата\" WHERE \"Код\" = 1")), QStringList{"1"});

        Form1->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"№\" FROM \"дата\" WHERE \"Код\" = 1")), QStringList{"41-Б"});
        QVERIFY(boxes_.isEmpty());
    }

    // Typing where the kind has no test record starts a new one under that kind, and what
    // was typed stays in the box.
    void typingWithoutARecordStartsOne()
    {
        Start();
        Form1->DBLookupComboBox2->SelectKey(kPliers);
        ShowAndFocus(Form1, Form1->DBEdit2);
        Type(Form1->DBEdit2->Widget(), QStringLiteral("99"));
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsInsert);
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("99"));
        Form1->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Средство\" || '/' || \"№\" FROM \"дата\" WHERE \"Код\" > 9")),
                 QStringList{kPliers + QStringLiteral("/99")});
        QVERIFY(boxes_.isEmpty());
    }

    // A number field refuses letters; a text field takes at most its declared length; Esc
    // brings back the stored value; the engine's own key cannot be typed into; no row, no text.
    void boundEditLimits()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBEdit3);
        auto* quantity = static_cast<QLineEdit*>(Form1->DBEdit3->Widget());
        quantity->selectAll();
        Type(quantity, QStringLiteral("3a4"));
        QCOMPARE(quantity->text(), QStringLiteral("34"));
        QTest::keyClick(quantity, Qt::Key_Escape);
        QCOMPARE(quantity->text(), QStringLiteral("12"));
        QCOMPARE(quantity->selectedText(), QStringLiteral("12"));

        QCOMPARE(static_cast<QLineEdit*>(Form1->DBEdit2->Widget())->maxLength(), 50);
        QCOMPARE(static_cast<QLineEdit*>(Form1->DBEdit5->Widget())->maxLength(), 255);
        QCOMPARE(Form1->DBEdit4->Text(), QStringLiteral("1"));
        QVERIFY(static_cast<QLineEdit*>(Form1->DBEdit4->Widget())->isReadOnly());

        Form1->DBLookupComboBox2->SelectKey(kPliers);
        QCOMPARE(Form1->DBEdit2->Text(), QString());
        QCOMPARE(Form1->DBEdit4->Text(), QString());
    }

    // A stored text longer than its field's declared size shows whole and so reaches the
    // report whole; the size limits only what is typed.
    void boundEditShowsTheWholeStoredText()
    {
        const QString stored = QStringLiteral("Испытание под напряжением. ").repeated(12);
        QVERIFY(stored.size() > 255);
        ExecSql(dbPath_, QStringLiteral("UPDATE \"Токи и напряжения\" SET \"Специальные требования\" = '%1' "
                                        "WHERE \"Средство\" = '%2';").arg(stored, kGloves));
        Start();
        QCOMPARE(Form1->DBEdit5->Text(), stored);
        ShowAndFocus(Form1, Form1->DBEdit5);
        auto* edit = static_cast<QLineEdit*>(Form1->DBEdit5->Widget());
        QCOMPARE(edit->text(), stored);
        edit->end(false);
        Type(edit, QStringLiteral("x"));
        QCOMPARE(edit->text(), stored);
        edit->selectAll();
        Type(edit, QString(300, u'я'));
        QCOMPARE(edit->text(), QString(255, u'я'));
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), stored);
        // Deleting inside the long text keeps the cursor where the user works, and Esc still
        // has typing to undo.
        edit->setCursorPosition(10);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), stored.left(9) + stored.mid(10));
        QCOMPARE(edit->cursorPosition(), 9);
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), stored);
        QVERIFY(boxes_.isEmpty());
    }

    void navigatorButtons()
    {
        Start();
        TDBNavigator* nav = Form1->DBNavigator1;
        QCOMPARE(nav->VisibleButtons(), TDBNavigator::TButtonSet(TDBNavigator::nbPrior | TDBNavigator::nbNext
                                                                 | TDBNavigator::nbInsert | TDBNavigator::nbDelete
                                                                 | TDBNavigator::nbPost));
        QCOMPARE(nav->Button(TDBNavigator::nbPrior)->geometry(), QRect(0, 0, 35, 41));
        QCOMPARE(nav->Button(TDBNavigator::nbPost)->geometry(), QRect(140, 0, 35, 41));
        QVERIFY(nav->Button(TDBNavigator::nbFirst)->isHidden());

        const auto enabled = [nav] {
            QString s;
            for (auto b : {TDBNavigator::nbPrior, TDBNavigator::nbNext, TDBNavigator::nbInsert,
                           TDBNavigator::nbDelete, TDBNavigator::nbPost})
                s += nav->Button(b)->isEnabled() ? u'1' : u'0';
            return s;
        };
        QCOMPARE(enabled(), QStringLiteral("01110"));
        nav->Button(TDBNavigator::nbNext)->click();
        QCOMPARE(enabled(), QStringLiteral("11110"));
        nav->Button(TDBNavigator::nbNext)->click();
        QCOMPARE(enabled(), QStringLiteral("10110"));
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("3"));
        nav->Button(TDBNavigator::nbInsert)->click();
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsInsert);
        QCOMPARE(enabled().right(3), QStringLiteral("111"));
        nav->Button(TDBNavigator::nbPrior)->click();
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);

        Form1->DBLookupComboBox2->SelectKey(kPliers);
        QCOMPARE(enabled(), QStringLiteral("00100"));
        DataModule2->ADOTable3->Close();
        QCOMPARE(enabled(), QStringLiteral("00000"));
        QCOMPARE(Form1->DBEdit2->Text(), QString());
    }

    void navigatorDelete()
    {
        Start();
        const QString rows = QStringLiteral("SELECT \"№\" FROM \"дата\" WHERE \"Средство\" = '%1'").arg(kGloves);
        answer_ = ui::mbCancel;
        Form1->DBNavigator1->Button(TDBNavigator::nbDelete)->click();
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("Delete record?"));
        QCOMPARE(boxes_[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(boxes_[0].buttons, ui::mbOK | ui::mbCancel);
        QCOMPARE(FileColumn(dbPath_, rows), QStringList({"1", "2", "3"}));
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("1"));

        answer_ = ui::mbOK;
        Form1->DBNavigator1->Button(TDBNavigator::nbDelete)->click();
        QCOMPARE(FileColumn(dbPath_, rows), QStringList({"2", "3"}));
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("2"));
    }

    // A new record started in the main window and then given a kind stays new, in that kind:
    // what is typed next goes into it, and no record the user did not move to changes.
    void newRecordFollowsTheChosenKind_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("navigator +") << false;
        QTest::newRow("Ctrl+Insert") << true;
    }
    void newRecordFollowsTheChosenKind()
    {
        QFETCH(bool, byKeys);
        Start();
        ShowAndFocus(Form1, Form1->DBEdit2);
        const QStringList before = FileColumn(dbPath_, kTestRecords);
        if (byKeys)
            QTest::keyClick(Form1->DBEdit2->Widget(), Qt::Key_Insert, Qt::ControlModifier);
        else
            Form1->DBNavigator1->Button(TDBNavigator::nbInsert)->click();
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsInsert);

        ui::Application->Dispatch([] { Form1->DBLookupComboBox2->SelectKey(kGaloshes); });
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsInsert);
        QCOMPARE(Form1->DBEdit2->Text(), QString());
        QCOMPARE(Form1->DBEdit5->Text(), QStringLiteral("Ток утечки не более 2 мА"));
        auto* number = static_cast<QLineEdit*>(Form1->DBEdit2->Widget());
        Type(number, QStringLiteral("555"));
        Type(Form1->DBEdit3->Widget(), QStringLiteral("7"));
        Form1->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        QVERIFY2(boxes_.isEmpty(), qPrintable(BoxTexts().join(u'\n')));
        QCOMPARE(FileColumn(dbPath_, kTestRecords), before + QStringList{QStringLiteral("10|%1|555|7").arg(kGaloshes)});
        QCOMPARE(Form1->DBEdit2->Text(), QStringLiteral("555"));
    }

    // A kind whose test records cannot be told (no value for them to carry): the new record
    // cannot follow it; the user is told, and nothing is kept of it.
    void newRecordCannotFollowAKindWithoutKey()
    {
        const QString keyless = QStringLiteral("Средство без ключа");
        ExecSql(dbPath_, QStringLiteral("INSERT INTO \"защитное средство\" (\"Средство\") VALUES ('%1');").arg(keyless));
        Start();
        Form1->Show();
        const QStringList before = FileColumn(dbPath_, kTestRecords);
        Form1->DBNavigator1->Button(TDBNavigator::nbInsert)->click();
        ui::Application->Dispatch([&] { Form1->DBLookupComboBox2->SelectKey(keyless); });
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral(
                                 "Новая запись отменена, ничего не сохранено: у выбранной записи таблицы «защитное "
                                 "средство» не заполнено поле «Организация», по которому к ней относятся записи "
                                 "таблицы «дата».")});
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);
        QCOMPARE(Form1->DBLookupComboBox2->Text(), keyless);
        QCOMPARE(Form1->DBEdit2->Text(), QString());
        QCOMPARE(FileColumn(dbPath_, kTestRecords), before);
    }

    // Closing the main window posts what is being typed; with no pending edit it just ends.
    void endingPostsPendingEdits()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBEdit3);
        auto* quantity = static_cast<QLineEdit*>(Form1->DBEdit3->Widget());
        quantity->selectAll();
        Type(quantity, QStringLiteral("77"));
        Form1->N2Click(nullptr);
        QVERIFY(!Form1->Visible());
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"колличество\" FROM \"дата\" WHERE \"Код\" = 1")),
                 QStringList{"77"});
    }

    // A new record left untouched is dropped at the end, silently.
    void endingDropsAnUntouchedNewRecord()
    {
        Start();
        Form1->Show();
        Form1->DBNavigator1->Button(TDBNavigator::nbInsert)->click();
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsInsert);
        Form1->N2Click(nullptr);
        QVERIFY(!Form1->Visible());
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"дата\"")), QStringList{"9"});
    }

    // A post the engine refuses: its message and the question; "No" keeps the program and
    // the typing, "Yes" ends it without writing.
    void endingWithARefusedPost()
    {
        ExecSql(dbPath_, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"дата\" "
                                        "WHEN NEW.\"колличество\" = 13 BEGIN SELECT RAISE(ABORT, 'unlucky quantity'); END;"));
        Start();
        ShowAndFocus(Form1, Form1->DBEdit3);
        auto* quantity = static_cast<QLineEdit*>(Form1->DBEdit3->Widget());
        quantity->selectAll();
        Type(quantity, QStringLiteral("13"));

        answer_ = ui::mbNo;
        Form1->N2Click(nullptr);
        QVERIFY(Form1->Visible());
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].text.contains(QStringLiteral("unlucky quantity")), qPrintable(boxes_[0].text));
        QVERIFY(boxes_[0].text.endsWith(QStringLiteral("Всё равно закрыть программу и потерять это изменение?")));
        QCOMPARE(boxes_[0].buttons, ui::mbYes | ui::mbNo);
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsEdit);
        QCOMPARE(Form1->DBEdit3->Text(), QStringLiteral("13"));

        answer_ = ui::mbYes;
        Form1->N2Click(nullptr);
        QVERIFY(!Form1->Visible());
        QCOMPARE(boxes_.size(), 2);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"колличество\" FROM \"дата\" WHERE \"Код\" = 1")),
                 QStringList{"12"});
    }

    // A save refused because another user changed the test record since it was read: the
    // report asks whether to drop this change. No keeps the typing and the record in editing;
    // Yes shows the record as the file holds it and the navigator moves on.
    void changedByAnotherUser_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No keeps the change") << int(ui::mbNo);
        QTest::newRow("Yes drops it") << int(ui::mbYes);
    }
    void changedByAnotherUser()
    {
        QFETCH(int, answer);
        Start();
        ShowAndFocus(Form1, Form1->DBEdit3);
        ExecSql(dbPath_, QStringLiteral("UPDATE \"дата\" SET \"колличество\" = 20 WHERE \"Код\" = 1;"));
        auto* quantity = static_cast<QLineEdit*>(Form1->DBEdit3->Widget());
        quantity->selectAll();
        Type(quantity, QStringLiteral("77"));
        answer_ = answer;
        Form1->DBNavigator1->Button(TDBNavigator::nbNext)->click();

        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].caption, QStringLiteral("OVAST"));
        QCOMPARE(boxes_[0].buttons, ui::mbYes | ui::mbNo);
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("Запись изменена другим пользователем")), qPrintable(boxes_[0].text));
        QVERIFY(boxes_[0].text.endsWith(QStringLiteral("Отменить это изменение и показать запись в том виде, в каком она сохранена сейчас?")));
        QCOMPARE(DataModule2->ADOTable3->RecNo(), 0);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"колличество\" FROM \"дата\" WHERE \"Код\" = 1")),
                 QStringList{"20"});
        if (answer == ui::mbNo) {
            QCOMPARE(DataModule2->ADOTable3->State(), db::dsEdit);
            QCOMPARE(Form1->DBEdit3->Text(), QStringLiteral("77"));
            return;
        }
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);
        QCOMPARE(Form1->DBEdit3->Text(), QStringLiteral("20"));
        Form1->DBNavigator1->Button(TDBNavigator::nbNext)->click();
        QCOMPARE(DataModule2->ADOTable3->RecNo(), 1);
        QCOMPARE(boxes_.size(), 1);
    }

private:
    void Start() { StartMainWindow(); }
};

int main(int argc, char** argv)
{
    return RunWithApplication<MainWindowTest>(argc, argv);
}

#include "tst_mainwindow.moc"
