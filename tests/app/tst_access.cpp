// The windows as a screen reader and a keyboard-only user meet them: the names read through
// Qt's accessibility interface, the label letters, the record keys and the report shortcut,
// the date field's one Tab stop, and the whole texts of controls too narrow to show them.
#include "AppTestSupport.h"
#include "RecordingWord.h"
#include "automation/OleAuto.h"
#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <functional>

using namespace automation;
using dbui::TDBNavigator;

namespace {

// A kind of equipment with two ignition thresholds.
const QString kHighVoltageIndicator = QStringLiteral("Указатель напряжения выше 1000 В");

QAccessibleInterface* Accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

QString AccessibleName(QWidget* widget)
{
    QAccessibleInterface* a = Accessible(widget);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
}

// What a screen reader meets in a window: every shown object of the kinds a user works with.
void CollectControls(QAccessibleInterface* node, QList<QAccessibleInterface*>& found)
{
    static const QList<QAccessible::Role> kinds = {
        QAccessible::EditableText, QAccessible::ComboBox, QAccessible::CheckBox, QAccessible::Button,
        QAccessible::PushButton,   QAccessible::SpinBox,  QAccessible::Table,    QAccessible::StaticText,
    };
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child || child->state().invisible)
            continue;
        if (kinds.contains(child->role()))
            found << child;
        if (child->role() != QAccessible::Table)
            CollectControls(child, found);
    }
}

void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, mods);
}

// Alt with a Cyrillic letter, as a Russian keyboard sends it.
void AltLetter(QChar letter)
{
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(letter.toUpper().unicode()),
                        QString(letter.toLower()), Qt::AltModifier);
}

// Alt with the key of a Russian letter while the keyboard is on the Latin layout.
void AltLatinKey(char latin)
{
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(QChar(latin).toUpper().unicode()),
                        QString(QChar(latin)), Qt::AltModifier);
}

