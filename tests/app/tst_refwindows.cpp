// The reference-data windows at work on a real database made from the demo data: their
// layout, the data grid following and moving the shared cursors, editing in the grid, new
// rows, deleting, and the kind chosen or renamed in one window seen in the others.
#include "../db/DbTestSupport.h"
#include "AppTestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "dbui/PendingEdits.h"
#include "ui/Application.h"
#include "ui/Reader.h"

#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using dbui::TDBGrid;
using dbui::TDBNavigator;

namespace {

// Keys go where the keyboard focus is, as a user's would: the grid, then its open cell.
void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Sends the key to whatever widget has the focus. A cell editor opened by earlier typing
    // therefore gets the key, not the grid.
    QTest::keyClick(QApplication::focusWidget(), key, mods);
}

// Reads what the grid shows: each row's display text in one column, taken from the view's model,
// not from the dataset.
QStringList Cells(TDBGrid* grid, int column)
{
    QStringList texts;
    QAbstractItemModel* model = grid->View()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The row's vertical header text. The tests expect "▶" on the current row, "✎" while it is edited,
// "*" on a new row, and an empty string elsewhere.
QString Mark(TDBGrid* grid, int row)
{
    return grid->View()->model()->headerData(row, Qt::Vertical).toString();
}

QStringList Titles(TDBGrid* grid)
{
    QStringList titles;
    QAbstractItemModel* model = grid->View()->model();
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    return titles;
}

// Clicks the centre of the row's first cell. visualRect gives viewport coordinates, so the click
// goes to the viewport, and the row must be laid out on screen.
void ClickRow(TDBGrid* grid, int row)
{
    QTableView* view = grid->View();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Same as ClickRow but for a chosen column, so the click lands in that cell.
void ClickCell(TDBGrid* grid, int row, int column)
{
    QTableView* view = grid->View();
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// One character per visible button, in bit order: '1' if enabled, '0' if not. Hidden buttons are
// skipped. For example, a detail navigator with five visible buttons, all disabled, gives "00000".
QString EnabledButtons(TDBNavigator* nav)
{
    QString s;
    for (int i = 0; i < TDBNavigator::kButtonCount; ++i) {
        const auto button = TDBNavigator::TNavigateBtn(1 << i);
        if (nav->VisibleButtons().testFlag(button))
            s += nav->Button(button)->isEnabled() ? u'1' : u'0';
    }
    return s;
}

// A kind with two thresholds, "не более 90 В" and "не более 50 В". Several tests work on its rows
// in Form3.
const QString kIndicator = QStringLiteral("Указатель напряжения до 1000 В двухполюсный");

}  // namespace

class RefWindowsTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

private slots:
    // Class registration happens once for the whole run. The database and the forms are made again
    // for every test function and every data row.
    void initTestCase() { RegisterClasses(); }

    // Each test gets a fresh database, so edits and deletes in one test never reach another.
    void init() { MakeDatabase(); }

    void cleanup() { DestroyAll(); }

    void controlPlaces_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("place");
        // Each place is x, y, width and height relative to the control's parent widget.
        const struct { const char* form; const char* control; QRect place; } places[] = {
            {"Form3", "DBGrid3", {0, 40, 665, 120}},
            {"Form3", "DBNavigator3", {0, 8, 240, 25}},
            {"Form3", "DBLookupComboBox1", {256, 8, 409, 21}},
            {"Form3", "DBNavigator1", {64, 160, 125, 25}},
            {"Form3", "DBGrid1", {64, 192, 129, 121}},
            {"Form3", "DBNavigator2", {392, 160, 205, 25}},
            {"Form3", "DBGrid2", {392, 184, 209, 121}},
            {"Form4", "DBGrid1", {8, 88, 337, 417}},
            {"Form4", "DBNavigator1", {16, 8, 290, 25}},
            {"Form4", "DBEdit1", {8, 56, 329, 21}},
            {"Form5", "DBGrid2", {8, 96, 361, 417}},
            {"Form5", "DBNavigator2", {16, 8, 310, 25}},
            {"Form5", "DBEdit1", {8, 64, 353, 21}},
            {"Form6", "DBNavigator1", {40, 16, 240, 25}},
            {"Form6", "DBGrid1", {16, 56, 873, 120}},
            {"Form7", "DBGrid1", {8, 40, 241, 401}},
            {"Form7", "DBNavigator1", {8, 8, 240, 25}},
        };
        for (const auto& p : places)
            QTest::addRow("%s.%s", p.form, p.control) << p.form << p.control << p.place;
    }

    void controlPlaces()
    {
        QFETCH(QString, form);
        QFETCH(QString, control);
        QFETCH(QRect, place);
        Start();
        // The form is found by name among the roots and the control by name among its components.
        // A name that is missing, or that is not a TControl, fails the QVERIFY.
        auto* c = qobject_cast<ui::TControl*>(ui::Reader::FindRoot(form)->FindComponent(control));
        QVERIFY(c);
        QCOMPARE(c->Widget()->geometry(), place);
    }

    // Grids, edits and the kind box in their Tab order; navigators never take the focus.
    void tabOrder_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Form3") << "Form3" << QStringList{"DBGrid3", "DBLookupComboBox1", "DBGrid1", "DBGrid2"};
        QTest::newRow("Form4") << "Form4" << QStringList{"DBGrid1", "DBEdit1"};
        QTest::newRow("Form5") << "Form5" << QStringList{"DBGrid2", "DBEdit1"};
    }

    void tabOrder()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, order);
        Start();
        ui::TComponent* root = ui::Reader::FindRoot(form);
        QList<QWidget*> expected;
        for (const QString& name : order)
            expected << static_cast<ui::TWinControl*>(root->FindComponent(name))->FocusWidget();
        QList<QWidget*> chain;
        // Follows the focus chain from the first expected widget and keeps only expected widgets
        // that accept Tab. The list equals the expected one only if they come in that order.
        for (QWidget* w = expected.first(); chain.size() < expected.size(); w = w->nextInFocusChain())
            if (expected.contains(w) && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        QCOMPARE(chain, expected);
        // Every tool button of every navigator on the form must have NoFocus, so Tab never stops
        // on a navigator.
        for (ui::TComponent* c : root->Components())
            if (auto* nav = qobject_cast<TDBNavigator*>(c))
                for (QToolButton* b : nav->Widget()->findChildren<QToolButton*>())
                    QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }

    // Titles (stated, else the field's name), widths, alignments and navigator buttons.
    void gridColumns()
    {
        Start();
        // Five of these titles are stated in the grid. The sixth, "Периодичность в ДНЯХ", is the
        // field's own name.
        const QStringList parameters{"изолирующая часть", "время", "Рабочая часть", "время 2",
                                     "Специальные требования", "Периодичность в ДНЯХ"};
        QCOMPARE(Titles(Form3->DBGrid3), parameters);
        QHeaderView* titles = Form3->DBGrid3->View()->horizontalHeader();
        QList<int> widths;
        // Only the first five columns have stated widths. The sixth keeps the default width, which
        // is checked separately below.
        for (int c = 0; c < 5; ++c)
            widths << titles->sectionSize(c);
        QCOMPARE(widths, QList<int>({103, 32, 88, 51, 242}));
        // The default width shows the whole title.
        QVERIFY(titles->sectionSize(5) > titles->fontMetrics().horizontalAdvance(parameters.last()));
        QAbstractItemModel* model = Form3->DBGrid3->View()->model();
        // Stated title alignment is centred. Unstated cell alignment follows the field type.
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        // Cells without a stated alignment follow the field: numbers to the right.
        QCOMPARE(model->index(0, 5).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(model->index(0, 4).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(Form3->DBGrid1->View()->horizontalHeader()->sectionSize(0), 107);
        QCOMPARE(Form3->DBGrid2->View()->horizontalHeader()->sectionSize(0), 183);

        QAbstractItemModel* organisations = Form4->DBGrid1->View()->model();
        QCOMPARE(organisations->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(organisations->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(Form7->DBGrid1->View()->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(Titles(Form6->DBGrid1), QStringList{"Заключение"});
        QCOMPARE(Titles(Form7->DBGrid1), QStringList{"ФИО"});
        // A long text field's default-width column fits its grid: names are read without
        // scrolling sideways.
        QTableView* testers = Form7->DBGrid1->View();
        // The name column plus the row-header strip must fit inside the view's frame. The failure
        // message gives the column width.
        QVERIFY2(testers->horizontalHeader()->sectionSize(0) + testers->verticalHeader()->width()
                     <= testers->width() - 2 * testers->frameWidth(),
                 qPrintable(QString::number(testers->horizontalHeader()->sectionSize(0))));

        // Only the two detail navigators in Form3 show a reduced set of five buttons.
        const TDBNavigator::TButtonSet detailButtons = TDBNavigator::nbPrior | TDBNavigator::nbNext
                                                       | TDBNavigator::nbInsert | TDBNavigator::nbDelete
                                                       | TDBNavigator::nbPost;
        QCOMPARE(Form3->DBNavigator1->VisibleButtons(), detailButtons);
        QCOMPARE(Form3->DBNavigator2->VisibleButtons(), detailButtons);
        // These navigators show every button, because a string whose length equals kButtonCount
        // means none was hidden.
        for (TDBNavigator* nav : {Form3->DBNavigator3, Form4->DBNavigator1, Form5->DBNavigator2,
                                  Form6->DBNavigator1, Form7->DBNavigator1})
            QCOMPARE(EnabledButtons(nav).size(), TDBNavigator::kButtonCount);
    }

    // A field the table lacks leaves its column empty under its title; the window comes up.
    void missingColumnField()
    {
        // The column is renamed in the file before any form exists, so the grid's column "время 2"
        // has no field to read.
        ExecSql(dbPath_, QStringLiteral("ALTER TABLE \"Токи и напряжения\" RENAME COLUMN \"время 2\" TO \"время3\";"));
        QDir::setCurrent(dir_->path());
        // Only the forms up to Form3 are created here, unlike Start, which is enough to open the
        // parameters grid.
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form3);
        QCOMPARE(Titles(Form3->DBGrid3).at(3), QStringLiteral("время 2"));
        // One row is shown for the current kind. The missing field's cell is empty, while the
        // column beside it still shows data.
        QCOMPARE(Cells(Form3->DBGrid3, 3), QStringList{QString()});
        QCOMPARE(Cells(Form3->DBGrid3, 1), QStringList{"1 мин"});
        // A missing field must not raise a message box.
        QVERIFY(boxes_.isEmpty());
    }

    void menuShowsAndCloseHides_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("form");
        // Each row pairs a main-window menu handler with the window it opens.
        QTest::newRow("Организация") << "N6Click" << "Form4";
        QTest::newRow("Средства защиты") << "N7Click" << "Form5";
        QTest::newRow("Параметры испытания") << "N5Click" << "Form3";
        QTest::newRow("Заключение") << "N8Click" << "Form6";
        QTest::newRow("Добавить сотрудника") << "N4Click" << "Form7";
    }

    void menuShowsAndCloseHides()
    {
        QFETCH(QString, handler);
        QFETCH(QString, form);
        Start();
        auto* window = static_cast<ui::TForm*>(ui::Reader::FindRoot(form));
        QVERIFY(!window->Visible());
        // The handler is called by name through the meta-object system, so it must be invokable
        // with a single QObject* argument, passed as null.
        QVERIFY(QMetaObject::invokeMethod(Form1, handler.toLatin1().constData(), Q_ARG(QObject*, nullptr)));
        QVERIFY(window->Visible());
        window->Close();
        QVERIFY(!window->Visible());
        // Close only hides the window. The same form is still found, and the handler shows it
        // again.
        QVERIFY(ui::Reader::FindRoot(form));
        QVERIFY(QMetaObject::invokeMethod(Form1, handler.toLatin1().constData(), Q_ARG(QObject*, nullptr)));
        QVERIFY(window->Visible());
    }

    // Rows follow the cursor and its moves; moving in the grid, by key or mouse, moves it.
    void gridAndCursorMoveTogether()
    {
        Start();
        db::TDataSet* kinds = DataModule2->ADOTable2;
        TDBGrid* grid = Form5->DBGrid2;
        // The grid's first column matches the kinds cursor's "Средство" values, row by row.
        QCOMPARE(Cells(grid, 0), Column(kinds, QStringLiteral("Средство")));
        QCOMPARE(Mark(grid, 0), QStringLiteral("▶"));

        // Moving the dataset moves the grid: the current index and the "▶" mark go to row 1, and
        // row 0 loses its mark.
        kinds->Next();
        QCOMPARE(grid->View()->currentIndex().row(), 1);
        QCOMPARE(Mark(grid, 1), QStringLiteral("▶"));
        QCOMPARE(Mark(grid, 0), QString());

        ShowAndFocus(Form5, grid);
        Key(Qt::Key_Down);
        // RecNo and the grid row are compared as the same number here: Down from row 1 gives 2,
        // and a click on row 5 gives 5.
        QCOMPARE(kinds->RecNo(), 2);
        ClickRow(grid, 5);
        QCOMPARE(kinds->RecNo(), 5);
        QCOMPARE(grid->View()->currentIndex().row(), 5);
        Key(Qt::Key_Up);
        QCOMPARE(kinds->RecNo(), 4);
        // The details follow, and their grids with them.
        QCOMPARE(Cells(Form3->DBGrid3, 4), QStringList{"Испытывается изолирующая часть"});
        QCOMPARE(Form1->DBEdit5->Text(), QStringLiteral("Испытывается изолирующая часть"));
        QVERIFY(boxes_.isEmpty());
    }

    void editingInTheGrid_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("file");
        // The columns are the steps after typing, the state expected at the end, the value the
        // record holds, and the value the file holds. "Годно" replaces "Годно к эксплуатации".
        const QString old = QStringLiteral("Годно к эксплуатации");
        const QString typed = QStringLiteral("Годно");
        // Summary of the rows: Enter and Tab store into the record but keep it in editing, so the
        // file keeps the old text. Leaving the row, clicking another row, or pressing the
        // navigator's Post writes it. One Esc undoes the typing, and a second Esc cancels the
        // editing.
        QTest::newRow("leaving the row posts") << QStringList{"type", "Down"} << int(db::dsBrowse) << typed << typed;
        QTest::newRow("Enter stores, the record stays in editing")
            << QStringList{"type", "Enter"} << int(db::dsEdit) << typed << old;
        QTest::newRow("Enter, then leaving the row posts")
            << QStringList{"type", "Enter", "Down", "Up"} << int(db::dsBrowse) << typed << typed;
        QTest::newRow("Esc undoes the typing") << QStringList{"type", "Esc"} << int(db::dsEdit) << old << old;
        QTest::newRow("a second Esc cancels") << QStringList{"type", "Esc", "Esc"} << int(db::dsBrowse) << old << old;
        QTest::newRow("a click on another row posts")
            << QStringList{"type", "Click"} << int(db::dsBrowse) << typed << typed;
        QTest::newRow("Tab stores the typing")
            << QStringList{"type", "Tab"} << int(db::dsEdit) << typed << old;
        QTest::newRow("the navigator posts the typing")
            << QStringList{"type", "Post"} << int(db::dsBrowse) << typed << typed;
    }

    // The first conclusion typed over in the grid, then the steps.
    void editingInTheGrid()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, state);
        QFETCH(QString, field);
        QFETCH(QString, file);
        Start();
        db::TDataSet* conclusions = DataModule2->ADOTable5;
        TDBGrid* grid = Form6->DBGrid1;
        ShowAndFocus(Form6, grid);
        for (const QString& step : steps) {
            if (step == u"type") {
                // Typing into the focused grid opens a cell editor, puts the record into editing,
                // and marks the row "✎".
                Type(nullptr, QStringLiteral("Годно"));
                QVERIFY(grid->CellEditor());
                QCOMPARE(static_cast<QLineEdit*>(grid->CellEditor())->text(), QStringLiteral("Годно"));
                QCOMPARE(conclusions->State(), db::dsEdit);
                QCOMPARE(Mark(grid, 0), QStringLiteral("✎"));
            } else if (step == u"Down") {
                Key(Qt::Key_Down);
            } else if (step == u"Up") {
                Key(Qt::Key_Up);
            } else if (step == u"Enter") {
                Key(Qt::Key_Return);
            } else if (step == u"Esc") {
                Key(Qt::Key_Escape);
            } else if (step == u"Click") {
                // A click on row 2 posts row 0 and moves the cursor to row 2.
                ClickRow(grid, 2);
                QCOMPARE(conclusions->RecNo(), 2);
            } else if (step == u"Tab") {
                Key(Qt::Key_Tab);
                // Tab closes the cell editor. The record stays in dsEdit, as the row's expected
                // state says.
                QVERIFY(!grid->CellEditor());
            } else if (step == u"Post") {
                Form6->DBNavigator1->Button(TDBNavigator::nbPost)->click();
            }
        }
        QCOMPARE(int(conclusions->State()), state);
        // The record's value is read at row 0, and the file's value from the row with Код 1, which
        // is the first conclusion.
        QCOMPARE(conclusions->FieldByName(QStringLiteral("Заключение"))->DisplayTextAt(0), field);
        QCOMPARE(Cells(grid, 0).first(), field);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Заключение\" FROM \"заключение\" WHERE \"Код\" = 1")),
                 QStringList{file});
        QVERIFY(boxes_.isEmpty());
    }

    void untouchedNewRowIsDropped_data()
    {
        QTest::addColumn<QString>("how");
        // Down on the last row appends a new row, while Insert opens one at the current row. Each
        // way is left either by moving off the row or by the focus leaving the grid.
        QTest::newRow("Down on the last row, then Up") << "Down Up";
        QTest::newRow("Insert, then the focus leaves the grid") << "Insert Leave";
        QTest::newRow("Down on the last row, then the focus leaves the grid") << "Down Leave";
        QTest::newRow("Insert, then Tab to the next control") << "Insert Tab";
    }

    // A new row started in the thresholds grid and left untouched: gone, nothing written.
    void untouchedNewRowIsDropped()
    {
        QFETCH(QString, how);
        Start();
        Form3->DBLookupComboBox1->SelectKey(kIndicator);
        TDBGrid* grid = Form3->DBGrid1;
        db::TDataSet* thresholds = DataModule2->ADOTable7;
        const QStringList rows = Cells(grid, 0);
        QCOMPARE(rows, QStringList({"не более 90 В", "не более 50 В"}));
        ShowAndFocus(Form3, grid);
        // Row 1 is the last of the two thresholds, so Down from it appends a row after it.
        ClickRow(grid, 1);

        const QStringList keys = how.split(u' ');
        Key(keys[0] == u"Down" ? Qt::Key_Down : Qt::Key_Insert);
        QCOMPARE(thresholds->State(), db::dsInsert);
        QCOMPARE(grid->View()->model()->rowCount(), 3);
        // Down appends at index 2, after the last row. Insert puts the new row at the current
        // index 1 and pushes the old row down.
        const int newRow = keys[0] == u"Down" ? 2 : 1;
        QCOMPARE(Mark(grid, newRow), QStringLiteral("*"));
        QCOMPARE(Cells(grid, 0).at(newRow), QString());
        // A second Down on the untouched new row starts no other.
        if (keys[0] == u"Down") {
            Key(Qt::Key_Down);
            QCOMPARE(grid->View()->model()->rowCount(), 3);
        }

        if (keys[1] == u"Up")
            Key(Qt::Key_Up);
        else if (keys[1] == u"Tab")
            Key(Qt::Key_Tab);
        else
            Form3->DBLookupComboBox1->FocusWidget()->setFocus();
        if (keys[1] == u"Tab")
            QCOMPARE(QApplication::focusWidget(), Form3->DBGrid2->FocusWidget());
        QCOMPARE(thresholds->State(), db::dsBrowse);
        QCOMPARE(Cells(grid, 0), rows);
        // The whole table keeps its 13 demo rows, so no empty record was written.
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Порогток\"")), QStringList{"13"});
        QVERIFY(boxes_.isEmpty());
    }

    // A threshold typed into a new row carries the kind current when the row was started.
    void newThresholdCarriesTheKind()
    {
        Start();
        // The pliers kind has a single threshold, "не нормируется", so Down on it appends the new
        // row at index 1.
        Form3->DBLookupComboBox1->SelectKey(kPliers);
        TDBGrid* grid = Form3->DBGrid1;
        ShowAndFocus(Form3, grid);
        Key(Qt::Key_Down);
        Type(nullptr, QStringLiteral("не более 70 В"));
        Key(Qt::Key_Up);
        QCOMPARE(DataModule2->ADOTable7->State(), db::dsBrowse);
        QCOMPARE(Cells(grid, 0), QStringList({"не нормируется", "не более 70 В"}));
        // The file row must carry the kind in "Средство". Without it, the new threshold would not
        // be listed under the kind.
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Средство\" FROM \"Порогток\" "
                                                    "WHERE \"Порог ажигания\" = 'не более 70 В'")),
                 QStringList{kPliers});
        // The main window's threshold list has it too.
        QCOMPARE(Column(DataModule2->ADOTable7, QStringLiteral("Порог ажигания")),
                 QStringList({"не нормируется", "не более 70 В"}));
    }

    // Typing into an empty list starts its first record.
    void typingIntoAnEmptyGrid()
    {
        // The testers table is emptied in the file before the forms open, so the grid starts with
        // no rows.
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"Испытание провел\";"));
        Start();
        TDBGrid* grid = Form7->DBGrid1;
        QCOMPARE(grid->View()->model()->rowCount(), 0);
        ShowAndFocus(Form7, grid);
        // Typing into the empty grid starts an insert. Enter only stores the text into the new
        // record, and the navigator's Post writes it.
        Type(nullptr, QStringLiteral("Орлов"));
        QCOMPARE(DataModule2->ADOTable6->State(), db::dsInsert);
        Key(Qt::Key_Return);
        Form7->DBNavigator1->Button(TDBNavigator::nbPost)->click();
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"ФИО\" FROM \"Испытание провел\"")), QStringList{"Орлов"});
        QCOMPARE(Cells(grid, 0), QStringList{"Орлов"});
    }

    void ctrlDelete_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        // The indicator's two thresholds. The deletes in the rows below act on the second one.
        const QStringList both{"не более 90 В", "не более 50 В"};
        QTest::newRow("Cancel keeps the row") << false << int(ui::mbCancel) << both;
        QTest::newRow("OK deletes it") << false << int(ui::mbOK) << QStringList{"не более 90 В"};
        // With Insert a new row sits at index 1. OK then drops that row, and the stored "не более
        // 50 В" remains.
        QTest::newRow("OK on a new row drops it, writing nothing") << true << int(ui::mbOK) << both;
    }

    void ctrlDelete()
    {
        QFETCH(bool, newRow);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        Start();
        Form3->DBLookupComboBox1->SelectKey(kIndicator);
        TDBGrid* grid = Form3->DBGrid1;
        ShowAndFocus(Form3, grid);
        ClickRow(grid, 1);
        if (newRow)
            Key(Qt::Key_Insert);
        // The answer is set before the key, so the confirmation box gets it.
        answer_ = answer;
        Key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes_.size(), 1);
        // The confirmation text, caption and buttons are checked exactly.
        QCOMPARE(boxes_[0].text, QStringLiteral("Delete record?"));
        QCOMPARE(boxes_[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(boxes_[0].buttons, ui::mbOK | ui::mbCancel);
        QCOMPARE(Cells(grid, 0), left);
        // The file must hold the same thresholds the grid shows, so a deletion shown in the grid
        // must also reach the file.
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Порог ажигания\" FROM \"Порогток\" WHERE \"Средство\" = '%1'")
                                         .arg(kIndicator)),
                 left);
    }

    void hiddenEditPostedLater_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("bound edit") << "DBEdit1";
        QTest::newRow("grid cell") << "DBGrid1";
    }

    // Closing Form4 while a name is typed keeps the record in editing; moving the customers
    // in the main window then posts it.
    void hiddenEditPostedLater()
    {
        QFETCH(QString, control);
        Start();
        // Either the bound edit or the organisations grid is the control typed into.
        auto* typedInto = static_cast<ui::TWinControl*>(Form4->FindComponent(control));
        ShowAndFocus(Form4, typedInto);
        // In the edit, the existing name is selected so the typing replaces it. When the focus
        // widget is not a QLineEdit, nothing is selected here.
        if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            edit->selectAll();
        Type(nullptr, QStringLiteral("ООО «Энергосервис+»"));
        Form4->Close();
        QVERIFY(!Form4->Visible());
        const QString name = QStringLiteral("SELECT \"Организация\" FROM \"Организация\" WHERE \"Код\" = 1");
        // After Close, the record is still in dsEdit and the file keeps the old name.
        QCOMPARE(DataModule2->ADOTable1->State(), db::dsEdit);
        QCOMPARE(FileColumn(dbPath_, name), QStringList{"ООО «Энергосервис»"});

        // Choosing another organisation in the main window moves ADOTable1, and that move posts
        // the pending name.
        Form1->DBLookupComboBox1->SelectKey(QStringLiteral("МУП «Водоканал»"));
        QCOMPARE(DataModule2->ADOTable1->State(), db::dsBrowse);
        QCOMPARE(FileColumn(dbPath_, name), QStringList{"ООО «Энергосервис+»"});
        QCOMPARE(Cells(Form4->DBGrid1, 0).first(), QStringLiteral("ООО «Энергосервис+»"));
        QVERIFY(boxes_.isEmpty());
    }

    // What is typed into a grid cell, still open, is saved when the program ends.
    void endingPostsTheOpenCell()
    {
        Start();
        ShowAndFocus(Form7, Form7->DBGrid1);
        Type(nullptr, QStringLiteral("Орлова"));
        QVERIFY(Form7->DBGrid1->CellEditor());
        // Ending the program must post the open cell's text before it finishes.
        Form1->N2Click(nullptr);
        QCOMPARE(DataModule2->ADOTable6->State(), db::dsBrowse);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"ФИО\" FROM \"Испытание провел\" WHERE \"Код\" = 1")),
                 QStringList{"Орлова"});
        QVERIFY(boxes_.isEmpty());
    }

    // A post the engine refuses goes to the error report; the row stays new with its text.
    void refusedPostIsReported()
    {
        // The trigger aborts every insert into "Ток" with its own message, so the post fails
        // inside the engine.
        ExecSql(dbPath_, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Ток\" "
                                        "BEGIN SELECT RAISE(ABORT, 'no new currents'); END;"));
        Start();
        TDBGrid* grid = Form3->DBGrid2;
        ShowAndFocus(Form3, grid);
        Key(Qt::Key_Down);
        Type(nullptr, QStringLiteral("1 мА"));
        Key(Qt::Key_Up);
        // The refusal shows as one box with the engine's text and caption "OVAST". The row stays
        // new, with the typed text and the current index unchanged.
        QCOMPARE(boxes_.size(), 1);
        QVERIFY2(boxes_[0].text.contains(QStringLiteral("no new currents")), qPrintable(boxes_[0].text));
        QCOMPARE(boxes_[0].caption, QStringLiteral("OVAST"));
        QCOMPARE(DataModule2->ADOTable8->State(), db::dsInsert);
        QCOMPARE(grid->View()->currentIndex().row(), 1);
        QCOMPARE(Cells(grid, 0).at(1), QStringLiteral("1 мА"));
    }

    // The kind chosen in Form3 moves the kinds cursor and everything that follows it, the
    // main window's kind box among them: each kind box shows the kind the cursor is on.
    void kindChosenInForm3()
    {
        Start();
        // A kind chosen in the main window shows in Form3's kind box, and its parameters follow.
        Form1->DBLookupComboBox2->SelectKey(kGaloshes);
        QCOMPARE(Form3->DBLookupComboBox1->Text(), kGaloshes);
        QCOMPARE(Cells(Form3->DBGrid3, 0), QStringList{"3,5 кВ"});

        // Choosing the kind in Form3 must reach every window. That includes the main kind box, the
        // requirement, all three Form3 grids, Form5's current row 5, and Form8's periodicity.
        Form3->DBLookupComboBox1->SelectKey(kIndicator);
        QCOMPARE(Form3->DBLookupComboBox1->Text(), kIndicator);
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kIndicator);
        QCOMPARE(Form1->DBEdit5->Text(),
                 QStringLiteral("Ток через указатель не более 10 мА; порог индикации не более 90 В (50 В для новых)"));
        QCOMPARE(Cells(Form3->DBGrid3, 2), QStringList{"1,1 Uраб. наиб."});
        QCOMPARE(Cells(Form3->DBGrid1, 0), QStringList({"не более 90 В", "не более 50 В"}));
        QCOMPARE(Form3->DBGrid1->View()->currentIndex().row(), 0);
        QCOMPARE(Cells(Form3->DBGrid2, 0), QStringList{"не более 10 мА"});
        QCOMPARE(Form5->DBGrid2->View()->currentIndex().row(), 5);
        QCOMPARE(Form8->DBEdit1->Text(), QStringLiteral("365"));
    }

    // A new name stored into the kind empties the details at once; the old rows stay in the file.
    void renamingAKindInForm5()
    {
        Start();
        // The gloves kind is chosen before the rename, and Form5's grid is then typed into on the
        // current row.
        Form3->DBLookupComboBox1->SelectKey(kGloves);
        TDBGrid* grid = Form5->DBGrid2;
        ShowAndFocus(Form5, grid);
        Type(nullptr, QStringLiteral("Перчатки новые"));
        // While the name is only typed, the details still show the gloves' one parameter row.
        QCOMPARE(Form3->DBGrid3->View()->model()->rowCount(), 1);
        // Enter stores the new name into the record. The detail grids filter by name, so they
        // empty at once, while Form3's box keeps the old text.
        Key(Qt::Key_Return);
        for (TDBGrid* detail : {Form3->DBGrid3, Form3->DBGrid1, Form3->DBGrid2})
            QCOMPARE(detail->View()->model()->rowCount(), 0);
        QCOMPARE(Form5->DBEdit1->Text(), QStringLiteral("Перчатки новые"));
        QCOMPARE(Form3->DBLookupComboBox1->Text(), kGloves);
        // Down posts the rename and moves on. The file has the new name, while the gloves'
        // parameter row stays under the old name.
        Key(Qt::Key_Down);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Средство\" FROM \"защитное средство\" WHERE \"Код\" = 1")),
                 QStringList{"Перчатки новые"});
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\" WHERE \"Средство\" = '%1'")
                                         .arg(kGloves)),
                 QStringList{"1"});
        // After the move, the parameters grid shows the kind on the next row.
        QCOMPARE(Cells(Form3->DBGrid3, 0), QStringList{"3,5 кВ"});
    }

    // A periodicity the field refuses, left in Form3's parameters grid, stops every window
    // from moving the kind: the refusal is reported, the kind boxes, the grids and Form8 stay
    // with the current kind, and the typed text waits in its cell. Corrected, the move goes.
    void detailThatCannotLeaveEditingKeepsTheKind_data()
    {
        QTest::addColumn<QString>("mover");
        // Four ways to move the kinds cursor. Each must be stopped by the same pending detail
        // edit.
        for (const char* mover : {"main kind box", "Form3 kind box", "kinds grid", "kinds navigator"})
            QTest::newRow(mover) << QString::fromLatin1(mover);
    }
    void detailThatCannotLeaveEditingKeepsTheKind()
    {
        QFETCH(QString, mover);
        Start();
        ShowAndFocus(Form1, Form1->DBLookupComboBox2);
        // Typing "пе" into the main kind box picks the gloves. The next-test label and the
        // requirement are then saved for the comparison after the refused move.
        Type(Form1->DBLookupComboBox2->Widget(), QStringLiteral("пе"));
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGloves);
        const QString nextTest = Form1->Label9->Caption();
        const QString requirement = Form1->DBEdit5->Text();

        TDBGrid* parameters = Form3->DBGrid3;
        ShowAndFocus(Form3, parameters);
        // Column 5 is the periodicity. "1-2" is text that field cannot take as an integer.
        ClickCell(parameters, 0, 5);
        Type(nullptr, QStringLiteral("1-2"));
        QVERIFY(parameters->CellEditor());
        QCOMPARE(DataModule2->ADOTable4->State(), db::dsEdit);

        // The same mover is used twice: once to be refused, and once after the cell is corrected.
        const auto move = [&] {
            if (mover == u"main kind box") {
                ShowAndFocus(Form1, Form1->DBLookupComboBox2);
                QTest::keyClick(Form1->DBLookupComboBox2->Widget(), Qt::Key_Down);
            } else if (mover == u"Form3 kind box") {
                QTest::keyClick(Form3->DBLookupComboBox1->Widget(), Qt::Key_Down);
            } else if (mover == u"kinds grid") {
                ShowAndFocus(Form5, Form5->DBGrid2);
                ClickRow(Form5->DBGrid2, 3);
            } else {
                Form5->Show();
                Form5->DBNavigator2->Button(TDBNavigator::nbNext)->click();
            }
        };
        // Moving the kind first has to post the detail edit. That post fails, so exactly one box
        // appears.
        move();
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].text, QStringLiteral("'1-2' is not a valid integer value."));
        QCOMPARE(boxes_[0].caption, QStringLiteral("OVAST"));
        // Nothing moved: the kinds cursor stays at 0, and the main box, Form5's grid, the label,
        // the requirement and Form8's 180 keep their values. The detail stays in editing with
        // "1-2" in the open cell.
        QCOMPARE(DataModule2->ADOTable2->RecNo(), 0);
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGloves);
        QCOMPARE(Form3->DBLookupComboBox1->Text(), QString());
        QCOMPARE(Form5->DBGrid2->View()->currentIndex().row(), 0);
        QCOMPARE(Form1->Label9->Caption(), nextTest);
        QCOMPARE(Form1->DBEdit5->Text(), requirement);
        QCOMPARE(Form8->DBEdit1->Text(), QStringLiteral("180"));
        QCOMPARE(DataModule2->ADOTable4->State(), db::dsEdit);
        QVERIFY(parameters->CellEditor());
        auto* cell = static_cast<QLineEdit*>(parameters->CellEditor());
        QCOMPARE(cell->text(), QStringLiteral("1-2"));

        // The cell is corrected to "200". The second move then posts without a new box, moves the
        // cursor, and writes 200 to the file.
        cell->selectAll();
        Type(cell, QStringLiteral("200"));
        move();
        QCOMPARE(boxes_.size(), 1);
        QVERIFY(DataModule2->ADOTable2->RecNo() > 0);
        QCOMPARE(DataModule2->ADOTable4->State(), db::dsBrowse);
        QCOMPARE(FileColumn(dbPath_, QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = '%1'")
                                         .arg(kGloves)),
                 QStringList{"200"});
    }

    // A save refused because another user deleted the row: Refresh offers to drop the change.
    // No keeps the record in editing with the typing; Yes shows the rows as the file holds them.
    void deletedByAnotherUser_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No keeps the change") << int(ui::mbNo);
        QTest::newRow("Yes drops it") << int(ui::mbYes);
    }
    void deletedByAnotherUser()
    {
        QFETCH(int, answer);
        Start();
        db::TDataSet* conclusions = DataModule2->ADOTable5;
        TDBGrid* grid = Form6->DBGrid1;
        ShowAndFocus(Form6, grid);
        // The row is deleted in the file behind the program's back, while its cursor still holds
        // it.
        ExecSql(dbPath_, QStringLiteral("DELETE FROM \"заключение\" WHERE \"Код\" = 1;"));
        Type(nullptr, QStringLiteral("Годно"));
        answer_ = answer;
        // Refresh during editing first saves the record. The save finds the row gone and asks with
        // Yes and No.
        Form6->DBNavigator1->Button(TDBNavigator::nbRefresh)->click();

        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].buttons, ui::mbYes | ui::mbNo);
        QVERIFY2(boxes_[0].text.startsWith(QStringLiteral("Запись удалена другим пользователем")), qPrintable(boxes_[0].text));
        QVERIFY(boxes_[0].text.endsWith(QStringLiteral("Отменить это изменение и показать запись в том виде, в каком она сохранена сейчас?")));
        // The box text is checked only at its start and end.
        if (answer == ui::mbNo) {
            QCOMPARE(conclusions->State(), db::dsEdit);
            QCOMPARE(conclusions->FieldByName(QStringLiteral("Заключение"))->DisplayText(), QStringLiteral("Годно"));
            // No keeps all 4 rows and the typed text. Yes reloads the 3 rows from the file, so the
            // first row shown is now the next conclusion.
            QCOMPARE(Cells(grid, 0).size(), 4);
            return;
        }
        QCOMPARE(conclusions->State(), db::dsBrowse);
        QCOMPARE(Cells(grid, 0).size(), 3);
        QCOMPARE(Cells(grid, 0).first(), QStringLiteral("Не годно, изъять из эксплуатации"));
        // A second Refresh with nothing pending asks nothing, so the box count stays at 1.
        Form6->DBNavigator1->Button(TDBNavigator::nbRefresh)->click();
        QCOMPARE(boxes_.size(), 1);
    }

    // Widths and order the user gave the columns outlast changes of the rows.
    void userColumnLayoutStays()
    {
        Start();
        QHeaderView* titles = Form3->DBGrid3->View()->horizontalHeader();
        // The user widens column 4 to 300 and moves the sixth column to the front. A change of
        // kind, then an insert and a cancel, reset the rows, and the layout must survive both.
        titles->resizeSection(4, 300);
        titles->moveSection(5, 0);
        Form3->DBLookupComboBox1->SelectKey(kIndicator);
        DataModule2->ADOTable4->Insert();
        DataModule2->ADOTable4->Cancel();
        QCOMPARE(titles->sectionSize(4), 300);
        QCOMPARE(titles->logicalIndex(0), 5);
    }

    // A closed cursor: its grid is empty (the titles stay), its navigator disabled, and typing
    // starts nothing.
    void closedCursor()
    {
        Start();
        // The thresholds cursor is closed after the forms are up, so the grid must cope with a
        // dataset that is no longer active.
        DataModule2->ADOTable7->Close();
        TDBGrid* grid = Form3->DBGrid1;
        QCOMPARE(grid->View()->model()->rowCount(), 0);
        QCOMPARE(Titles(grid), QStringList{"Порог ажигания"});
        // All five visible buttons of the detail navigator are disabled.
        QCOMPARE(EnabledButtons(Form3->DBNavigator1), QStringLiteral("00000"));
        ShowAndFocus(Form3, grid);
        // Typing, Down and Insert must open no editor and must not reopen the cursor.
        Type(nullptr, QStringLiteral("x"));
        Key(Qt::Key_Down);
        Key(Qt::Key_Insert);
        QVERIFY(!grid->CellEditor());
        QVERIFY(!DataModule2->ADOTable7->Active());
        QVERIFY(boxes_.isEmpty());
    }

private:
    void Start()
    {
        // The program opens its database from the current folder, so the folder is set before the
        // forms are created.
        QDir::setCurrent(dir_->path());
        // Form1 and DataModule2 are created before the other windows, and Form8 comes last.
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form3);
        ui::Application->CreateForm(Form4);
        ui::Application->CreateForm(Form5);
        ui::Application->CreateForm(Form6);
        ui::Application->CreateForm(Form7);
        ui::Application->CreateForm(Form8);
    }
};

int main(int argc, char** argv)
{
    return RunWithApplication<RefWindowsTest>(argc, argv);
}

#include "tst_refwindows.moc"
