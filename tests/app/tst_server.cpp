// The program with its database on a throw-away PostgreSQL server, as a workplace meets it:
// started while the server is down, the server restarted under the journal's windows, and a
// server that wants a password ovast.ini does not give.

#include "AppTestSupport.h"
#include "PgTestServer.h"
#include "db/ServerCopy.h"
#include "db/ServerWatch.h"
#include "dbui/DBNavigator.h"
#include "journal/DueWindow.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalWindow.h"
#include "ui/SignInDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int Interval = db::ServerWatch::ReconnectIntervalMs;
const QString kDatabase = QStringLiteral("lab");

void UserDoes(const std::function<void()>& action)
{
    ui::Application->Dispatch(action);
}

// The data module's tables, as the description opens them.
QList<db::TADOTable*> Tables()
{
    return {DataModule2->ADOTable1, DataModule2->ADOTable2, DataModule2->ADOTable3, DataModule2->ADOTable4,
            DataModule2->ADOTable5, DataModule2->ADOTable6, DataModule2->ADOTable7, DataModule2->ADOTable8,
            DataModule2->ADOTable9, DataModule2->ADOTable10};
}

int OpenTables()
{
    int open = 0;
    for (db::TADOTable* table : Tables())
        open += table->Active();
    return open;
}

// Answers the sign-in dialog as a user would, in turn with each of `answers` (nullopt
// cancels it), keeping the reason each dialog gave.
class SignInAnswers : public QObject {
public:
    explicit SignInAnswers(QList<std::optional<db::SignIn>> answers) : answers_(std::move(answers))
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            auto* dialog = dynamic_cast<ui::SignInDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            reasons << dialog->reasonLabel->text();
            echoedAsDots = echoedAsDots && dialog->passwordEdit->echoMode() == QLineEdit::Password;
            const std::optional<db::SignIn> answer = answers_.isEmpty() ? std::nullopt : answers_.takeFirst();
            if (!answer) {
                dialog->findChild<QPushButton*>(QStringLiteral("signInCancel"))->click();
                return;
            }
            dialog->userEdit->setText(answer->user);
            dialog->passwordEdit->setText(answer->password);
            dialog->findChild<QPushButton*>(QStringLiteral("signInAccept"))->click();
        });
        timer->start(20);
    }
    QStringList reasons;
    bool echoedAsDots = true;

private:
    QList<std::optional<db::SignIn>> answers_;
};

}  // namespace

class ServerTest : public QObject, DemoDatabaseFixture {
    Q_OBJECT

    std::optional<PgTestServer> server_;

    QByteArray AdminConnInfo() const { return server_->ConnInfo(kDatabase); }

    // The demo data moved to the server; the folder keeps only ovast.ini.
    void MoveToServer()
    {
        server_->CreateDatabase(kDatabase);
        db::CopySqliteToServer(dbPath_, AdminConnInfo());
        QVERIFY(QFile::remove(dbPath_));
        WriteSettings(QStringLiteral("postgres"), kDatabase);
    }
    void WriteSettings(const QString& user, const QString& database)
    {
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\n")
                           .arg(server_->SocketDir())
                           .arg(PgTestServer::Port)
                           .arg(database, user)
                           .toUtf8());
    }