// The tooltip a control shows when the mouse rests at `pos`; empty when none.
QString TipAt(QWidget* widget, QPoint pos)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("<an earlier tooltip stays>");
    QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class AccessTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RegisterClasses();
        CoInitialize();
    }

    void cleanupTestCase() { CoUninitialize(); }

    void init()
    {
        MakeDatabase();
        words_ = std::make_shared<RecordingWord::Script>();
        RegisterProgID(QStringLiteral("word.application"), [this](DispatchPtr& object) {
            object = std::make_shared<RecordingWord>(words_, QStringLiteral("app"));
            return S_OK;
        });
    }

    void cleanup()
    {
        WordApp = Variant();
        DestroyAll();
    }

    // Each control of the main window is read by its label (or its own description), the
    // navigator's buttons by what they do, and the hidden holders not at all.
    void mainWindowNames()
    {
        Start();
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Window()));
        const struct { ui::TControl* control; const char* name; } named[] = {
            {Form1->DBEdit4, "№ протокола"},
            {Form1->DBLookupComboBox1, "Заказчик"},
            {Form1->DBLookupComboBox2, "Защитное средство"},
            {Form1->DateTimePicker2, "Дата"},
            {Form1->DBEdit2, "Заводской №"},
            {Form1->DBEdit3, "Количество"},
            {Form1->DBLookupComboBox3, "Порог зажигания"},
            {Form1->DBLookupComboBox4, "Ток утечки"},
            {Form1->CheckBox1, "Брак"},
            {Form1->DBEdit5, "Специальное требование"},
            {Form1->DBLookupComboBox10, "Заключение"},
            {Form1->DBLookupComboBox12, "Испытание провел"},
            {Form1->SpeedButton1, "Сформировать протокол"},
        };
        for (const auto& n : named)
            QCOMPARE(AccessibleName(n.control->Widget()), QString::fromUtf8(n.name));
        const struct { TDBNavigator::TNavigateBtn button; const char* name; } buttons[] = {
            {TDBNavigator::nbPrior, "Предыдущая запись"},
            {TDBNavigator::nbNext, "Следующая запись"},
            {TDBNavigator::nbInsert, "Новая запись"},
            {TDBNavigator::nbDelete, "Удалить запись"},
            {TDBNavigator::nbPost, "Сохранить запись"},
        };
        for (const auto& b : buttons)
            QCOMPARE(AccessibleName(Form1->DBNavigator1->Button(b.button)), QString::fromUtf8(b.name));
        // The buttons' keys are read with them.
        QCOMPARE(Accessible(Form1->DBNavigator1->Button(TDBNavigator::nbDelete))->text(QAccessible::Description),
                 QStringLiteral("Ctrl+Del"));
        QCOMPARE(Form1->DBNavigator1->Button(TDBNavigator::nbDelete)->toolTip(), QStringLiteral("Удалить запись (Ctrl+Del)"));

        // Nothing a user works with is left nameless; the hidden holders are not shown.
        QList<QAccessibleInterface*> shown;
        CollectControls(Accessible(Form1->Window()), shown);
        QStringList names;
        for (QAccessibleInterface* a : shown) {
            QVERIFY2(!a->text(QAccessible::Name).isEmpty() || a->role() == QAccessible::StaticText,
                     qPrintable(QStringLiteral("role %1 value %2").arg(a->role()).arg(a->text(QAccessible::Value))));
            for (ui::TEdit* holder : {Form1->Edit1, Form1->Edit2, Form1->Edit3})
                QVERIFY(a->object() != holder->Widget());
        }
        QVERIFY(shown.size() >= int(std::size(named) + std::size(buttons)));
    }

    // A lookup box reads as the text it shows, also while its open list highlighted another
    // row that was not chosen; the list source moved elsewhere, it shows and reads that record.
    void lookupBoxReadsItsText()
    {
        Start();
        Form1->Show();
        dbui::TDBLookupComboBox* kind = Form1->DBLookupComboBox2;
        QAccessibleInterface* a = Accessible(kind->Widget());
        QCOMPARE(a->role(), QAccessible::ComboBox);
        QCOMPARE(a->text(QAccessible::Value), QString());
        kind->SelectKey(kGaloshes);
        kind->DropDown();
        QAbstractItemView* list = static_cast<QComboBox*>(kind->Widget())->view();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(a->text(QAccessible::Value), kGaloshes);
        DataModule2->ADOTable2->First();
        QCOMPARE(a->text(QAccessible::Value), kGloves);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Защитное средство"));
        // Its text, as a screen reader asks for it over the accessibility bus; never editable.
        QVERIFY(a->textInterface());
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()), kGloves);
        QVERIFY(!a->state().editable);
    }

    // A reference window: the grids and the lookup box by what they hold, every navigator
    // button in Russian.
    void referenceWindowNames()
    {
        Start();
        ui::Application->CreateForm(Form3);
        Form3->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3->Window()));
        QCOMPARE(AccessibleName(Form3->DBGrid3->Widget()), QStringLiteral("Параметры испытания"));
        QCOMPARE(AccessibleName(Form3->DBGrid1->Widget()), QStringLiteral("Пороги зажигания"));
        QCOMPARE(AccessibleName(Form3->DBGrid2->Widget()), QStringLiteral("Токи утечки"));
        QCOMPARE(AccessibleName(Form3->DBLookupComboBox1->Widget()), QStringLiteral("Защитное средство"));
        const QStringList expected = {"Первая запись", "Предыдущая запись", "Следующая запись", "Последняя запись",
                                      "Новая запись", "Удалить запись", "Изменить запись", "Сохранить запись",
                                      "Отменить изменения", "Обновить записи"};
        for (int i = 0; i < TDBNavigator::kButtonCount; ++i)
            QCOMPARE(AccessibleName(Form3->DBNavigator3->Button(TDBNavigator::TNavigateBtn(1 << i))), expected[i]);

        QList<QAccessibleInterface*> shown;
        CollectControls(Accessible(Form3->Window()), shown);
        for (QAccessibleInterface* a : shown)
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(QString::number(a->role())));
    }

    // Alt and a label's marked letter go to its control; the menus open by their letters.
    void labelAndMenuLetters()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBEdit5);
        const struct { QChar letter; ui::TWinControl* control; } letters[] = {
            {u'З', Form1->DBLookupComboBox1}, {u'Щ', Form1->DBLookupComboBox2}, {u'Д', Form1->DateTimePicker2},
            {u'К', Form1->DBEdit3},           {u'П', Form1->DBLookupComboBox3}, {u'Т', Form1->DBLookupComboBox4},
            {u'С', Form1->DBEdit5},           {u'Л', Form1->DBLookupComboBox10}, {u'И', Form1->DBLookupComboBox12},
        };
        for (const auto& l : letters) {
            AltLetter(l.letter);
            QVERIFY2(l.control->FocusWidget()->hasFocus(), qPrintable(QString(l.letter)));
        }
        for (ui::TMenuItem* item : {Form1->N1, Form1->N2, Form1->N3, Form1->N6, Form1->N7, Form1->N5, Form1->N8, Form1->N4, Form1->N9})
            QVERIFY2(item->Action()->text().contains(u'&'), qPrintable(item->Caption()));
    }

    // On the Latin layout the same keys do the same: Alt with the key of a label's letter goes
    // to its control, Alt with a menu's opens it, and in the open menu the key alone chooses.
    void lettersOnLatinLayout()
    {
        Start();
        ui::Application->CreateForm(Form4);
        ShowAndFocus(Form1, Form1->DBEdit5);
        const struct { char key; ui::TWinControl* control; } letters[] = {
            {'p', Form1->DBLookupComboBox1}, {'l', Form1->DateTimePicker2}, {'r', Form1->DBEdit3},
            {'k', Form1->DBLookupComboBox10}, {'b', Form1->DBLookupComboBox12},
        };
        for (const auto& l : letters) {
            AltLatinKey(l.key);
            QVERIFY2(l.control->FocusWidget()->hasFocus(), qPrintable(QString(QChar(l.key))));
        }
        QVERIFY(!Form4->Visible());
        AltLatinKey('y');  // Н: «Настройки»
        QMenu* settings = Form1->N3->Action()->menu();
        QVERIFY(QTest::qWaitFor([settings] { return settings->isVisible(); }));
        QTest::keyClick(settings, Qt::Key_J, Qt::NoModifier);  // О: «Организация»
        QVERIFY(QTest::qWaitFor([] { return Form4->Visible(); }));
        QVERIFY(!settings->isVisible());
    }

    // The next-test date takes the focus from its label's letter, never from Tab, and reads
    // with that label; the date's calendar opens by F4 and Alt with Down or Up, which leave the
    // date as it was.
    void nextTestDateAndCalendarKeys()
    {
        Start();
        Form1->DBLookupComboBox2->SelectKey(kGloves);
        ShowAndFocus(Form1, Form1->DBEdit5);
        QWidget* nextTest = Form1->Label9->Widget();
        QVERIFY(!Form1->Label9->Caption().isEmpty());
        AltLetter(u'Е');
        QVERIFY(nextTest->hasFocus());
        QAccessibleInterface* a = Accessible(nextTest);
        QCOMPARE(a->text(QAccessible::Name), Form1->Label9->Caption());
        const auto labels = a->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first->text(QAccessible::Name), QStringLiteral("Дата следующего испытания"));
        for (int i = 0; i < 12; ++i) {
            Press(Qt::Key_Tab);
            QVERIFY(!nextTest->hasFocus());
        }

        auto* date = static_cast<QDateEdit*>(Form1->DateTimePicker2->Widget());
        const QDate before = date->date();
        const struct { Qt::Key key; Qt::KeyboardModifiers mods; } openers[] = {
            {Qt::Key_F4, Qt::NoModifier}, {Qt::Key_Down, Qt::AltModifier}, {Qt::Key_Up, Qt::AltModifier},
        };
        for (const auto& o : openers) {
            ShowAndFocus(Form1, Form1->DateTimePicker2);
            QTest::keyClick(date, o.key, o.mods);
            QCalendarWidget* calendar = date->calendarWidget();
            QVERIFY2(calendar && QTest::qWaitFor([calendar] { return calendar->isVisible(); }),
                     qPrintable(QKeySequence(o.key | o.mods).toString()));
            QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Escape);
            QVERIFY(QTest::qWaitFor([calendar] { return !calendar->isVisible(); }));
            QCOMPARE(date->date(), before);
        }
    }

    // A whole test by the keyboard alone: a new record under a kind, its number and quantity,
    // saved, reported, and deleted after the question.
    void wholeTestByKeyboard()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBLookupComboBox1);
        Press(Qt::Key_Down);
        QVERIFY(!Form1->DBLookupComboBox1->Text().isEmpty());
        Press(Qt::Key_Tab);
        QVERIFY(Form1->DBLookupComboBox2->FocusWidget()->hasFocus());
        Type(nullptr, QStringLiteral("клещи"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kPliers);

        Press(Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsInsert);
        Press(Qt::Key_Tab);
        QVERIFY(Form1->DBEdit2->FocusWidget()->hasFocus());
        Type(nullptr, QStringLiteral("77"));
        Press(Qt::Key_Tab);
        Type(nullptr, QStringLiteral("5"));
        Press(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(DataModule2->ADOTable3->State(), db::dsBrowse);
        const QString saved = QStringLiteral("SELECT \"№\" || '/' || \"колличество\" FROM \"дата\" WHERE \"Средство\" = '%1'").arg(kPliers);
        QCOMPARE(FileColumn(dbPath_, saved), QStringList{"77/5"});

        QWidget* focused = QApplication::focusWidget();
        QVERIFY(Form1->SpeedButton1->Widget()->toolTip().contains(QStringLiteral("Ctrl+P")));
        // Neither a conclusion nor a tester chosen: asked first, and answered by the keyboard.
        answer_ = ui::mbYes;
        Press(Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(BoxTexts(), QStringList{QStringLiteral("Не указано: заключение, кто провёл испытание.\n"
                                                        "Сформировать протокол и записать испытание в журнал так?")});
        boxes_.clear();
        QCOMPARE(words_->log.filter(QStringLiteral("app.documents.open call")).size(), 1);
        QVERIFY(words_->log.contains(QStringLiteral("app.Selection.Find.Replacement.Text put; VT_BSTR \"77\"")));
        QCOMPARE(QApplication::focusWidget(), focused);

        answer_ = ui::mbCancel;
        Press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(BoxTexts(), QStringList{"Delete record?"});
        QCOMPARE(FileColumn(dbPath_, saved), QStringList{"77/5"});
        answer_ = ui::mbOK;
        Press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes_.size(), 2);
        QCOMPARE(FileColumn(dbPath_, saved), QStringList());
    }

    // Esc first undoes the box's typing, then cancels the record; the moves go through the
    // records whichever box has the focus, also those without a button of their own.
    void recordKeys()
    {
        Start();
        Form1->DBLookupComboBox2->SelectKey(kGloves);
        db::TDataSet* tests = DataModule2->ADOTable3;
        ShowAndFocus(Form1, Form1->DBEdit3);
        const struct { Qt::Key key; int recNo; } moves[] = {
            {Qt::Key_End, 2}, {Qt::Key_PageUp, 1}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 1},
        };
        for (const auto& m : moves) {
            Press(m.key, Qt::ControlModifier);
            QCOMPARE(tests->RecNo(), m.recNo);
        }
        Press(Qt::Key_Insert, Qt::ControlModifier);
        Type(nullptr, QStringLiteral("9"));
        QCOMPARE(Form1->DBEdit3->Text(), QStringLiteral("9"));
        Press(Qt::Key_Escape);
        QCOMPARE(tests->State(), db::dsInsert);
        QCOMPARE(Form1->DBEdit3->Text(), QString());
        Press(Qt::Key_Escape);
        QCOMPARE(tests->State(), db::dsBrowse);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"дата\"")), QStringList{"9"});
    }

    // With several navigators in a window the keys act on the data of the focused grid.
    void recordKeysFollowTheFocusedGrid()
    {
        Start();
        ui::Application->CreateForm(Form3);
        Form1->DBLookupComboBox2->SelectKey(kHighVoltageIndicator);
        dbui::TDBGrid* thresholds = Form3->DBGrid1;
        db::TDataSet* rows = thresholds->DataSource()->DataSet();
        QVERIFY(rows->RecordCount() > 1);
        db::TDataSet* parameters = Form3->DBGrid3->DataSource()->DataSet();
        const int parameterRow = parameters->RecNo();
        ShowAndFocus(Form3, thresholds);
        Press(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(rows->RecNo(), rows->RecordCount() - 1);
        QCOMPARE(parameters->RecNo(), parameterRow);
        Press(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(rows->RecNo(), 0);
    }

    // The date is one Tab stop between its neighbours in the Tab order; its parts are
    // reached with the arrow keys.
    void dateFieldIsOneTabStop()
    {
        Start();
        ShowAndFocus(Form1, Form1->DBEdit5);
        Press(Qt::Key_Tab);
        auto* date = static_cast<QDateEdit*>(Form1->DateTimePicker2->Widget());
        QVERIFY(date->hasFocus());
        const QDateTimeEdit::Section first = date->currentSection();
        bool moved = false;
        for (int i = 0; i < 12 && !moved; ++i) {
            Press(Qt::Key_Right);
            moved = date->currentSection() != first;
        }
        QVERIFY(moved);
        QVERIFY(date->hasFocus());
        Press(Qt::Key_Tab);
        QVERIFY(Form1->CheckBox1->Widget()->hasFocus());
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(date->hasFocus());
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(Form1->DBEdit5->Widget()->hasFocus());
    }

    // A text cut at the designed width comes up whole as the tooltip; one that fits, none.
    void cutTextsAsTooltips()
    {
        const QString longName = QStringLiteral("Открытое акционерное общество «Межрегиональная распределительная сетевая компания»");
        ExecSql(dbPath_, QStringLiteral("INSERT INTO \"Организация\" (\"Организация\") VALUES ('%1');").arg(longName));
        Start();
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Window()));

        QWidget* number = Form1->DBEdit2->Widget();
        ShowAndFocus(Form1, Form1->DBEdit2);
        static_cast<QLineEdit*>(number)->selectAll();
        Type(number, QStringLiteral("12345678901234567890"));
        QCOMPARE(TipAt(number, QPoint(5, 5)), QStringLiteral("12345678901234567890"));
        Press(Qt::Key_Escape);
        QCOMPARE(TipAt(number, QPoint(5, 5)), QString());

        Form1->DBLookupComboBox1->SelectKey(longName);
        QCOMPARE(TipAt(Form1->DBLookupComboBox1->Widget(), QPoint(5, 5)), longName);
        Form1->DBLookupComboBox1->SelectStep(-1);
        QVERIFY(Form1->DBLookupComboBox1->Text() != longName);
        QCOMPARE(TipAt(Form1->DBLookupComboBox1->Widget(), QPoint(5, 5)), QString());

        ui::Application->CreateForm(Form4);
        Form4->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form4->Window()));
        QTableView* grid = Form4->DBGrid1->View();
        const QAbstractItemModel* model = grid->model();
        int longRow = -1;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == longName)
                longRow = row;
        QVERIFY(longRow >= 0);
        grid->scrollTo(model->index(longRow, 0));
        QCOMPARE(TipAt(grid->viewport(), grid->visualRect(model->index(longRow, 0)).center()), longName);
        const int shortRow = longRow == 0 ? 1 : 0;
        grid->scrollTo(model->index(shortRow, 0));
        QCOMPARE(TipAt(grid->viewport(), grid->visualRect(model->index(shortRow, 0)).center()), QString());

        // A column title narrower than its text; a wide one.
        ui::Application->CreateForm(Form3);
        Form3->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3->Window()));
        QHeaderView* titles = Form3->DBGrid3->View()->horizontalHeader();
        const int time = 1, requirements = 4;
        QCOMPARE(TipAt(titles->viewport(), QPoint(titles->sectionViewportPosition(time) + 5, 5)), QStringLiteral("время"));
        QCOMPARE(TipAt(titles->viewport(), QPoint(titles->sectionViewportPosition(requirements) + 5, 5)), QString());
    }

    // The open list is as wide as its longest entry needs, never narrower than its box, never
    // wider than the screen.
    void listWidth()
    {
        Start();
        Form1->DBLookupComboBox2->SelectKey(kHighVoltageIndicator);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Window()));
        for (dbui::TDBLookupComboBox* box : {Form1->DBLookupComboBox12, Form1->DBLookupComboBox3, Form1->DBLookupComboBox10}) {
            auto* combo = static_cast<QComboBox*>(box->Widget());
            box->DropDown();
            QVERIFY(box->DroppedDown());
            QAbstractItemView* list = combo->view();
            int longest = 0;
            for (int row = 0; row < combo->count(); ++row)
                longest = std::max(longest, list->fontMetrics().horizontalAdvance(combo->itemText(row)));
            QVERIFY(longest > 0);
            QVERIFY2(list->viewport()->width() >= longest, qPrintable(box->Name()));
            // A box wider than the screen (at a large scale) gets a list as wide as the screen.
            const int screen = combo->screen()->availableGeometry().width();
            QVERIFY(list->window()->width() >= std::min(combo->width(), screen));
            QVERIFY(list->window()->width() <= screen);
            QTest::keyClick(list, Qt::Key_Escape);
        }
        // The thresholds' box is narrower than its texts.
        QVERIFY(static_cast<QComboBox*>(Form1->DBLookupComboBox3->Widget())->view()->window()->width()
                > Form1->DBLookupComboBox3->Width());
    }

    // The reject box toggles from anywhere in its designed area, not only its mark and word.
    void rejectBoxWholeArea()
    {
        Start();
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Window()));
        QWidget* box = Form1->CheckBox1->Widget();
        QCOMPARE(box->width(), 97);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(92, box->height() / 2));
        QVERIFY(Form1->CheckBox1->Checked());
        QCOMPARE(Form1->Label9->Caption(), QStringLiteral("БРАК"));
    }

private:
    void Start() { StartMainWindow(); }

    std::shared_ptr<RecordingWord::Script> words_;
};

int main(int argc, char** argv)
{
    return RunWithApplication<AccessTest>(argc, argv);
}

#include "tst_access.moc"
