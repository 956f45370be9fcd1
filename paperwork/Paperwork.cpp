#include "Paperwork.h"

#include "BatchProtocol.h"
#include "Writer.h"
#include "journal/JournalModel.h"
#include "journal/JournalWindow.h"
#include "journal/ReportArchive.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>

namespace paperwork {

namespace {

const QString kBatchTemplate = QStringLiteral("protokol-partii.odt");
// A protocol lists one delivery: more rows than this are a filter left too wide.
constexpr qsizetype kMaxBatchRows = 2000;

QString DateSpan(const Batch& batch)
{
    const QDate first = batch.items.first().testDate;
    const QDate last = batch.items.last().testDate;
    return first == last ? QStringLiteral("от %1").arg(journal::ShortDate(first))
                         : QStringLiteral("с %1 по %2").arg(journal::ShortDate(first), journal::ShortDate(last));
}

bool Confirmed(const Batch& batch)
{
    QString text = QStringLiteral("Составить протокол партии заказчика «%1»: изделий — %2, испытания %3?")
                       .arg(batch.customer)
                       .arg(batch.items.size())
                       .arg(DateSpan(batch));
    if (batch.voidedLeftOut > 0)
        text += QStringLiteral("\nАннулированные записи (%1) в протокол не входят.").arg(batch.voidedLeftOut);
    QStringList earlier;
    for (const journal::Entry& e : batch.items)
        if (!e.batchProtocol.isEmpty() && !earlier.contains(e.batchProtocol))
            earlier << e.batchProtocol;
    if (!earlier.isEmpty())
        text += QStringLiteral("\nЧасть записей уже входит в протокол партии № %1: они получат номер нового протокола, "
                               "прежний останется в истории изменений.")
                    .arg(earlier.join(QStringLiteral(", № ")));
    return ui::MessageBox({text, ui::Application->Title, ui::MessageIcon::Question, ui::mbYes | ui::mbNo, ui::mbYes})
           == ui::mbYes;
}

}  // namespace

QList<journal::Entry> ChosenRows(journal::JournalWindow& window, qsizetype limit)
{
    QModelIndexList selected = window.view->selectionModel()->selectedRows();
    QList<journal::Entry> rows;
    if (selected.size() > 1) {
        if (selected.size() > limit)
            throw rtl::Exception(QStringLiteral("Выбрано записей: %1, а за один раз можно взять не больше %2")
                                     .arg(selected.size())
                                     .arg(limit));
        std::sort(selected.begin(), selected.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& index : selected)
            rows << window.Model()->At(index.row());
        return rows;
    }
    if (window.Model()->Total() > limit)
        throw rtl::Exception(QStringLiteral("Журнал показывает записей: %1, а за один раз можно взять не больше %2. "
                                            "Выберите нужные записи (щелчком с Ctrl или Shift) или уточните отбор: "
                                            "заказчик, дата испытания")
                                 .arg(window.Model()->Total())
                                 .arg(limit));
    journal::Database db(window.DatabasePath(), window.ReadOnly());
    return db.All(window.Model()->CurrentFilter());
}

QString TemplatePath(const QString& databasePath, const QString& name)
{
    const QString own = QFileInfo(databasePath).absolutePath() + u'/' + name;
    return QFileInfo::exists(own) ? own : ui::ProgramFilePath(name);
}

void MakeBatchProtocol(journal::JournalWindow& window)
{
    const Batch batch = MakeBatch(ChosenRows(window, kMaxBatchRows));
    if (!Confirmed(batch))
        return;
    const QString templatePath = TemplatePath(window.DatabasePath(), kBatchTemplate);
    QTemporaryDir work;
    if (!work.isValid())
        throw rtl::Exception(QStringLiteral("Не удалось создать временную папку: %1").arg(work.errorString()));
    const QString filled = work.filePath(IsPackaged(templatePath) ? QStringLiteral("протокол партии.odt")
                                                                  : QStringLiteral("протокол партии.fodt"));
    FillTemplate(templatePath, BatchTemplateData(batch, QDate::currentDate()), filled);

    const automation::Variant word = StartWriter();
    WaitForOffice(QStringLiteral("LibreOffice составляет протокол партии"), [word, filled] { OpenDocument(word, filled); });

    // The number is printed and the PDF archived while the journal waits for them: a protocol
    // not kept takes no number.
    journal::Database db(window.DatabasePath(), window.ReadOnly());
    QString archiveFailure;
    KeptBatch kept;
    try {
        kept = KeepBatchProtocol(db, batch, [&](const QString& number) -> QString {
            WaitForOffice(QStringLiteral("LibreOffice заполняет протокол партии"), [word, number] {
                ReplaceText(word, u'#' + kBatchNumberTag + u'#', number);
            });
            try {
                return journal::ArchivePdf(db.ArchiveDir(), BatchFileBaseName(batch, number), [word](const QString& pdf) {
                    // Given up, the export may still end later: what it writes then goes with it.
                    WaitForOffice(
                        QStringLiteral("LibreOffice сохраняет протокол партии в архив"),
                        [word, pdf] { ExportPdf(word, pdf); }, [pdf] { QFile::remove(pdf); });
                });
            } catch (const rtl::EAbort&) {
                throw;
            } catch (const rtl::ETimedOut&) {
                throw;
            } catch (const std::exception& error) {
                archiveFailure = QStringLiteral("Протокол партии не сохранён в архив: %1").arg(rtl::MessageOf(error));
                return {};
            }
        });
    } catch (...) {
        // The document not kept is not left open unseen.
        try {
            WaitForOffice(QStringLiteral("LibreOffice закрывает протокол партии"), [word] { CloseDocument(word); });
        } catch (const std::exception&) {
        }
        throw;
    }
    window.ReadAgain();
    const QString keptNote =
        kept.file.isEmpty()
            ? QStringLiteral("Протокол партии № %1 записан в журнал без копии в архиве").arg(kept.number)
            : QStringLiteral("Протокол партии № %1 сохранён в архив как «%2»").arg(kept.number, kept.file);
    try {
        WaitForOffice(QStringLiteral("LibreOffice показывает протокол партии"),
                      [word] { ShowWriter(word, automation::Variant(true)); });
    } catch (const std::exception& error) {
        QString text = QStringLiteral("%1.\n%2").arg(rtl::MessageOf(error), keptNote);
        if (!archiveFailure.isEmpty())
            text += u'\n' + archiveFailure;
        throw rtl::Exception(text);
    }
    if (!archiveFailure.isEmpty())
        ui::MessageBox({archiveFailure, ui::Application->Title, ui::MessageIcon::Warning});
}

void OfferPaperwork()
{
    static bool offered = false;
    if (std::exchange(offered, true))
        return;
    journal::OfferJournalAction({QStringLiteral("Протокол партии…"), QStringLiteral("batchButton"), true,
                                 MakeBatchProtocol});
}

}  // namespace paperwork
