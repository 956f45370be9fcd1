// The program on the user's desktop: windows open fully on the screen whatever its size and
// scale factor, Qt's own texts (context menus, the calendar, its dialogs) follow the language,
// our questions press the default button asked for, and
// the files that ship with the program are found in the build tree and when installed.
#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdio>

class DesktopTest : public QObject {
    Q_OBJECT

private:
    ui::TApplication* app_ = nullptr;

    static QRect FreeArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    void initTestCase() { app_ = new ui::TApplication; }
    void cleanupTestCase() { delete app_; }
    void cleanup() { ui::LoadQtTranslations(QLocale::c()); }

    // Designed places are relative to the screen's free area here, so that the cases hold at
    // any screen size and scale factor. A window that fits keeps its place; one past an edge
    // moves in just far enough; one larger than the screen takes the whole free area and its
    // controls scroll.
    void windowOpensOnTheScreen_data()
    {
        QTest::addColumn<QRect>("designed");
        QTest::addColumn<bool>("keepsPlace");
        QTest::addColumn<bool>("scrolls");
        const QRect free = FreeArea();
        QTest::newRow("помещается") << QRect(20, 20, 160, 120) << true << false;
        QTest::newRow("за правым краем") << QRect(free.width() - 60, 20, 160, 120) << false << false;
        QTest::newRow("за нижним краем") << QRect(20, free.height() - 30, 160, 120) << false << false;
        QTest::newRow("за левым и верхним") << QRect(-300, -200, 160, 120) << false << false;
        QTest::newRow("шире экрана") << QRect(10, 10, free.width() + 200, 120) << false << true;
        QTest::newRow("выше экрана") << QRect(10, 10, 160, free.height() + 200) << false << true;
    }
    void windowOpensOnTheScreen()
    {
        QFETCH(QRect, designed);
        QFETCH(bool, keepsPlace);
        QFETCH(bool, scrolls);
        const QRect free = FreeArea();
        ui::TForm form(app_);
        form.SetLeft(free.left() + designed.left());
        form.SetTop(free.top() + designed.top());
        form.SetWidth(designed.width());
        form.SetHeight(designed.height());
        auto* button = new QPushButton(QStringLiteral("Кнопка"), form.ClientArea());
        button->setGeometry(designed.width() - 60, designed.height() - 60, 40, 20);

        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.Window()));

        // The frame as the program reckons it (the window system may draw a thinner one).
        const QRect placed(form.Window()->pos(), form.Window()->size()
            + QSize(2 * ui::TForm::kFrameWidth, 2 * ui::TForm::kFrameWidth + ui::TForm::kCaptionHeight));
        QVERIFY(free.contains(form.Window()->frameGeometry()));
        QVERIFY2(free.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4 вне %5,%6 %7x%8")
            .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
            .arg(free.x()).arg(free.y()).arg(free.width()).arg(free.height())));
        if (keepsPlace)
            QCOMPARE(form.Window()->pos(), free.topLeft() + designed.topLeft());
        else
            // Moved in only as far as needed: it touches the edge it was past.
            QVERIFY(placed.left() == free.left() || placed.top() == free.top()
                    || placed.right() == free.right() || placed.bottom() == free.bottom());
        auto* scroller = qobject_cast<QScrollArea*>(form.Window()->centralWidget());
        QVERIFY(scroller);
        const bool scrollable = scroller->horizontalScrollBar()->maximum() > 0
                                || scroller->verticalScrollBar()->maximum() > 0;
        QCOMPARE(scrollable, scrolls);
        // The controls keep their designed places in the client area, reachable by scrolling.
        QCOMPARE(button->pos(), QPoint(designed.width() - 60, designed.height() - 60));
        form.Hide();
    }

    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("русский") << QLocale(QLocale::Russian, QLocale::Russia) << true << QStringLiteral("Отмена");
        QTest::newRow("C") << QLocale::c() << false << QStringLiteral("Cancel");
    }
    void qtTextsFollowTheLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, loaded);
        QFETCH(QString, cancel);
        QCOMPARE(ui::LoadQtTranslations(locale), loaded);
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
    }

    // A question shown for real: Enter presses the default button asked for, not the box's
    // first affirmative one.
    void questionDefaultButton_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::newRow("Нет из Да и Нет") << int(ui::mbYes | ui::mbNo) << int(ui::mbNo);
        QTest::newRow("Да из Да и Нет") << int(ui::mbYes | ui::mbNo) << int(ui::mbYes);
        QTest::newRow("Cancel из OK и Cancel") << int(ui::mbOK | ui::mbCancel) << int(ui::mbCancel);
    }
    void questionDefaultButton()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        ui::MessageBoxRequest question;
        question.text = QStringLiteral("Создать?");
        question.buttons = buttons;
        question.defaultButton = defaultButton;
        QCOMPARE(ui::MessageBox(question), defaultButton);
    }

    // A copy of this executable in an installed layout <prefix>/bin, with its data in
    // <prefix>/share/<name>: the file beside it wins, the installed one is found otherwise,
    // and without either the path beside it is the one named.
    void programFileFoundWhereInstalled_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("found");
        QTest::newRow("только в share") << false << true << QStringLiteral("share/probe/help.doc");
        QTest::newRow("рядом и в share") << true << true << QStringLiteral("bin/help.doc");
        QTest::newRow("нигде") << false << false << QStringLiteral("bin/help.doc");
    }
    void programFileFoundWhereInstalled()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, found);
        QTemporaryDir prefix;
        QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("share/probe")));
        const QString probe = root.filePath(QStringLiteral("bin/probe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), probe));
        QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto touch = [&](const QString& path) {
            QFile f(root.filePath(path));
            return f.open(QIODevice::WriteOnly) && f.write("doc") == 3;
        };
        if (beside)
            QVERIFY(touch(QStringLiteral("bin/help.doc")));
        if (installed)
            QVERIFY(touch(QStringLiteral("share/probe/help.doc")));

        QProcess run;
        run.start(probe, {QStringLiteral("--program-file"), QStringLiteral("help.doc")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed(),
                 QDir(root.canonicalPath()).filePath(found));
    }
};

int main(int argc, char** argv)
{
    // Run as a copy in an installed layout: prints where the program finds a file of its own.
    if (argc == 3 && qstrcmp(argv[1], "--program-file") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("%s\n", qPrintable(ui::ProgramFilePath(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    QApplication app(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
