#pragma once

#include "../db/DbTestSupport.h"
#include "db/DataClasses.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "dbui/DataControls.h"
#include "dbui/PendingEdits.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/StandardClasses.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sqlite3.h>

// Kinds of equipment of the demo data.
inline const QString kGloves = QStringLiteral("Перчатки диэлектрические");
inline const QString kGaloshes = QStringLiteral("Галоши диэлектрические");
inline const QString kPliers = QStringLiteral("Клещи изолирующие до 1 кВ");

// Typing as a keyboard with Cyrillic letters does it: into `widget`, or without one, each key
// where the focus is then (a grid's first key opens its cell, the others go into it).
inline void Type(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QWidget* target = widget ? widget : QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

inline void ShowAndFocus(ui::TForm* form, ui::TWinControl* control)
{
    form->Show();
    QVERIFY(QTest::qWaitForWindowActive(form->Window()));
    control->FocusWidget()->setFocus();
    QVERIFY(control->FocusWidget()->hasFocus());
}

// A test of the program's windows runs under the program's application object.
template <typename Test>
int RunWithApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::TApplication application;
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// What every test of the windows holds: a folder with a database made from the demo data,
// made the current directory when the windows start, and the message boxes asked, each
// answered with `answer_`.
class DemoDatabaseFixture {
protected:
    // Once, before the first test: the classes the descriptions name, the application title,
    // and the saving of pending edits when the main window closes, as the program has them.
    void RegisterClasses()
    {
        ui::RegisterStandardClasses();
        db::RegisterDataClasses();
        dbui::RegisterDataControls();
        ui::Application->Title = QStringLiteral("OVAST");
        ui::Application->EndQuery = dbui::PostPendingEdits;
        home_ = QDir::currentPath();
    }

    void MakeDatabase()
    {
        QVERIFY(dir_.emplace().isValid());
        dbPath_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        ExecSql(dbPath_, DemoSql());
        boxes_.clear();
        answer_ = ui::mbOK;
        ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& box) {
            boxes_ << box;
            return answer_;
        });
    }

    // The program's start in the database's folder: the main window, the data module and
    // the hidden holder of the test parameters.
    void StartMainWindow()
    {
        QDir::setCurrent(dir_->path());
        ui::Application->CreateForm(Form1);
        ui::Application->CreateForm(DataModule2);
        ui::Application->CreateForm(Form8);
    }

    // The windows and the data module go, and their globals with them.
    void CloseForms()
    {
        ui::Application->DestroyForms();
        Form1 = nullptr;
        DataModule2 = nullptr;
        Form3 = nullptr;
        Form4 = nullptr;
        Form5 = nullptr;
        Form6 = nullptr;
        Form7 = nullptr;
        Form8 = nullptr;
    }

    // After each test: the forms, the message box hook and the database folder.
    void DestroyAll()
    {
        CloseForms();
        ui::SetMessageBoxHook(nullptr);
        QDir::setCurrent(home_);
        dir_.reset();
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const ui::MessageBoxRequest& box : boxes_)
            texts << box.text;
        return texts;
    }

    std::optional<QTemporaryDir> dir_;
    QString dbPath_;
    QString home_;
    QList<ui::MessageBoxRequest> boxes_;
    int answer_ = ui::mbOK;
};
