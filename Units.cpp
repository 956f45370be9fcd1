#include "Units.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "Unit9.h"
#include "access/StartupOffer.h"
#include "db/DataClasses.h"
#include "db/DatabaseFile.h"
#include "history/EngineChangeLog.h"
#include "journal/ReportArchive.h"
#include "dbui/DataControls.h"
#include "dbui/PendingEdits.h"
#include "office/Office.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/StandardClasses.h"

#include <QDate>
#include <QStandardPaths>

using ui::Application;

namespace {

// The first start of a day copies the database into its backup folder. A file that cannot
// be changed needs no new copy; a copy that fails is reported and the work goes on.
void BackUpDatabase()
{
    db::TADOConnection* connection = DataModule2 ? DataModule2->ADOConnection1 : nullptr;
    if (!connection || !connection->Connected() || connection->ReadOnly())
        return;
    try {
        db::MakeDailyBackup(connection->GetEngine(), connection->DatabasePath(), QDate::currentDate());
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
}

// Reports whose program ended before their journal rows were written are said at the next
// start, once: they are moved out of the archive's names.
void LookForReportsWithoutRows()
{
    const db::TADOConnection* connection = DataModule2 ? DataModule2->ADOConnection1 : nullptr;
    if (!connection || !connection->Connected())
        return;
    const QString found = journal::SetAsideReportsWithoutRows(connection->DatabasePath(), connection->ReadOnly());
    if (!found.isEmpty())
        ui::MessageBox({found, Application->Title, ui::MessageIcon::Warning});
}

}  // namespace

void StartUp()
{
    // A lab coming from Access brings its database over before the program opens it.
    accessdb::OfferToConvertAccessDatabase(QStringLiteral("ovast 2 ver.mdb"));
    ui::RegisterStandardClasses();
    db::RegisterDataClasses();
    // Every change of the tables is kept in the history, in the change's own transaction.
    history::KeepHistoryOfChanges();
    dbui::RegisterDataControls();
    office::RegisterWordApplication();

    Application->Initialize();
    Application->ShowMainForm = false;
    Application->HelpFile = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            + QStringLiteral("/OVAST/файл справки.doc");
    Application->Title = QStringLiteral("OVAST");
    // Nothing typed is lost at exit: the records still being edited are saved first.
    Application->EndQuery = dbui::PostPendingEdits;
    Application->CreateForm(Form1);
    Application->CreateForm(DataModule2);
    BackUpDatabase();
    LookForReportsWithoutRows();
    Application->CreateForm(Form3);
    Application->CreateForm(Form4);
    Application->CreateForm(Form5);
    Application->CreateForm(Form6);
    Application->CreateForm(Form7);
    Application->CreateForm(Form8);
    Application->CreateForm(Form9);
    Form9->Show();
}

void ShutDown()
{
    PeriodicityText.clear();
    NextTestDate = 0;
    WordApp = automation::Variant();
    // The office connection goes while the office runtime is still there; the office and
    // the documents shown in it stay open.
    office::ReleaseOffice();
}
