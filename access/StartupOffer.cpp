/*
 * Offers to convert an Access database into the program's SQLite file, and refuses the result
 * unless it holds the lab's tables and fields. OfferToConvertAccessDatabase asks the user, and
 * asks for the password when DatabasePassword reports one. It then calls ReplaceAccessDatabase
 * with a callback that runs MissingLabTables on the converted file and throws when anything is
 * lacking. MissingLabTables builds the demo schema in an in-memory SQLite database and compares
 * its tables and fields with the file's. After the attempt, one box reports the lacking tables,
 * another failure, or the conversion report.
 */
#include "StartupOffer.h"

#include "Conversion.h"
#include "db/SqliteFile.h"
#include "journal/JournalDatabase.h"
#include "paperwork/ProtocolNumbers.h"
#include "rtl/Exception.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>

namespace accessdb {

namespace {

// A box says at most this many values that were not carried over; the rest are counted.
constexpr int ProblemsShown = 20;

// Shows a task-modal box under the program's caption and returns the button pressed; only the
// first question's answer is compared, the later boxes only inform.
int Ask(const QString& text, ui::MessageIcon icon, int buttons)
{
    ui::MessageBoxRequest box;
    box.text = text;
    box.caption = QStringLiteral("OVAST");
    box.icon = icon;
    box.buttons = buttons;
    box.taskModal = true;
    return ui::MessageBox(box);
}

// Shortens the summary when there are more than ProblemsShown problems: that many surplus lines
// are cut from the end of SummaryLines and one line with their count takes their place. With 25
// problems, hidden is 5, the last five lines go and «… и ещё 5.» ends the text; with 20 or fewer
// nothing is cut.
QString ReportText(const ConversionReport& report)
{
    QStringList lines = SummaryLines(report);
    const int hidden = int(report.problems.size()) - ProblemsShown;
    if (hidden > 0) {
        lines = lines.mid(0, lines.size() - hidden);
        lines << QStringLiteral("  … и ещё %1.").arg(hidden);
    }
    return lines.join(u'\n');
}

// The demo database, compiled into the program, holds the lab's tables as the program uses them.
const QString DemoScript = QStringLiteral(":/resources/demo.sql");

// The fields of each table of a database, in their order; a table without fields is missing.
QStringList FieldsOf(const db::SqliteFile& file, const QString& table)
{
    QStringList fields;
    // The table name is bound rather than spliced into the SQL, so names with spaces or quotes
    // need no escaping; table_info yields no rows for an unknown table, which is what lets an
    // empty list mean a missing table.
    db::SqliteStatement statement(file, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    statement.Bind(1, table);
    while (statement.Step())
        fields << statement.Column(0).toString();
    return fields;
}

QStringList TablesOf(const db::SqliteFile& file)
{
    QStringList tables;
    // SQLite's own sqlite_ tables are left out, so only tables the script created are compared.
    db::SqliteStatement statement(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                       "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"));
    while (statement.Step())
        tables << statement.Column(0).toString();
    return tables;
}

QString Quoted(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("«%1»").arg(name);
    return quoted.join(QStringLiteral(", "));
}

// Asks for the password of a protected database until it is right; empty when the user gives up.
QString AskPassword(const QString& fileName, const QString& stored)
{
    // Only a match with the stored password, compared exactly, or a cancel ends the loop; after a
    // wrong try the prompt says so, and the user may retry any number of times.
    QString prompt = QStringLiteral("База данных «%1» защищена паролем. Введите его, чтобы преобразовать базу:").arg(fileName);
    for (;;) {
        bool ok = false;
        const QString password = QInputDialog::getText(nullptr, QStringLiteral("OVAST"), prompt, QLineEdit::Password,
                                                       QString(), &ok);
        if (!ok)
            return QString();
        if (password == stored)
            return password;
        prompt = QStringLiteral("Пароль неверен. Введите пароль базы данных «%1»:").arg(fileName);
    }
}

}  // namespace

QStringList MissingLabTables(const QString& path)
{
    QFile script(DemoScript);
    QStringList missing;
    try {
        if (!script.open(QIODevice::ReadOnly))
            throw rtl::Exception(script.errorString());
        // The demo script, run into a throw-away in-memory database, is the reference, so the
        // required tables and fields follow the script with no second list in code.
        db::SqliteFile demo(QStringLiteral(":memory:"), db::SqliteFile::Access::Create);
        demo.Exec(QString::fromUtf8(script.readAll()));
        const db::SqliteFile file(path, db::SqliteFile::Access::ReadOnly);
        for (const QString& table : TablesOf(demo)) {
            // The journal's tables and the protocol numbers are the program's own, made when missing.
            if (table == journal::kTable || table == journal::kDueTable || table == journal::kChangesTable
                || table == paperwork::kProtocolCounterTable)
                continue;
            const QStringList have = FieldsOf(file, table);
            // Extra fields in the file are ignored, and names match without regard to case.
            if (have.isEmpty()) {
                missing << QStringLiteral("нет таблицы «%1»").arg(table);
                continue;
            }
            QStringList lacking;
            for (const QString& field : FieldsOf(demo, table))
                if (!have.contains(field, Qt::CaseInsensitive))
                    lacking << field;
            if (!lacking.isEmpty())
                missing << QStringLiteral("в таблице «%1» нет полей: %2").arg(table, Quoted(lacking));
        }
    } catch (const rtl::Exception&) {
        // A failure to read the script or either database becomes a single line, so the caller
        // still gets a non-empty list and refuses the file.
        return {QStringLiteral("не удалось сравнить файл с базой данных лаборатории")};
    }
    return missing;
}

void OfferToConvertAccessDatabase(const QString& fileName)
{
    if (!IsAccessFile(fileName))
        return;
    const QString copyName = QFileInfo(AccessCopyName(fileName)).fileName();
    const int answer = Ask(QStringLiteral("Файл базы данных «%1» создан в Microsoft Access, а программа работает "
                                          "с базой данных SQLite.\n\nПреобразовать его сейчас? Исходный файл "
                                          "останется без изменений под именем «%2».")
                               .arg(fileName, copyName),
                           ui::MessageIcon::Question, ui::mbYes | ui::mbNo);
    if (answer != ui::mbYes)
        return;
    QString password;
    // An empty stored password means no protection; the conversion then gets an empty password and
    // no prompt is shown.
    const QString stored = DatabasePassword(fileName);
    if (!stored.isEmpty()) {
        password = AskPassword(fileName, stored);
        if (password.isEmpty()) {
            Ask(QStringLiteral("База данных «%1» не преобразована: пароль не введён.\n\nФайлы в папке не изменены.").arg(fileName),
                ui::MessageIcon::Warning, ui::mbOK);
            return;
        }
    }
    ConversionReport report;
    QString copy;
    QString failure;
    QStringList missing;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The callback gets the converted file's path; when anything is lacking it throws
        // ConversionError, so the catch below sees a failure while `missing` keeps the reason.
        copy = ReplaceAccessDatabase(fileName, {}, &report, password, [&missing](const QString& converted) {
            missing = MissingLabTables(converted);
            if (!missing.isEmpty())
                throw ConversionError(QStringLiteral("это не база данных лаборатории"));
        });
    } catch (const ConversionError& error) {
        failure = error.Message();
    }
    // Restored on both paths before any box, so the wait cursor never stays over a message.
    QApplication::restoreOverrideCursor();
    // Checked before `failure`: a lab-table mismatch also fills `failure` through the thrown
    // error, and this branch gives the precise message listing each lack.
    if (!missing.isEmpty()) {
        Ask(QStringLiteral("База данных «%1» — не база данных лаборатории, программа не сможет с ней работать:\n  %2.\n\n"
                           "Исходный файл оставлен без изменений, преобразованная копия не сохранена.")
                .arg(fileName, missing.join(QStringLiteral(";\n  "))),
            ui::MessageIcon::Error, ui::mbOK);
        return;
    }
    if (!failure.isEmpty()) {
        Ask(QStringLiteral("Не удалось преобразовать базу данных «%1»: %2.\n\nФайлы в папке не изменены.")
                .arg(fileName, failure),
            ui::MessageIcon::Error, ui::mbOK);
        return;
    }
    // The name returned by ReplaceAccessDatabase is shown as where the original was kept.
    Ask(QStringLiteral("База данных «%1» преобразована. Исходный файл сохранён под именем «%2».\n\n%3")
            .arg(fileName, QFileInfo(copy).fileName(), ReportText(report)),
        ui::MessageIcon::Information, ui::mbOK);
}

}  // namespace accessdb
