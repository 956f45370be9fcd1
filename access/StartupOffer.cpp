#include "StartupOffer.h"

#include "Conversion.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFileInfo>

namespace accessdb {

namespace {

// A box says at most this many values that were not carried over; the rest are counted.
constexpr int ProblemsShown = 20;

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

}  // namespace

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
    ConversionReport report;
    QString copy;
    QString failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        copy = ReplaceAccessDatabase(fileName, {}, &report);
    } catch (const ConversionError& error) {
        failure = error.Message();
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        Ask(QStringLiteral("Не удалось преобразовать базу данных «%1»: %2.\n\nФайлы в папке не изменены.")
                .arg(fileName, failure),
            ui::MessageIcon::Error, ui::mbOK);
        return;
    }
    Ask(QStringLiteral("База данных «%1» преобразована. Исходный файл сохранён под именем «%2».\n\n%3")
            .arg(fileName, QFileInfo(copy).fileName(), ReportText(report)),
        ui::MessageIcon::Information, ui::mbOK);
}

}  // namespace accessdb
