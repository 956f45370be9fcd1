#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPrinter;
class QTableView;
class QWidget;

namespace journal {

// A list as the windows show it: a title, column headings and the rows' texts.
struct Table {
    QString title;
    QStringList header;
    QList<QStringList> rows;
    // The columns a printed page has room for; empty: all of them.
    QList<int> printed;
};

// The office program that converts to a spreadsheet; empty when LibreOffice is missing.
QString SpreadsheetConverter();

// Writes the table to `path`: a spreadsheet for ".ods" (made by LibreOffice from the CSV
// text), otherwise CSV in UTF-8. Throws rtl::Exception when the file cannot be made.
void ExportTable(const Table& table, const QString& path);
// Asks where to save (".ods" offered when LibreOffice is there, ".csv" always) and exports.
void ExportTableAsked(QWidget* parent, const Table& table);

// Prints the table on `printer`, heading on every page.
void PrintTable(const Table& table, QPrinter* printer);
// The print dialog, then the print.
void PrintTableAsked(QWidget* parent, const Table& table);

// Columns as wide as the first page's texts and headings, long texts cut at a readable width.
void FitColumns(QTableView* view);

// Opens a file with the desktop's program for it; tests see the request instead.
void OpenWithDesktop(const QString& path);
using OpenHook = std::function<void(const QString& path)>;
void SetOpenHook(OpenHook hook);

// A text asked of the user; tests answer instead. nullopt when the user cancels.
using TextPrompt = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label)>;
void SetTextPromptHook(TextPrompt hook);
std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label);

// A file name asked for saving; tests answer instead. Empty when the user cancels.
using SavePathHook = std::function<QString(const QStringList& filters)>;
void SetSavePathHook(SavePathHook hook);

}  // namespace journal
