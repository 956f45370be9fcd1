#include "PendingEdits.h"

#include "db/DataSet.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace dbui {

namespace {

void CollectDataSets(const ui::TComponent* owner, QList<db::TDataSet*>& found)
{
    for (ui::TComponent* c : owner->Components()) {
        if (auto* data = qobject_cast<db::TDataSet*>(c))
            found.append(data);
        CollectDataSets(c, found);
    }
}

bool EndAnyway(const std::exception& error)
{
    ui::MessageBoxRequest box;
    box.text = ui::ErrorReportText(rtl::MessageOf(error))
               + QStringLiteral("\n\nВсё равно закрыть программу и потерять это изменение?");
    box.caption = ui::Application->Title;
    box.icon = ui::MessageIcon::Warning;
    box.buttons = ui::mbYes | ui::mbNo;
    return ui::MessageBox(box) == ui::mbYes;
}

}  // namespace

bool PostPendingEdits()
{
    QList<db::TDataSet*> dataSets;
    CollectDataSets(ui::Application, dataSets);
    for (db::TDataSet* data : dataSets) {
        const db::TDataSetState state = data->State();
        if (state != db::dsEdit && state != db::dsInsert)
            continue;
        try {
            data->CheckBrowseMode();
        } catch (const rtl::EAbort&) {
            return false;
        } catch (const std::exception& error) {
            // Given up, the record stays in editing: closing the tables drops it, and should
            // a later record keep the program running, this one is still there.
            if (!EndAnyway(error))
                return false;
        }
    }
    return true;
}

}  // namespace dbui
