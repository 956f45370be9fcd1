#include "Office.h"
#include "ServerModule.h"
#include "automation/Com.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

using namespace automation;

namespace office {

namespace {

const QString kProgId = QStringLiteral("word.application");

Options& ConfiguredOptions()
{
    static Options options;
    return options;
}

QString NeedWriterMessage(const QString& detail)
{
    return QStringLiteral("Для протокола и справки нужен текстовый процессор LibreOffice Writer, а он не "
                          "установлен или установлен не полностью (%1). Установите его командой: "
                          "apt install libreoffice-writer")
        .arg(detail);
}

// The module is loaded once and never unloaded: the office runtime it brings keeps threads
// and exit handlers of its own.
const ServerModule*& ModuleSlot()
{
    static const ServerModule* module = nullptr;
    return module;
}

QStringList ModuleCandidates(const QString& configured)
{
    if (!configured.isEmpty())
        return {configured};
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {QDir(exeDir).filePath(QStringLiteral(OVOFFICE_MODULE_NAME)),
            QDir::cleanPath(QDir(exeDir).filePath(QStringLiteral(OVOFFICE_MODULE_INSTALL_DIR "/" OVOFFICE_MODULE_NAME)))};
}

using Entry = const ServerModule* (*)();

// The module needs the office's UNO libraries, which live in the office's own folder, outside
// the library search path; an installed module names no folder of its own (Debian forbids
// it), so they are loaded from there first and the module's needs are met by their names.
// One that is missing is left for loading the module to report.
void LoadUnoLibraries()
{
    for (const char* name : {"libuno_sal.so.3", "libuno_cppu.so.3", "libuno_cppuhelpergcc3.so.3"})
        dlopen((OVOFFICE_UNO_DIR "/" + std::string(name)).c_str(), RTLD_NOW | RTLD_GLOBAL);
}

// The server when it is in the process already: loaded before, or linked by a test.
const ServerModule* PresentServer()
{
    const ServerModule*& module = ModuleSlot();
    if (!module)
        if (const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, OVOFFICE_SERVER_ENTRY)))
            module = entry();
    return module;
}

// The server: in the process already, else loaded from the first candidate that exists.
// Throws the message the user reads.
const ServerModule* Server()
{
    if (const ServerModule* present = PresentServer())
        return present;
    const QStringList candidates = ModuleCandidates(ConfiguredOptions().serverModule);
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [](const QString& candidate) { return QFileInfo::exists(candidate); });
    if (found == candidates.end())
        throw QStringLiteral("Для протокола и справки нужен модуль связи с LibreOffice Writer %1, а его "
                             "нет: программа установлена не полностью")
            .arg(candidates.join(QStringLiteral(" или ")));
    LoadUnoLibraries();
    void* handle = dlopen(QFile::encodeName(*found).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw NeedWriterMessage(QString::fromLocal8Bit(dlerror()));
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, OVOFFICE_SERVER_ENTRY));
    if (!entry)
        throw QStringLiteral("Модуль %1 не подходит к этой программе").arg(*found);
    return ModuleSlot() = entry();
}

// The office may take a while to start: the user sees the program is busy meanwhile. Only
// the windows' thread has a cursor; a caller on a worker thread shows its own wait.
class BusyCursor {
public:
    BusyCursor()
        : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                 && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (shown_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (shown_)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool shown_;
};

}  // namespace

QString SessionPipeName(uint userId, const QString& sessionId, const QString& display)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]"));
    QString name = QStringLiteral("ovast_office_%1").arg(userId);
    if (!sessionId.isEmpty())
        name += QStringLiteral("_s") + QString(sessionId).replace(unsafe, QStringLiteral("_"));
    else if (!display.isEmpty())
        name += QStringLiteral("_d") + QString(display).replace(unsafe, QStringLiteral("_"));
    return name;
}

void RegisterWordApplication(const Options& options)
{
    Options& configured = ConfiguredOptions();
    configured = options;
    if (configured.pipeName.isEmpty()) {
        const QString display = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                    ? qEnvironmentVariable("DISPLAY")
                                    : qEnvironmentVariable("WAYLAND_DISPLAY");
        configured.pipeName = SessionPipeName(getuid(), qEnvironmentVariable("XDG_SESSION_ID"), display);
    }
    if (const ServerModule* module = PresentServer())
        module->configure(configured);
    RegisterProgID(kProgId, [](DispatchPtr& object) {
        const ServerModule* module = nullptr;
        try {
            module = Server();
        } catch (const QString& message) {
            SetErrorInfo(message);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        BusyCursor busy;
        QString error;
        const HRESULT status = module->createApplication(ConfiguredOptions(), object, error);
        if (status != S_OK)
            SetErrorInfo(error);
        return status;
    });
}

void TerminateStartedOffice()
{
    if (const ServerModule* module = PresentServer())
        module->terminateStarted();
}

void ReleaseOffice()
{
    if (const ServerModule* module = PresentServer())
        module->release();
}

}  // namespace office
