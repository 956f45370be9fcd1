/*
 * Finds the office installation, starts a local UNO runtime from it, and connects over a named
 * pipe to an office that is already listening; if none answers, it spawns soffice and polls the
 * pipe until one does. Desktop() drives this in order: ProgramDir, BootstrapLocal, TryConnect, and
 * only when nothing answered Launch and WaitForLaunched. The launched process id and its end
 * status are shared by LaunchedAlive, WaitForLaunched and TerminateStarted, which use them to
 * decide whether the office is ours to end. Release drops the bridge and then disposes the local
 * context.
 */
#include "OfficeConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the office inherits this process's whole environment, display variables
// included.
extern char** environ;

using namespace css;
using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace office {

// Only a trailing " at <path>:<line>" is removed: "Component not found at ./x.cxx:189" becomes
// "Component not found", while a location inside the text stays.
QString UnoMessage(const rtl::OUString& message)
{
    // Static, so the pattern is compiled once and reused.
    static const QRegularExpression location(QStringLiteral(" at \\S+:\\d+$"));
    return ToQString(message).remove(location);
}

namespace {

QString MissingMessage(const QString& detail)
{
    return QStringLiteral("Для протокола и справки нужен текстовый процессор LibreOffice Writer, а он не "
                          "найден (%1). Установите его командой: apt install libreoffice-writer")
        .arg(detail);
}

// The office's window-system plug-ins: without them (the window-less Writer) nothing shows.
bool HasWindowSystem(const QString& programDir)
{
    // Any one file matching the glob counts as a window system.
    return !QDir(programDir).entryList({QStringLiteral("libvclplug_*")}).isEmpty();
}

bool HasDisplay()
{
    // X11 or Wayland both count; a variable that is set but empty counts as unset.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// After the started process ended, the time a running office gets to answer for it: a
// second start hands the request to the office already running and ends.
constexpr int kHandOverMs = 10000;

}  // namespace

// A function-local static, so there is one connection per process, built on first use; the private
// constructor keeps it so.
OfficeConnection& OfficeConnection::Instance()
{
    static OfficeConnection connection;
    return connection;
}

// Replaces all options at once; they take effect at the next connect, and a bridge already made is
// kept.
void OfficeConnection::Configure(const Options& options)
{
    options_ = options;
}

QString OfficeConnection::PipeName() const
{
    return options_.pipeName;
}

// Tries the configured path, then soffice on the search path, then the usual folder.
// canonicalFilePath follows a symlink such as /usr/bin/soffice to the real program folder, where
// the runtime files and Writer's library are checked.
QString OfficeConnection::ProgramDir() const
{
    QString soffice = options_.sofficePath;
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        soffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    const QFileInfo program(soffice);
    if (!program.exists())
        throw OfficeError(MissingMessage(QStringLiteral("нет программы %1").arg(soffice)));
    const QDir dir = QFileInfo(program.canonicalFilePath()).dir();
    if (!dir.exists(QStringLiteral("fundamentalrc")) || !dir.exists(QStringLiteral("types.rdb")))
        throw OfficeError(MissingMessage(QStringLiteral("неполная установка в %1").arg(dir.path())));
    // Without Writer the office opens no text document at all.
    if (!dir.exists(QStringLiteral("libswlo.so")))
        throw OfficeError(MissingMessage(QStringLiteral("LibreOffice установлен без Writer")));
    return dir.path();
}

void OfficeConnection::BootstrapLocal(const QString& programDir)
{
    // The local runtime is made once and kept until Release clears it.
    if (local_.is())
        return;
    const QString base = QUrl::fromLocalFile(programDir).toString(QUrl::FullyEncoded);
    try {
        // Set before the bootstrap so that the bootstrap reads the office's fundamentalrc.
        rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                            ToOUString(QStringLiteral("vnd.sun.star.pathname:%1/fundamentalrc").arg(programDir)));
        local_ = cppu::defaultBootstrap_InitialComponentContext(ToOUString(base + QStringLiteral("/unorc")));
    } catch (const uno::Exception& e) {
        throw OfficeError(QStringLiteral("LibreOffice: %1").arg(UnoMessage(e.Message)));
    }
}

Reference<uno::XComponentContext> OfficeConnection::TryConnect()
{
    // Needs local_ from BootstrapLocal; with an empty context the resolver cannot be created.
    const auto resolver = bridge::UnoUrlResolver::create(local_);
    // Must match the --accept string in Launch, pipe name included.
    const QString url = QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(PipeName());
    try {
        return Reference<uno::XComponentContext>(resolver->resolve(ToOUString(url)), UNO_QUERY);
    } catch (const connection::NoConnectException&) {
        return {};
    }
}

void OfficeConnection::Launch(const QString& programDir)
{
    // With Automatic, a session without DISPLAY or WAYLAND_DISPLAY still gets --headless, as does
    // a window-less Writer.
    const bool headless =
        options_.display == Display::Headless || !HasDisplay() || !HasWindowSystem(programDir);
    QStringList args{QStringLiteral("%1/soffice").arg(programDir), QStringLiteral("--invisible"),
                     QStringLiteral("--nologo"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
                     QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(PipeName())};
    if (headless)
        args << QStringLiteral("--headless");
    // Made absolute, so a relative profileDir does not depend on the office's working folder.
    if (!options_.profileDir.isEmpty())
        args << QStringLiteral("-env:UserInstallation=%1")
                    .arg(QUrl::fromLocalFile(QDir(options_.profileDir).absolutePath()).toString(QUrl::FullyEncoded));

    // argv points into these byte arrays, so they must stay alive and unchanged until posix_spawn
    // returns.
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    // All three standard streams go to /dev/null, so the office's output never mixes with this
    // program's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the office outlives us and a terminal's Ctrl+C, and can be ended
    // as a whole group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // argv[0] is a full path because posix_spawn does not search PATH. rc carries the error number
    // itself; errno is not used.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw OfficeError(QStringLiteral("LibreOffice не запускается: %1").arg(QString::fromLocal8Bit(strerror(rc))));
    launchedPid_ = pid;
    launchedHeadless_ = headless;
}

bool OfficeConnection::LaunchedAlive()
{
    // Zero means nothing was launched, or the process has already been reaped.
    if (launchedPid_ <= 0)
        return false;
    int status = 0;
    // With WNOHANG this returns 0 while the child runs, and reaps it once it has ended.
    const pid_t r = waitpid(pid_t(launchedPid_), &status, WNOHANG);
    if (r == 0)
        return true;
    // Any other result, such as an error, records status 0, which reads as a normal exit.
    launchedStatus_ = r == pid_t(launchedPid_) ? status : 0;
    launchedPid_ = 0;
    return false;
}

// Waits for the office just launched to answer on the pipe. A launched process that ends
// with a failure fails the request at once; one that ends well handed the request to an
// office already running, which gets a little while to answer.
void OfficeConnection::WaitForLaunched(const QString& programDir)
{
    const QString program = QStringLiteral("%1/soffice").arg(programDir);
    QElapsedTimer timer;
    timer.start();
    // The elapsed milliseconds at which the launched process was seen to end well; -1 while it
    // runs.
    qint64 endedAt = -1;
    while (!remote_.is()) {
        if (endedAt < 0 && !LaunchedAlive()) {
            if (WIFSIGNALED(launchedStatus_))
                throw OfficeError(QStringLiteral("LibreOffice не запустился: программа %1 прервана сигналом %2")
                                      .arg(program).arg(WTERMSIG(launchedStatus_)));
            if (WIFEXITED(launchedStatus_) && WEXITSTATUS(launchedStatus_) != 0)
                throw OfficeError(QStringLiteral("LibreOffice не запустился: программа %1 завершилась с кодом %2")
                                      .arg(program).arg(WEXITSTATUS(launchedStatus_)));
            endedAt = timer.elapsed();
        }
        // If the process ends well at 1500 ms, the loop gives up once the elapsed time passes
        // 11500 ms.
        if (endedAt >= 0 && timer.elapsed() - endedAt > kHandOverMs)
            throw OfficeError(QStringLiteral("LibreOffice не запустился: программа %1 завершилась, а "
                                             "запущенный ранее LibreOffice не отвечает")
                                  .arg(program));
        // The overall limit still holds during the hand-over window.
        if (timer.elapsed() > options_.startTimeoutMs)
            throw OfficeError(QStringLiteral("LibreOffice не ответил за %1 с").arg(options_.startTimeoutMs / 1000));
        // The sleep comes before the first try, since a freshly spawned office is not yet
        // listening.
        QThread::msleep(100);
        remote_ = TryConnect();
    }
    // When the user's office already runs, the started process hands it our request and
    // ends; the running office then answers on the pipe.
    startedByUs_ = endedAt < 0 && LaunchedAlive();
}

bool OfficeConnection::CanShowWindows() const
{
    return canShowWindows_;
}

bool OfficeConnection::StartedByUs() const
{
    return startedByUs_;
}

Reference<frame::XDesktop2> OfficeConnection::Desktop()
{
    if (desktop_.is()) {
        try {
            // A liveness probe: on a bridge that has gone away this throws a RuntimeException, and
            // the reset below makes the connection be found or started again.
            desktop_->getComponents();
            return desktop_;
        } catch (const uno::RuntimeException&) {
            desktop_.clear();
            remote_.clear();
            startedByUs_ = false;
        }
    }
    const QString programDir = ProgramDir();
    BootstrapLocal(programDir);
    try {
        remote_ = TryConnect();
        if (!remote_.is()) {
            // Reaps an earlier launched process that has ended before Launch overwrites its id.
            LaunchedAlive();
            Launch(programDir);
            WaitForLaunched(programDir);
        }
        desktop_ = frame::Desktop::create(remote_);
        // For our own office this follows how it was launched; for another office it is judged
        // from this environment.
        canShowWindows_ = startedByUs_ ? !launchedHeadless_
                                       : options_.display != Display::Headless && HasDisplay()
                                             && HasWindowSystem(programDir);
    } catch (const uno::Exception& e) {
        // Cleared so that the next call starts over rather than reusing a half-made bridge.
        remote_.clear();
        throw OfficeError(QStringLiteral("LibreOffice: %1").arg(UnoMessage(e.Message)));
    }
    return desktop_;
}

void OfficeConnection::Release()
{
    desktop_.clear();
    remote_.clear();
    startedByUs_ = false;
    // Queried before local_ is cleared, so the context can still be disposed after the references
    // to it are dropped.
    const Reference<lang::XComponent> local(local_, UNO_QUERY);
    local_.clear();
    if (local.is())
        local->dispose();
}

void OfficeConnection::TerminateStarted()
{
    // If the office is not ours or has already ended, only the references are dropped, and the
    // office is left as it is.
    if (!startedByUs_ || !LaunchedAlive()) {
        desktop_.clear();
        remote_.clear();
        startedByUs_ = false;
        return;
    }
    try {
        if (desktop_.is()) {
            const auto components = desktop_->getComponents()->createEnumeration();
            while (components->hasMoreElements()) {
                // Every open component is closed without storing, and then the office is asked to
                // terminate.
                Reference<util::XCloseable> closeable(components->nextElement(), UNO_QUERY);
                if (closeable.is())
                    closeable->close(true);
            }
            desktop_->terminate();
        }
    } catch (const uno::Exception&) {
        // The office goes away while answering; waiting for the process tells the rest.
    }
    desktop_.clear();
    remote_.clear();
    startedByUs_ = false;
    // Kept because LaunchedAlive zeroes launchedPid_ when it reaps the process.
    const pid_t pid = pid_t(launchedPid_);
    // Gives the office up to 100 × 100 ms, about 10 s, to exit.
    for (int i = 0; i < 100 && LaunchedAlive(); ++i)
        QThread::msleep(100);
    if (LaunchedAlive()) {
        // A negative pid signals the whole process group; POSIX_SPAWN_SETSID made the office its
        // leader, so the group id equals pid.
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        launchedPid_ = 0;
    }
}

}  // namespace office
