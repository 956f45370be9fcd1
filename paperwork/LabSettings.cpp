/*
 * Reads, writes and edits the laboratory's particulars, which are kept as name–value rows in one
 * table of the journal database. Fields maps each row name to a LabSettings member, so reading and
 * writing both loop over one list. WriteLabSettings compares against what ReadLabSettings returns
 * and rewrites only changed values, logging each one in the history within the same transaction.
 * EditLabSettings shows the particulars in a dialog and saves them through WriteLabSettings.
 */
#include "LabSettings.h"

#include "history/History.h"
#include "journal/JournalConnection.h"
#include "journal/JournalDatabase.h"
#include "rtl/Exception.h"
#include "ui/Application.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace paperwork {

namespace {

// The particulars by the names the table keeps them under.
const QList<std::pair<QString, QString LabSettings::*>>& Fields()
{
    // Maps row names to member pointers: a row whose name is not in this list is ignored on
    // reading, and a new particular needs both a member and an entry here.
    static const QList<std::pair<QString, QString LabSettings::*>> fields = {
        {QStringLiteral("Лаборатория"), &LabSettings::name},
        {QStringLiteral("Адрес"), &LabSettings::address},
        {QStringLiteral("Телефон"), &LabSettings::phone},
        {QStringLiteral("Руководитель"), &LabSettings::head},
    };
    return fields;
}

}  // namespace

const db::TableDeclaration& LabSettingsTable()
{
    // Built once, on the first call.
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = QStringLiteral("Реквизиты лаборатории");
        t.columns = {{QStringLiteral("Имя"), QStringLiteral("TEXT"), true}, {QStringLiteral("Значение"), QStringLiteral("TEXT")}};
        return t;
    }();
    return table;
}

LabSettings ReadLabSettings(journal::Database& db)
{
    LabSettings settings;
    history::Sql& sql = db.HistorySql();
    // No table yet means nothing has been saved, so every field stays empty.
    if (!history::TableExists(sql, LabSettingsTable().name))
        return settings;
    // Each row sets the member its name maps to; if a name had two rows, the one read last would
    // win.
    for (const QVariantList& row : sql.Query(QStringLiteral("SELECT \"Имя\", \"Значение\" FROM \"Реквизиты лаборатории\"")))
        for (const auto& [name, member] : Fields())
            if (row.value(0).toString() == name)
                settings.*member = row.value(1).toString();
    return settings;
}

void WriteLabSettings(journal::Database& db, const LabSettings& settings)
{
    // Read before the transaction, both for the comparison and for the history's old values.
    const LabSettings before = ReadLabSettings(db);
    db.WriteTogether([&](journal::Connection& connection, history::Sql& sql) {
        const db::TableDeclaration& table = LabSettingsTable();
        if (!history::TableExists(sql, table.name))
            sql.Query(sql.IsServer() ? table.ServerDefinition() : table.FileDefinition());
        bool historyReady = false;
        for (const auto& [name, member] : Fields()) {
            // Values are trimmed before comparing, so " x " against a stored "x" counts as no
            // change and writes nothing.
            const QString value = (settings.*member).trimmed();
            if (value == before.*member)
                continue;
            // Deleting and then inserting replaces the row whether or not one existed.
            connection.Exec(QStringLiteral("DELETE FROM \"Реквизиты лаборатории\" WHERE \"Имя\" = ?"), {name});
            connection.Exec(QStringLiteral("INSERT INTO \"Реквизиты лаборатории\" (\"Имя\", \"Значение\") VALUES (?, ?)"),
                            {name, value});
            history::Write(sql,
                           {table.name, name, (before.*member).isEmpty() ? history::kInserted : history::kEdited,
                            {{QStringLiteral("Значение"), before.*member, value}}},
                           &historyReady);
        }
    });
}

QString LabName(const LabSettings& settings)
{
    // A blank name gives the default name, which the dialog also shows as its placeholder.
    return settings.name.trimmed().isEmpty() ? QStringLiteral("Электротехническая лаборатория") : settings.name.trimmed();
}

bool EditLabSettings(QWidget* parent, const QString& databasePath, bool readOnly)
{
    // Opened read-only when asked; the Save button is then disabled, so nothing can be written.
    journal::Database db(databasePath, readOnly);
    const LabSettings settings = ReadLabSettings(db);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("labSettingsDialog"));
    dialog.setWindowTitle(QStringLiteral("Реквизиты лаборатории"));
    // Every widget is created with the dialog as parent and is destroyed with it.
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(settings.name, &dialog);
    name->setObjectName(QStringLiteral("labName"));
    name->setPlaceholderText(LabName({}));
    auto* address = new QPlainTextEdit(settings.address, &dialog);
    address->setObjectName(QStringLiteral("labAddress"));
    address->setTabChangesFocus(true);
    auto* phone = new QLineEdit(settings.phone, &dialog);
    phone->setObjectName(QStringLiteral("labPhone"));
    auto* head = new QLineEdit(settings.head, &dialog);
    head->setObjectName(QStringLiteral("labHead"));
    head->setPlaceholderText(QStringLiteral("Начальник лаборатории И. И. Иванов"));
    form->addRow(QStringLiteral("Название:"), name);
    form->addRow(QStringLiteral("Адрес:"), address);
    form->addRow(QStringLiteral("Телефон:"), phone);
    form->addRow(QStringLiteral("Подпись (должность, ФИО):"), head);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Сохранить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Save)->setEnabled(!readOnly);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(520, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The fields are passed as typed; WriteLabSettings trims them.
    WriteLabSettings(db, {name->text(), address->toPlainText(), phone->text(), head->text()});
    return true;
}

}  // namespace paperwork
