/*
 * Finds which record a window shows and opens the history on it. The window's form is found among
 * the application's components, and each of its data-aware components' tables is tried. The table
 * behind the focused control wins over the first one found, and the primary key's values name the
 * record. Without such a table, a message for the user is thrown before any window opens.
 */
#include "RecordHistory.h"

#include "History.h"
#include "HistoryWindow.h"
#include "db/ADO.h"
#include "db/DataSource.h"
#include "db/Field.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"

#include <QApplication>
#include <QMainWindow>

namespace history {

namespace {

ui::TForm* FormOf(QWidget* window)
{
    // Matches the form whose window is the top-level one of `window`; gives null for a null window
    // or when no form matches.
    for (ui::TComponent* c : ui::Application->Components())
        if (auto* form = qobject_cast<ui::TForm*>(c); form && window && form->Window() == window->window())
            return form;
    return nullptr;
}

// The table a component's data source reads, or null.
db::TADOTable* TableOf(ui::TComponent* component)
{
    const QVariant source = component->property("DataSource");
    auto* dataSource = source.isValid() ? source.value<db::TDataSource*>() : nullptr;
    auto* table = dataSource ? qobject_cast<db::TADOTable*>(dataSource->DataSet()) : nullptr;
    // Only an open table holding at least one record counts; a closed or empty one is passed over.
    return table && table->Active() && table->RecordCount() > 0 ? table : nullptr;
}

}  // namespace

ShownRecord RecordShownIn(QWidget* window)
{
    db::TADOTable* shown = nullptr;
    if (ui::TForm* form = FormOf(window)) {
        QWidget* focus = QApplication::focusWidget();
        for (ui::TComponent* c : form->Components()) {
            db::TADOTable* table = TableOf(c);
            if (!table)
                continue;
            // The first table found is kept as the fallback until a control that holds the focus,
            // or contains it, is met.
            if (!shown)
                shown = table;
            auto* control = qobject_cast<ui::TControl*>(c);
            if (control && focus && control->Widget()
                && (control->Widget() == focus || control->Widget()->isAncestorOf(focus))) {
                shown = table;
                break;
            }
        }
    }
    if (!shown)
        throw rtl::Exception(QStringLiteral("В этом окне нет записи, историю которой можно показать"));
    QStringList key;
    // Key values in the order of the table's fields, joined with ", ": fields 12 and A give "12,
    // A", the text the history's record column is then matched against exactly.
    for (const auto& field : shown->Fields())
        if (field->InPrimaryKey())
            key << ValueText(field->Value()).toString();
    return {shown->TableName(), key.join(QStringLiteral(", "))};
}

void ShowHistoryOfRecordIn(QWidget* window, const QString& databasePath, bool readOnly)
{
    const ShownRecord shown = RecordShownIn(window);
    ShowHistoryWindow(databasePath, readOnly, shown.table, shown.record);
}

}  // namespace history
