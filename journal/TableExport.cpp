#include "TableExport.h"

#include "rtl/Exception.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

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

QString CsvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QByteArray CsvText(const Table& table)
{
    QString text;
    const auto line = [&text](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << CsvField(f);
        text += quoted.join(u',') + QStringLiteral("\r\n");
    };
    line(table.header);
    for (const QStringList& row : table.rows)
        line(row);
    return text.toUtf8();
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush())
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

// LibreOffice converts the CSV text in a profile of its own, so that an office the user has
// open is not disturbed and does not take the job over.
void ConvertToOds(const QByteArray& csv, const QString& path)
{
    const QString soffice = SpreadsheetConverter();
    if (soffice.isEmpty())
        throw rtl::Exception(QStringLiteral("LibreOffice не найден: сохраните список в формате CSV"));
    QTemporaryDir work;
    if (!work.isValid())
        throw rtl::Exception(QStringLiteral("Не удалось создать временную папку: %1").arg(work.errorString()));
    const QString source = work.filePath(QStringLiteral("list.csv"));
    WriteFile(source, csv);
    QProcess process;
    process.setProgram(soffice);
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          // comma, double quote, UTF-8, from line 1
                          QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                          QStringLiteral("ods"), QStringLiteral("--outdir"), work.path(), source});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        throw rtl::Exception(QStringLiteral("LibreOffice не сделал таблицу за отведённое время"));
    }
    const QString made = work.filePath(QStringLiteral("list.ods"));
    if (process.exitCode() != 0 || !QFile::exists(made))
        throw rtl::Exception(QStringLiteral("LibreOffice не сделал таблицу: %1")
                                 .arg(QString::fromLocal8Bit(process.readAll()).trimmed()));
    QFile::remove(path);
    if (!QFile::copy(made, path))
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1").arg(path));
}

}  // namespace

QString SpreadsheetConverter()
{
    // The spreadsheet part of LibreOffice is a package of its own: its library must be there.
    const QString dir = QStringLiteral("/usr/lib/libreoffice/program");
    if (QFile::exists(dir + QStringLiteral("/soffice")) && QFile::exists(dir + QStringLiteral("/libsclo.so")))
        return dir + QStringLiteral("/soffice");
    return {};
}

void ExportTable(const Table& table, const QString& path)
{
    const QByteArray csv = CsvText(table);
    if (QFileInfo(path).suffix().compare(QStringLiteral("ods"), Qt::CaseInsensitive) == 0)
        ConvertToOds(csv, path);
    else
        WriteFile(path, QByteArray("\xEF\xBB\xBF") + csv);  // the mark lets spreadsheets see UTF-8
}

void ExportTableAsked(QWidget* parent, const Table& table)
{
    QStringList filters;
    if (!SpreadsheetConverter().isEmpty())
        filters << QStringLiteral("Таблица OpenDocument (*.ods)");
    filters << QStringLiteral("Текст CSV (*.csv)");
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
    if (!path.isEmpty())
        ExportTable(table, path);
}

void PrintTable(const Table& table, QPrinter* printer)
{
    QList<int> columns = table.printed;
    if (columns.isEmpty())
        for (int c = 0; c < table.header.size(); ++c)
            columns << c;
    QString html = QStringLiteral("<h3>%1</h3><table border=1 cellspacing=0 cellpadding=2 width=100%><thead><tr>")
                       .arg(table.title.toHtmlEscaped());
    for (int c : columns)
        html += QStringLiteral("<th>%1</th>").arg(table.header.value(c).toHtmlEscaped());
    html += QStringLiteral("</tr></thead>");
    for (const QStringList& row : table.rows) {
        html += QStringLiteral("<tr>");
        for (int c : columns)
            html += QStringLiteral("<td>%1</td>").arg(row.value(c).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    printer->setPageOrientation(QPageLayout::Landscape);
    QTextDocument document;
    document.setDefaultStyleSheet(QStringLiteral("td, th { font-size: 8pt; }"));
    document.setHtml(html);
    document.print(printer);
}

void PrintTableAsked(QWidget* parent, const Table& table)
{
    QPrinter printer;
    printer.setDocName(table.title);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() == QDialog::Accepted)
        PrintTable(table, &printer);
}

void FitColumns(QTableView* view)
{
    view->resizeColumnsToContents();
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

}  // namespace journal
