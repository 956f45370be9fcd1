#pragma once

#include "ui/Form.h"

#include <QPointer>
#include <exception>
#include <functional>
#include <memory>

class QApplication;
class QLocale;

namespace db {
class Prompts;
}

namespace ui {



// The process-wide application object: creates the windows and data modules and owns them,
// runs the message loop on Qt's event loop, and reports every error that escapes a handler.
class TApplication : public TComponent {
    Q_OBJECT

public:
    TApplication();
    ~TApplication() override;

    // Readies the automation layer on this thread and follows the system's locale changes.
    // RunProgram ends the automation layer again after the units' end.
    void Initialize();

    bool ShowMainForm = true;
    QString HelpFile;
    QString Title;
    // Asked when closing the main window is about to end the program; false keeps it open.
    std::function<bool()> EndQuery;

    // Makes an instance, stores it in `instance` before reading its description, and reads
    // it. On failure `instance` is cleared and the error passes on. The first window created
    // becomes the main window.
    template <typename T>
    void CreateForm(T*& instance)
    {
        T* made = new T(this);
        instance = made;
        try {
            made->ReadDescription();
        } catch (...) {
            instance = nullptr;
            delete made;
            throw;
        }
        Created(made);
    }

    TForm* MainForm() const { return mainForm_; }

    // Runs the message loop until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The one place where user actions, timer ticks and show handling enter the program: an
    // error escaping `action` is reported and the loop goes on.
    void Dispatch(const std::function<void()>& action);

    // The application-wide error report: a modal box with the error icon, one OK button, the
    // title as caption and the message, ending in "." unless its last character is "." or
    // comes before it. The silent abort is not reported.
    void ShowException(const std::exception& error);
    void HandleException(std::exception_ptr error);

    // F1 in an open menu: the help file in the desktop's viewer.
    void HelpContext(int context);

    // Destroys the windows and data modules in reverse order of creation.
    void DestroyForms();

    // The "Application Error" box of a fatal start-up error.
    static void ShowFatalError(const std::exception& error);

private:
    void Created(TComponent* instance);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<QApplication> ownApp_;
    // The data layer's questions and reports, asked and shown in this program's boxes.
    std::unique_ptr<db::Prompts> prompts_;
    QPointer<TForm> mainForm_;
    bool terminated_ = false;
};

extern TApplication* Application;

// Runs a program: `startUp` creates its windows; an error escaping it is fatal (the
// "Application Error" box, exit code 1). Otherwise the message loop runs until the main
// window closes, the windows and data modules are destroyed in reverse order of creation,
// `shutDown` runs and the exit code is 0.
int RunProgram(const std::function<void()>& startUp, const std::function<void()>& shutDown);

// The text the error report shows for a message.
QString ErrorReportText(const QString& message);

// A file that ships with the program: beside the executable (as in the build tree), else in
// the installed data folder <prefix>/share/<executable's name>. When neither exists, the path
// beside the executable, so that an error names where it was expected.
QString ProgramFilePath(const QString& name);

// Installs Qt's own translations (standard buttons, context menus, the calendar) for
// `locale` in place of any installed before. False when Qt has none for that language.
bool LoadQtTranslations(const QLocale& locale);

}  // namespace ui