private slots:
    void initTestCase()
    {
        RegisterClasses();
        server_.emplace();
        // No password reaches libpq but what the tests give.
        qputenv("PGPASSFILE", "/nonexistent/.pgpass");
        qunsetenv("PGPASSWORD");
    }
    void init()
    {
        MakeDatabase();
        MoveToServer();
    }
    void cleanup()
    {
        delete journal::CurrentJournalWindow();
        delete journal::CurrentDueWindow();
        DestroyAll();
        server_->Start();
        server_->RequirePasswords(false);
    }

    // Started while the server is down, the program says so once, naming the server and what
    // to check, with "Повторить": tried again while it is still down, it asks once more;
    // gone on without the data, it shows its windows and its tables open by themselves once
    // the server answers; tried again after the server started, it opens at once.
    void startedWhileTheServerIsDown_data()
    {
        QTest::addColumn<bool>("startedBeforeRetry");
        QTest::newRow("gone on without the data") << false;
        QTest::newRow("tried again once the server is up") << true;
    }
    void startedWhileTheServerIsDown()
    {
        QFETCH(bool, startedBeforeRetry);
        server_->Stop();
        int asked = 0;
        ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& box) {
            boxes_ << box;
            if (!(box.buttons & ui::mbRetry))
                return int(ui::mbOK);
            if (startedBeforeRetry) {
                server_->Start();
                return int(ui::mbRetry);
            }
            return int(++asked == 1 ? ui::mbRetry : ui::mbIgnore);
        });
        StartMainWindow();
        const int asks = startedBeforeRetry ? 1 : 2;
        QCOMPARE(boxes_.size(), asks);
        for (const ui::MessageBoxRequest& box : std::as_const(boxes_)) {
            QCOMPARE(box.buttons, int(ui::mbRetry | ui::mbIgnore));
            for (const QString& named : {server_->SocketDir(), QString::number(PgTestServer::Port), kDatabase,
                                         QDir::toNativeSeparators(dir_->filePath(QStringLiteral("ovast.ini")))})
                QVERIFY2(box.text.contains(named), qPrintable(box.text));
            QVERIFY2(box.text.contains(QStringLiteral("Проверьте")), qPrintable(box.text));
        }
        if (!startedBeforeRetry) {
            QCOMPARE(OpenTables(), 0);
            Form1->Show();
            server_->Start();
            QTRY_COMPARE_WITH_TIMEOUT(OpenTables(), int(Tables().size()), Interval * 3);
        }
        QCOMPARE(OpenTables(), int(Tables().size()));
        QCOMPARE(boxes_.size(), asks);
        // The main window's lists show the server's rows.
        QVERIFY(DataModule2->ADOTable2->RecordCount() > 0);
        UserDoes([] { Form1->DBLookupComboBox2->SelectKey(kGloves); });
        QCOMPARE(Form1->DBLookupComboBox2->Text(), kGloves);
        QCOMPARE(boxes_.size(), asks);
    }

    // A settings file the program cannot take is said once, naming it and its line; the
    // program starts without the data rather than with a file database beside it.
    void brokenSettingsSaidOnce()
    {
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[Database]\nhost=h\ndatabase=d\nuser=u\nport=пять\n");
        settings.close();
        StartMainWindow();
        QCOMPARE(BoxTexts().size(), 1);
        QVERIFY2(BoxTexts()[0].startsWith(QStringLiteral("Файл настроек сервера «ovast.ini» в папке «%1», строка 5: порт «пять»")
                                              .arg(QDir::toNativeSeparators(dir_->path()))),
                 qPrintable(BoxTexts()[0]));
        QCOMPARE(OpenTables(), 0);
        QVERIFY(!QFileInfo::exists(dbPath_));
    }

    // A role that may only read gets the read-only mode of a read-only file: said once, naming
    // the role; no navigator offers editing, the journal offers no voiding.
    void viewerOnlyReads()
    {
        // The role outlives the database each test makes anew; its rights do not.
        server_->Exec(kDatabase, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'viewer') "
                                                "THEN CREATE ROLE viewer LOGIN; END IF; END $$; "
                                                "GRANT SELECT ON ALL TABLES IN SCHEMA public TO viewer;"));
        WriteSettings(QStringLiteral("viewer"), kDatabase);
        StartMainWindow();
        QCOMPARE(BoxTexts().size(), 1);
        QVERIFY2(BoxTexts()[0].startsWith(QStringLiteral("Пользователю «viewer» сервер базы данных")), qPrintable(BoxTexts()[0]));
        QCOMPARE(OpenTables(), int(Tables().size()));
        QVERIFY(DataModule2->ADOConnection1->ReadOnly());
        for (db::TADOTable* table : Tables())
            QVERIFY2(!table->CanModify(), qPrintable(table->Name()));
        for (auto button : {dbui::TDBNavigator::nbInsert, dbui::TDBNavigator::nbDelete, dbui::TDBNavigator::nbEdit})
            QVERIFY(!Form1->DBNavigator1->Button(button)->isEnabled());
        UserDoes([] { Form1->N11Click(nullptr); });
        QVERIFY(journal::CurrentJournalWindow());
        QVERIFY(!journal::CurrentJournalWindow()->voidButton->isEnabled());
        QCOMPARE(BoxTexts().size(), 1);
    }

    // The journal's windows, open while the server restarts, say nothing, come back by
    // themselves and show what another workplace wrote meanwhile and after.
    void journalWindowsFollowARestart()
    {
        StartMainWindow();
        journal::ShowJournalWindow(dbPath_);
        journal::ShowDueWindow(dbPath_);
        journal::JournalWindow* journalWindow = journal::CurrentJournalWindow();
        journal::DueWindow* dueWindow = journal::CurrentDueWindow();
        const qint64 rows = journalWindow->Model()->Total();
        const qint64 items = dueWindow->Model()->Total();
        server_->Stop();
        QTest::qWait(Interval * 2 + 500);
        server_->Start();
        journal::Entry test;
        test.testDate = QDate(2026, 4, 1);
        test.customer = QStringLiteral("Другая лаборатория");
        test.kind = kGloves;
        test.number = QStringLiteral("501");
        test.nextTestDate = QDate(2026, 10, 1);
        {
            QTemporaryDir other;
            server_->WriteSettings(other.path(), kDatabase);
            journal::Database(other.filePath(QStringLiteral("ovast 2 ver.mdb"))).Append(test);
        }
        QTRY_COMPARE_WITH_TIMEOUT(journalWindow->Model()->Total(), rows + 1, Interval * 3);
        QTRY_COMPARE_WITH_TIMEOUT(dueWindow->Model()->Total(), items + 1, Interval * 3);
        test.number = QStringLiteral("502");
        journal::Database(dbPath_).Append(test);
        QTRY_COMPARE(journalWindow->Model()->Total(), rows + 2);
        QTRY_COMPARE(dueWindow->Model()->Total(), items + 2);
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join(u'\n')));
    }

    // A server that wants a password ovast.ini does not give: the user is asked once for the
    // whole program (its tables, the journal), saying why, with the password shown as dots;
    // a refused one is asked again, saying so; cancelled, the program says once that it could
    // not sign in. The password is in no message.
    void signInAskedOnce_data()
    {
        QTest::addColumn<QList<std::optional<db::SignIn>>>("answers");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<bool>("signedIn");
        const db::SignIn right{QStringLiteral("испытатель"), QStringLiteral("пароль, с \"кавычками\" и 'апострофом' \\ ;")};
        const db::SignIn wrong{QStringLiteral("испытатель"), QStringLiteral("не тот")};
        QTest::newRow("given") << QList<std::optional<db::SignIn>>{right} << QStringList{"требует пароль"} << true;
        QTest::newRow("refused, then given") << QList<std::optional<db::SignIn>>{wrong, right}
                                            << QStringList{"требует пароль", "не принял пароль"} << true;
        QTest::newRow("cancelled") << QList<std::optional<db::SignIn>>{std::nullopt} << QStringList{"требует пароль"}
                                   << false;
    }
    void signInAskedOnce()
    {
        QFETCH(QList<std::optional<db::SignIn>>, answers);
        QFETCH(QStringList, reasons);
        QFETCH(bool, signedIn);
        const QString user = QStringLiteral("испытатель");
        const QString password = QStringLiteral("пароль, с \"кавычками\" и 'апострофом' \\ ;");
        // Kept from case to case: the journal's tables an earlier case made belong to it.
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN "
                                     "CREATE ROLE \"%1\" LOGIN SUPERUSER; END IF; END $$")
                          .arg(user));
        server_->Exec(QStringLiteral("postgres"), QStringLiteral("ALTER ROLE \"%1\" PASSWORD '%2'")
                                                      .arg(user, QString(password).replace(u'\'', QStringLiteral("''"))));
        server_->RequirePasswords();
        // A server of its own for each case: a sign-in is kept for the server it was given for.
        static int cases = 0;
        const QString database = QStringLiteral("signin%1").arg(++cases);
        server_->Exec(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
        server_->Exec(QStringLiteral("postgres"), QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(kDatabase, database));
        WriteSettings(user, database);
        SignInAnswers dialogs(answers);
        StartMainWindow();
        QCOMPARE(dialogs.reasons.size(), reasons.size());
        for (int i = 0; i < reasons.size(); ++i)
            QVERIFY2(dialogs.reasons[i].contains(reasons[i]) && dialogs.reasons[i].contains(server_->SocketDir()),
                     qPrintable(dialogs.reasons[i]));
        QVERIFY(dialogs.echoedAsDots);
        if (signedIn) {
            QCOMPARE(OpenTables(), int(Tables().size()));
            QVERIFY(BoxTexts().isEmpty());
            journal::ShowJournalWindow(dbPath_);
            QVERIFY(journal::CurrentJournalWindow());
            QVERIFY(journal::CurrentJournalWindow()->Model()->Total() > 0);
        } else {
            QCOMPARE(OpenTables(), 0);
            QCOMPARE(BoxTexts().size(), 1);
            QVERIFY2(BoxTexts()[0].contains(QStringLiteral("требует пароль")), qPrintable(BoxTexts()[0]));
        }
        QCOMPARE(dialogs.reasons.size(), reasons.size());
        for (const QString& text : BoxTexts() + dialogs.reasons)
            QVERIFY(!text.contains(password) && !text.contains(QStringLiteral("не тот")));
    }
};

int main(int argc, char** argv)
{
    return RunWithApplication<ServerTest>(argc, argv);
}

#include "tst_server.moc"
