#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPrinter;
class QTableView;
class QWidget;

namespace journal {

// A cell as the window shows it: its text, and for a date the date itself.
struct Cell {
    QString text;
    QDate date;  // valid for a date, which a spreadsheet keeps as a date
};

// A row of a list; a voided row says why.
struct TableRow {
    QList<Cell> cells;
    QString voidReason;
};

// The rows of a list in order, a batch at a time; none at the end.
using RowReader = std::function<QList<TableRow>()>;

// A list as a window shows it, read a batch at a time so that no list of any length is held
// whole: a title, column headings, how many rows there are (for the progress shown), and a
// reader of its rows from the first, made anew for each reading.
struct Table {
    QString title;
    QStringList header;
    qint64 total = 0;
    std::function<RowReader()> rows;
};

// Writes the table to `path`: an OpenDocument spreadsheet for ".ods" (texts as text cells,
// exactly as shown; dates as date cells), otherwise CSV in UTF-8 (a text a spreadsheet
// would take for a formula, starting with "=", "+", "-", "@", a tab or a line break, gets an
// apostrophe before it; dates in ISO). `progress` is told the rows written so far and
// returns false to stop: then, as on a failure, no file is left. Returns whether the file
// was written; throws rtl::Exception when it cannot be.
bool ExportTable(const Table& table, const QString& path,
                 const std::function<bool(qint64 done)>& progress = {});
// Asks where to save, then exports with a progress window that has "Отмена".
void ExportTableAsked(QWidget* parent, const Table& table);

// Prints the table on `printer`, landscape: every column, texts wrapped at word boundaries,
// dates as shown, voided rows struck through with their reason, the heading on every page.
// `progress` as for ExportTable; returns whether all was printed.
bool PrintTable(const Table& table, QPrinter* printer, const std::function<bool(qint64 done)>& progress = {});
// The print preview, from which the user prints.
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

// What a long export or print shows: tests see its progress and may cancel it instead. The
// hook is told the rows done and the total, and returns false to cancel.
using ProgressHook = std::function<bool(qint64 done, qint64 total)>;
void SetProgressHook(ProgressHook hook);

// The preview before printing; tests print to their own printer instead.
using PreviewHook = std::function<void(const std::function<void(QPrinter*)>& paint)>;
void SetPreviewHook(PreviewHook hook);

}  // namespace journal
