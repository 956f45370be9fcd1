/*
 * Turns the command line into a history check: it recognises the flag, runs CheckHistory on the
 * opened database and prints Describe's text, with exit codes 0, 1 and 2 for intact, broken and
 * failed.
 */
#include "CheckCommand.h"

#include "HistoryCheck.h"
#include "journal/JournalDatabase.h"
#include "rtl/Exception.h"

#include <QTextStream>

namespace history {

bool IsCheckCommand(const QStringList& arguments, QString* folder)
{
    // A third argument rejects the whole line, and value(1) leaves the folder empty when none
    // follows the flag.
    if (arguments.value(0) != QLatin1String("--check-history") || arguments.size() > 2)
        return false;
    *folder = arguments.value(1);
    return true;
}

int RunCheckCommand(const QString& databasePath, QTextStream& out)
{
    try {
        journal::Database db(databasePath, true);
        const CheckResult result = CheckHistory(db.HistorySql(), db.ReportHashes());
        out << Describe(result) << Qt::endl;
        return result.Intact() ? 0 : 1;
    } catch (const std::exception& error) {
        out << QStringLiteral("История изменений не проверена: %1").arg(rtl::MessageOf(error)) << Qt::endl;
        return 2;
    }
}

}  // namespace history
