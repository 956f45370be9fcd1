// A database that cannot be written, opened by the whole program: said once, and nothing in
// any window offers to change it. File modes do not stop root, so run as root the test
// starts itself again as the user nobody.
#include "AppTestSupport.h"
#include "Unit9.h"
#include "Units.h"
#include "db/DatabaseFile.h"
#include "db/SqliteEngine.h"
#include "dbui/DBEdit.h"
#include "dbui/DBGrid.h"
#include "dbui/DBNavigator.h"
#include "rtl/Exception.h"
#include "ui/MessageBox.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Texts of the message boxes shown during everyWindowOnlyShows. The hook there is a lambda that
// captures nothing, so the list has to live at namespace scope.
QStringList gBoxes;

// Every component a form owns, its own components' ones included.
void Collect(ui::TComponent* owner, QList<ui::TComponent*>* all)
{
    // Depth first: each component is appended before its own components. So a form's list holds
    // the controls of nested owners too, not just its direct ones.
    for (ui::TComponent* c : owner->Components()) {
        all->append(c);
        Collect(c, all);
    }
}

// Tests the folder by really creating a file in it, because the mode bits alone do not settle
// whether this user may write there. A probe that opens is removed, so a writable folder is left
// as it was found. A failed open reports false.
bool Writable(const QString& folder)
{
    QFile probe(QDir(folder).filePath(QStringLiteral("проба")));
    const bool writable = probe.open(QIODevice::WriteOnly);
    if (writable)
        probe.remove();
    return writable;
}

}  // namespace

// The temporary folder holds the demo database under the name the program opens. Each test sets
// the modes it needs and puts them back afterwards.
class ReadOnlyTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString DatabasePath() const { return dir_.filePath(QStringLiteral("ovast 2 ver.mdb")); }
    // Takes raw octal mode bits, for example 0555 for the folder and 0444 for the file. The file
    // is changed first. A folder mode without write still keeps its search bit, so the file stays
    // reachable for the next chmod.
    void SetModes(int folder, int file)
    {
        ::chmod(QFile::encodeName(DatabasePath()).constData(), mode_t(file));
        ::chmod(QFile::encodeName(dir_.path()).constData(), mode_t(folder));
    }

