#include "TableExport.h"

#include "OdsWriter.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QInputDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTableView>
#include <QUrl>
#include <optional>

namespace journal {

namespace {

OpenHook& openHook()
{
    static OpenHook hook;
    return hook;
}
TextPrompt& promptHook()
{
    static TextPrompt hook;
    return hook;
}
SavePathHook& saveHook()
{
    static SavePathHook hook;
    return hook;
}
PreviewHook& previewHook()
{
    static PreviewHook hook;
    return hook;
}

ProgressHook& progressHook()
{
    static ProgressHook hook;
    return hook;
}

// A text a spreadsheet would take for a formula or a command gets an apostrophe before it,
// which the common spreadsheets read as "this is text" (the OWASP advice for CSV files).
QString Protected(const QString& text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r\n").contains(text[0]))
        return u'\'' + text;
    return text;
}

QString CsvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QByteArray CsvLine(const QList<Cell>& cells)
{
    QStringList fields;
    for (const Cell& cell : cells)
        fields << CsvField(cell.date.isValid() ? cell.date.toString(Qt::ISODate) : Protected(cell.text));
    return (fields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

QList<Cell> Heading(const Table& table)
{
    QList<Cell> cells;
    for (const QString& h : table.header)
        cells << Cell{h, {}};
    return cells;
}

}  // namespace

bool ExportTable(const Table& table, const QString& path, const std::function<bool(qint64 done)>& progress)
{
    // Written beside the file and put in its place at the end: a cancelled or failed export
    // leaves no file, nor half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
    const bool ods = QFileInfo(path).suffix().compare(QStringLiteral("ods"), Qt::CaseInsensitive) == 0;
    std::optional<OdsWriter> sheet;
    if (ods) {
        sheet.emplace(file, table.title, rtl::Formats().shortDateFormat);
        sheet->AddRow(Heading(table), true);
    } else {
        file.write(QByteArray("\xEF\xBB\xBF") + CsvLine(Heading(table)));  // the mark lets spreadsheets see UTF-8
    }
    const RowReader next = table.rows();
    qint64 done = 0;
    for (QList<TableRow> rows = next(); !rows.isEmpty(); rows = next()) {
        for (const TableRow& row : rows) {
            if (sheet)
                sheet->AddRow(row.cells);
            else
                file.write(CsvLine(row.cells));
        }
        done += rows.size();
        if (progress && !progress(done)) {
            file.cancelWriting();
            return false;
        }
    }
    if (sheet)
        sheet->Finish();
    if (!file.commit())
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
    return true;
}

namespace {

// Runs `work`, which tells its progress and stops when told false, under a progress window
// with "Отмена" that shows once the work takes a moment.
bool WithProgress(QWidget* parent, const QString& label, qint64 total,
                  const std::function<bool(const std::function<bool(qint64)>&)>& work)
{
    if (progressHook())
        return work([total](qint64 done) { return progressHook()(done, total); });
    QProgressDialog dialog(label, QStringLiteral("Отмена"), 0, 1000, parent);
    dialog.setWindowTitle(label);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(300);
    dialog.setAutoReset(false);
    return work([&dialog, total](qint64 done) {
        // Per mille, so that a million rows fit the dialog's range.
        dialog.setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
        return !dialog.wasCanceled();
    });
}

}  // namespace

void ExportTableAsked(QWidget* parent, const Table& table)
{
    const QStringList filters = {QStringLiteral("Таблица OpenDocument (*.ods)"), QStringLiteral("Текст CSV (*.csv)")};
    QString path;
    if (saveHook()) {
        path = saveHook()(filters);
    } else {
        QString chosen;
        path = QFileDialog::getSaveFileName(parent, QStringLiteral("Экспорт: %1").arg(table.title),
                                            QDir::home().filePath(table.title), filters.join(QStringLiteral(";;")),
                                            &chosen);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += chosen.contains(QStringLiteral("*.ods")) ? QStringLiteral(".ods") : QStringLiteral(".csv");
    }
    if (path.isEmpty())
        return;
    WithProgress(parent, QStringLiteral("Экспорт: %1").arg(table.title), table.total,
                 [&](const std::function<bool(qint64)>& progress) { return ExportTable(table, path, progress); });
}

void PrintTableAsked(QWidget* parent, const Table& table)
{
    const auto paint = [parent, table](QPrinter* printer) {
        WithProgress(parent, QStringLiteral("Печать: %1").arg(table.title), table.total,
                     [&](const std::function<bool(qint64)>& progress) { return PrintTable(table, printer, progress); });
    };
    if (previewHook()) {
        previewHook()(paint);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(table.title);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Печать: %1").arg(table.title));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, paint);
    preview.exec();
}

namespace {

// While the columns are fitted, each distinct text of a column is laid out once: the first
// page repeats most of its texts (days, kinds, the tester, the conclusion), and laying out a
// text is what fitting costs. A cell with an icon or a check box is sized as usual.
class FittingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void Fit(QTableView* view)
    {
        fitting_ = true;
        view->resizeColumnsToContents();
        fitting_ = false;
        sizes_.clear();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!fitting_ || index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid())
            return QStyledItemDelegate::sizeHint(option, index);
        const QVariant font = index.data(Qt::FontRole);
        const QString key = index.data(Qt::DisplayRole).toString() + QChar(0)
                            + (font.isValid() ? font.value<QFont>().toString() : QString());
        const auto found = sizes_.constFind(key);
        if (found != sizes_.cend())
            return *found;
        return *sizes_.insert(key, QStyledItemDelegate::sizeHint(option, index));
    }

private:
    bool fitting_ = false;
    mutable QHash<QString, QSize> sizes_;
};

}  // namespace

void FitColumns(QTableView* view)
{
    // The first page's texts: a list of any length is not read further for this.
    view->horizontalHeader()->setResizeContentsPrecision(200);
    auto* delegate = dynamic_cast<FittingDelegate*>(view->itemDelegate());
    if (!delegate) {
        delegate = new FittingDelegate(view);
        view->setItemDelegate(delegate);
    }
    delegate->Fit(view);
    const int widest = view->fontMetrics().averageCharWidth() * 34;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        view->setColumnWidth(c, std::min(view->columnWidth(c), widest));
}

void OpenWithDesktop(const QString& path)
{
    if (!QFile::exists(path))
        throw rtl::Exception(QStringLiteral("Файл %1 не найден").arg(path));
    if (openHook()) {
        openHook()(path);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw rtl::Exception(QStringLiteral("Не удалось открыть %1: нет программы для этого файла").arg(path));
}

void SetOpenHook(OpenHook hook)
{
    openHook() = std::move(hook);
}

void SetTextPromptHook(TextPrompt hook)
{
    promptHook() = std::move(hook);
}

std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label)
{
    if (promptHook())
        return promptHook()(parent, title, label);
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void SetSavePathHook(SavePathHook hook)
{
    saveHook() = std::move(hook);
}

void SetProgressHook(ProgressHook hook)
{
    progressHook() = std::move(hook);
}

void SetPreviewHook(PreviewHook hook)
{
    previewHook() = std::move(hook);
}

}  // namespace journal
