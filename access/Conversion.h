#pragma once

#include "JetFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace accessdb {

struct TableReport {
    QString name;
    qint64 rows = 0;
    QByteArray checksum;  // of the table's values, the same in the Access file and the new one
};

struct ConversionReport {
    QList<TableReport> tables;
    qint64 rows = 0;
    QList<ValueProblem> problems;  // values carried over as null
    QStringList notes;  // what of a table's design could not be carried over
};

using Progress = std::function<void(const QString& line)>;

// An Access database converted into a new SQLite file, checked against its source read a
// second way: the rows and every value of every table agree. The file takes the source's
// permissions and group. It waits under a temporary name beside its destination until it is
// placed; until then it is removed on destruction, and on SIGINT, SIGTERM or SIGHUP once
// RemovePendingFileOnSignals has been called. A source with a database password needs it.
class ConvertedDatabase {
public:
    ConvertedDatabase(const QString& source, const QString& folder, const Progress& progress = {},
                      const QString& password = QString());
    ConvertedDatabase(const ConvertedDatabase&) = delete;
    ConvertedDatabase& operator=(const ConvertedDatabase&) = delete;

    const ConversionReport& Report() const { return report_; }
    // The new file under its temporary name, until it is placed.
    QString Path() const { return file_.path; }
    // Gives the file its name; an existing file of that name is never replaced.
    void Place(const QString& target);

    // Called with the temporary file between writing and checking; lets a test spoil it.
    static std::function<void(const QString& path)> BeforeChecking;

private:
    // The new file until it is placed: removed when the conversion fails or is dropped.
    struct PendingFile {
        QString path;
        bool placed = false;
        ~PendingFile();
    };

    PendingFile file_;
    ConversionReport report_;
};

// The name the original Access file keeps beside the converted one: "NAME (Access).mdb", or
// "NAME (Access 2).mdb" and so on when that name is taken.
QString AccessCopyName(const QString& path);

// Lets a process that converts remove the new file when it is interrupted or ended.
void RemovePendingFileOnSignals();

// Converts the Access database at `path` and puts the new database under the same name; the
// original, unchanged, takes AccessCopyName. `accept` sees the new file first and throws
// ConversionError to keep it out. Returns the original's new path. On failure the folder is
// left as it was and ConversionError says why.
QString ReplaceAccessDatabase(const QString& path, const Progress& progress, ConversionReport* report,
                              const QString& password = QString(),
                              const std::function<void(const QString& converted)>& accept = {});

// The closing lines of a conversion: tables, rows, the check, every value not carried over.
QStringList SummaryLines(const ConversionReport& report);

}  // namespace accessdb