private slots:
    void initTestCase()
    {
        // Running as root here means the setpriv restart in main did not happen. Root ignores file
        // modes, so every read-only case would wrongly pass as writable.
        QVERIFY(::geteuid() != 0);
        ExecSql(DatabasePath(), DemoSql());
    }
    // Gives owner read and write back, so the temporary folder and its file can be deleted when
    // the test object goes away.
    void cleanupTestCase() { SetModes(0700, 0600); }

    // Either the file or its folder is enough to make the database read-only; writes are
    // refused by the engine itself too.
    void detectedWhenTheFileOpens_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("readOnly");
        // Only the first row leaves every write bit in place. Losing either the file's or the
        // folder's write bit is enough to make the database read-only.
        QTest::newRow("both writable") << 0755 << 0644 << false;
        QTest::newRow("file read-only") << 0755 << 0444 << true;
        QTest::newRow("folder read-only") << 0555 << 0644 << true;
        QTest::newRow("both read-only") << 0555 << 0444 << true;
    }
    void detectedWhenTheFileOpens()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(bool, readOnly);
        SetModes(folderMode, fileMode);
        db::SqliteEngine engine(DatabasePath(), false);
        QCOMPARE(engine.ReadOnlyFile(), readOnly);
        const db::TableData table = engine.ReadTable(QStringLiteral("заключение"));
        QVERIFY(!table.rows.empty());
        if (readOnly) {
            try {
                // On a read-only database the delete must be refused by the engine with
                // EDatabaseError, and its message must match db::ReadOnlyMessage for this path
                // exactly.
                engine.Delete(QStringLiteral("заключение"), table.columns, table.rows.front());
                QFAIL("a read-only database took a delete");
            } catch (const rtl::EDatabaseError& e) {
                QCOMPARE(e.Message(), db::ReadOnlyMessage(DatabasePath()));
            }
        }
        // Restores writable modes so that the next data row, and unreadableFile, start from a
        // normal database.
        SetModes(0755, 0644);
    }

    // A file the user may not even read is said so, naming it, and stays as it was.
    void unreadableFile()
    {
        // Mode 0000 makes opening itself fail. If the constructor does not throw, error stays
        // empty and the comparison below fails.
        SetModes(0755, 0000);
        QString error;
        try {
            db::SqliteEngine engine(DatabasePath(), false);
        } catch (const rtl::EDatabaseError& e) {
            error = e.Message();
        }
        // The modes are restored before anything is compared, so a failing QCOMPARE cannot leave
        // the file unreadable for later tests.
        SetModes(0755, 0644);
        QCOMPARE(error, db::NoAccessMessage(DatabasePath()));
        // The message must name both the file, in «» quotes, and the folder it lives in.
        QVERIFY(error.contains(QStringLiteral("«ovast 2 ver.mdb»")) && error.contains(dir_.path()));
    }

    // Folder and file are both read-only. The current folder is set to the database's folder, and
    // every box is recorded and answered OK, so the start-up runs without stopping.
    void everyWindowOnlyShows()
    {
        SetModes(0555, 0444);
        QVERIFY2(!Writable(dir_.path()), "the folder can be written: nothing here is read-only");
        QDir::setCurrent(dir_.path());
        ui::SetMessageBoxHook([](const ui::MessageBoxRequest& box) {
            gBoxes << box.text;
            return int(ui::mbOK);
        });
        StartUp();
        // The whole start-up must show exactly one box, the read-only notice, while the first
        // table still opens for reading.
        QCOMPARE(gBoxes, QStringList{db::ReadOnlyMessage(DatabasePath())});
        QVERIFY(DataModule2->ADOTable1->Active());

        int navigators = 0, movingNavigators = 0, edits = 0, grids = 0;
        for (ui::TComponent* form : ui::Application->Components()) {
            QList<ui::TComponent*> all;
            Collect(form, &all);
            for (ui::TComponent* c : all) {
                const QString name = form->Name() + u'.' + c->Name();
                if (auto* nav = qobject_cast<dbui::TDBNavigator*>(c)) {
                    ++navigators;
                    if (nav->Button(dbui::TDBNavigator::nbFirst)->isEnabled() || nav->Button(dbui::TDBNavigator::nbLast)->isEnabled())
                        ++movingNavigators;
                    // Every button that could change data must be disabled, and the failure
                    // message names the form and the control.
                    for (auto b : {dbui::TDBNavigator::nbInsert, dbui::TDBNavigator::nbDelete, dbui::TDBNavigator::nbEdit,
                                   dbui::TDBNavigator::nbPost, dbui::TDBNavigator::nbCancel})
                        QVERIFY2(!nav->Button(b)->isEnabled(), qPrintable(name));
                } else if (auto* edit = qobject_cast<dbui::TDBEdit*>(c)) {
                    ++edits;
                    // A bound edit must present a QLineEdit that is read-only. A missing focus
                    // widget or any other widget type fails the check.
                    auto* line = qobject_cast<QLineEdit*>(edit->FocusWidget());
                    QVERIFY2(line && line->isReadOnly(), qPrintable(name));
                } else if (auto* grid = qobject_cast<dbui::TDBGrid*>(c)) {
                    ++grids;
                    const QAbstractItemModel* model = grid->View()->model();
                    // Every cell of every row is checked. Nothing in the grid may carry the
                    // editable flag.
                    for (int column = 0; column < model->columnCount(); ++column)
                        for (int row = 0; row < model->rowCount(); ++row)
                            QVERIFY2(!(model->flags(model->index(row, column)) & Qt::ItemIsEditable), qPrintable(name));
                    // Keys that would start a new record or delete one do nothing.
                    for (int key : {int(Qt::Key_Insert), int(Qt::Key_Down)}) {
                        grid->View()->setFocus();
                        for (int i = 0; i < 10; ++i)
                            QTest::keyClick(grid->View(), Qt::Key(key));
                    }
                    QTest::keyClick(grid->View(), Qt::Key_Delete, Qt::ControlModifier);
                }
            }
        }
        // Minimum counts keep the loop from passing vacuously when forms or controls are not
        // found.
        QVERIFY(navigators >= 5 && edits >= 5 && grids >= 5);
        // On failure, the message lists up to three of the unexpected boxes that followed the
        // first.
        QVERIFY2(gBoxes.size() == 1, qPrintable(gBoxes.mid(1, 3).join(u'\n')));
        for (db::TADOTable* t : {DataModule2->ADOTable1, DataModule2->ADOTable2, DataModule2->ADOTable5})
            QCOMPARE(t->State(), db::dsBrowse);
        QVERIFY2(movingNavigators >= 3, "the navigators no longer move through the rows");
        // Forms are destroyed before ShutDown, and the hook is cleared so later code shows real
        // boxes again.
        ui::Application->DestroyForms();
        ShutDown();
        ui::SetMessageBoxHook(nullptr);
    }
};

int main(int argc, char** argv)
{
    // As root, the test runs itself again as user and group 65534 with no extra groups, passing
    // all arguments on. HOME points to a folder that user can read, and XDG_RUNTIME_DIR is
    // dropped. execvp only returns on failure, which is reported with exit code 1.
    if (::geteuid() == 0) {
        // As nobody, with a home it may read.
        ::setenv("HOME", "/tmp", 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        std::vector<char*> args{const_cast<char*>("setpriv"), const_cast<char*>("--reuid=65534"),
                                const_cast<char*>("--regid=65534"), const_cast<char*>("--clear-groups"), argv[0]};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("setpriv", args.data());
        std::perror("setpriv");
        return 1;
    }
    return RunWithApplication<ReadOnlyTest>(argc, argv);
}

#include "tst_readonly.moc"
