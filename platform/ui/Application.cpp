/*
 * Wraps the Qt application. TApplication creates a QApplication if none exists, installs
 * WindowPrompts as the database layer's prompts, and takes the first created form as the main
 * form. RunProgram drives the life cycle: start-up, the event loop in Run, then hiding and
 * destroying forms, shut-down and automation teardown, turning an escaping std::exception into a
 * fatal error box. Errors during normal work pass through Dispatch and HandleException to
 * ShowException, which can also offer to drop a change the database refused.
 */
#include "Application.h"

#include "Form.h"
#include "MessageBox.h"
#include "SignInDialog.h"
#include "automation/Com.h"
#include "db/Prompts.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

TApplication* Application = nullptr;

namespace {

// Qt wants the command line; the program reads none, so it gets only its own name.
int gArgc = 1;
// These have static storage because QApplication keeps references to argc and argv for its whole
// life.
char gProgramName[] = "ovast";
char* gArgv[] = {gProgramName, nullptr};

// Answers the database layer's questions with message boxes captioned by the application title, or
// "OVAST" when the title is empty.
class WindowPrompts : public db::Prompts {
public:
    explicit WindowPrompts(TApplication& application) : application_(application) {}

    bool AskToRetry(const QString& message) override
    {
        return MessageBox({message, Caption(), MessageIcon::Warning, mbYes | mbNo}) == mbYes;
    }
    bool AskToRetryServer(const QString& message) override
    {
        // The box offers Retry and Ignore with Retry as the default; any answer other than Retry
        // returns false.
        MessageBoxRequest box{message
                                  + QStringLiteral("\n\n«Повторить» — подключиться снова. «Продолжить без данных» — "
                                                   "открыть программу сейчас: данные появятся сами, как только сервер "
                                                   "ответит."),
                              Caption(), MessageIcon::Warning, mbRetry | mbIgnore, mbRetry};
        return MessageBox(box) == mbRetry;
    }
    std::optional<db::SignIn> AskSignIn(const db::SignInRequest& request) override
    {
        return ui::AskSignIn(request, Caption());
    }
    void Report(const std::exception& error) override { application_.ShowException(error); }
    // A small window with the busy cursor, nothing to press: the wait ends by itself, and
    // then asks whether to go on waiting.
    void ShowWaiting(const QString& message) override
    {
        // An empty message closes the window. The cursor is restored only when a window existed,
        // which pairs it with the single setOverrideCursor done at creation.
        if (message.isEmpty()) {
            if (waiting_) {
                // The QPointer clears itself when the dialog is deleted, so the next non-empty
                // message builds a new window.
                delete waiting_.data();
                QApplication::restoreOverrideCursor();
            }
            return;
        }
        // Later messages only replace the label text of the existing window.
        if (!waiting_) {
            waiting_ = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            waiting_->setObjectName(QStringLiteral("lockWaitWindow"));
            waiting_->setWindowTitle(Caption());
            waiting_->setMinimumWidth(360);
            auto* label = new QLabel(waiting_);
            label->setObjectName(QStringLiteral("waitText"));
            label->setWordWrap(true);
            (new QVBoxLayout(waiting_))->addWidget(label);
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
        // The label is found by object name because no field keeps it.
        waiting_->findChild<QLabel*>(QStringLiteral("waitText"))->setText(message);
        waiting_->show();
        waiting_->raise();
    }

private:
    QString Caption() const { return application_.Title.isEmpty() ? QStringLiteral("OVAST") : application_.Title; }

    TApplication& application_;
    QPointer<QDialog> waiting_;
};

// Holds the installed Qt translator so the next load can remove and delete it first.
std::unique_ptr<QTranslator>& QtTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

bool LoadQtTranslations(const QLocale& locale)
{
    auto& installed = QtTranslator();
    // The old translator goes first, even if the new load fails, which then leaves no Qt
    // translation installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

QString ProgramFilePath(const QString& name)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    // E.g. for name "a.txt" and a program /p/bin/prog, /p/bin/a.txt is tried first, then
    // /p/share/prog/a.txt. When neither exists, the first path is returned.
    const QString beside = programDir + u'/' + name;
    if (QFileInfo::exists(beside))
        return beside;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString installed =
        QDir::cleanPath(programDir + QStringLiteral("/../share/") + program + u'/' + name);
    return QFileInfo::exists(installed) ? installed : beside;
}

QString ErrorReportText(const QString& message)
{
    // A full stop is added only when the last character's code is above '.'. So text ending in
    // '.', '!', '-', ')' or a space is left alone, while 'Failed' becomes 'Failed.'.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

TApplication::TApplication()
{
    // An existing QApplication is reused; only one created here is owned and later destroyed with
    // this object.
    if (!QApplication::instance())
        ownApp_ = std::make_unique<QApplication>(gArgc, gArgv);
    // The event loop keeps running after the last window closes, until quit is called, as
    // Terminate does.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadQtTranslations(QLocale::system());
    // The windows are designed in this font; Liberation Sans has near enough the same metrics.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    setObjectName(QStringLiteral("Application"));
    Application = this;
    prompts_ = std::make_unique<WindowPrompts>(*this);
    // From here on the database layer's prompts show windows. The destructor removes them only if
    // they are still the current prompts.
    db::SetPrompts(prompts_.get());
}

TApplication::~TApplication()
{
    DestroyForms();
    if (&db::CurrentPrompts() == prompts_.get())
        db::SetPrompts(nullptr);
    if (Application == this)
        Application = nullptr;
    qApp->removeEventFilter(this);
}

void TApplication::Initialize()
{
    automation::CoInitialize();
    rtl::ReloadFormats();
    // Initialize is separate from the constructor; after it, LocaleChange events reaching the
    // application re-read the formats.
    qApp->installEventFilter(this);
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Only a LocaleChange sent to the application object triggers the reload; every event still
    // passes on to the base filter.
    if (event->type() == QEvent::LocaleChange && watched == qApp)
        rtl::ReloadFormats();
    return TComponent::eventFilter(watched, event);
}

void TApplication::Created(TComponent* instance)
{
    // Only the first TForm created becomes the main form; later forms are ignored here.
    if (auto* form = qobject_cast<TForm*>(instance); form && !mainForm_) {
        mainForm_ = form;
        // Calling winId forces the native window to be created now.
        form->Window()->winId();
    }
}

void TApplication::Run()
{
    if (!Title.isEmpty())
        QApplication::setApplicationName(Title);
    // If Terminate was called before Run, the main form and the event loop are skipped, but the
    // title is still applied.
    if (terminated_)
        return;
    if (ShowMainForm && mainForm_)
        mainForm_->Show();
    QApplication::exec();
}

void TApplication::Terminate()
{
    // Recorded so that a Run coming later returns at once.
    terminated_ = true;
    QApplication::quit();
}

void TApplication::Dispatch(const std::function<void()>& action)
{
    try {
        action();
    } catch (...) {
        // Every thrown value is caught, not only std::exception, and passed on as an
        // exception_ptr.
        HandleException(std::current_exception());
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        // Rethrowing sorts the error by type: EAbort ends silently, standard exceptions are shown,
        // and anything else is reported as a generic error.
        std::rethrow_exception(error);
    } catch (const rtl::EAbort&) {
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(rtl::Exception(QStringLiteral("Unknown error")));
    }
}

void TApplication::ShowException(const std::exception& error)
{
    MessageBoxRequest box;
    box.text = ErrorReportText(rtl::MessageOf(error));
    box.caption = Title;
    box.icon = MessageIcon::Error;
    box.buttons = mbOK;
    // A change refused for another user's change can be given up here; otherwise the same
    // refusal would come back at every move.
    const auto* refused = dynamic_cast<const rtl::EChangeRefused*>(&error);
    // Without a dropChange handler, a refused change gets the plain one-button report.
    if (!refused || !refused->dropChange) {
        MessageBox(box);
        return;
    }
    box.text += QStringLiteral("\n\nОтменить это изменение и показать запись в том виде, в каком она сохранена сейчас?");
    box.buttons = mbYes | mbNo;
    // Running the handler through Dispatch means an error it throws is reported in turn instead of
    // leaving ShowException.
    const std::function<void()> dropChange = refused->dropChange;
    if (MessageBox(box) == mbYes)
        Dispatch(dropChange);
}

void TApplication::HelpContext(int context)
{
    // The context number is ignored and the whole file is opened with the desktop's default
    // handler.
    Q_UNUSED(context);
    // Both a missing file and one that no program opens throw, leaving the report to the caller.
    if (!QFileInfo::exists(HelpFile))
        throw rtl::Exception(QStringLiteral("Help file \"%1\" not found").arg(HelpFile));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(HelpFile)))
        throw rtl::Exception(QStringLiteral("No program opens the help file \"%1\"").arg(HelpFile));
}

void TApplication::DestroyForms()
{
    // All forms are hidden first, then every owned component is destroyed.
    for (TComponent* c : Components())
        if (auto* form = qobject_cast<TForm*>(c))
            form->Hide();
    DestroyComponents();
}

int RunProgram(const std::function<void()>& startUp, const std::function<void()>& shutDown)
{
    int exitCode = 0;
    // An exception from start-up skips Run. In either case forms are destroyed, shut-down runs and
    // automation is uninitialised. Only std::exception is caught here, and it makes the exit code
    // 1.
    try {
        startUp();
        Application->Run();
    } catch (const std::exception& error) {
        TApplication::ShowFatalError(error);
        exitCode = 1;
    }
    Application->DestroyForms();
    shutDown();
    automation::CoUninitialize();
    return exitCode;
}

void TApplication::ShowFatalError(const std::exception& error)
{
    const QString message = rtl::MessageOf(error);
    // E.g. an EConvertError raised at offset 0x1A2B with message 'Bad value' gives 'Exception
    // EConvertError in module <program> at 00001A2B.\r\nBad value.\r\n'. The address is
    // zero-padded to eight hexadecimal digits and upper-cased.
    const QString text = QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
                             .arg(QString::fromLatin1(rtl::ClassNameOf(error)),
                                  QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                  QStringLiteral("%1").arg(rtl::AddressOf(error), 8, 16, QLatin1Char('0')).toUpper(),
                                  message,
                                  message.isEmpty() || message.endsWith(u'.') ? QString() : QStringLiteral("."));
    MessageBoxRequest box;
    box.text = text;
    box.caption = QStringLiteral("Application Error");
    box.icon = MessageIcon::Error;
    box.taskModal = true;
    MessageBox(box);
}

}  // namespace ui
