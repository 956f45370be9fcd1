#pragma once

#include "TableExport.h"

#include <QByteArray>
#include <QList>
#include <memory>

class QIODevice;

namespace journal {

// An OpenDocument spreadsheet of one sheet, written row by row to a seekable device as the
// rows come, compressed as it goes: a list of any length takes no more memory than a row.
// Texts are text cells exactly as given (spaces, tabs and lines kept); a cell with a date is
// a date cell shown in `dateFormat`, a format as QDate::toString takes it. Throws rtl::Exception when the device fails, or when the
// sheet outgrows what the file format can hold.
class OdsWriter {
public:
    OdsWriter(QIODevice& out, const QString& sheetName, const QString& dateFormat);
    ~OdsWriter();
    OdsWriter(const OdsWriter&) = delete;
    OdsWriter& operator=(const OdsWriter&) = delete;

    void AddRow(const QList<Cell>& cells, bool heading = false);
    void Finish();

private:
    class Zip;
    void Flush(bool always);

    std::unique_ptr<Zip> zip_;
    QByteArray buffer_;
};

}  // namespace journal
