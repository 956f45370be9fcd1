/*
 * Adds the paperwork actions to the journal and due-date windows: a batch protocol filled from a
 * template and finished in LibreOffice Writer, opening a kept protocol, a PDF of labels, and
 * letters about due tests. The journal actions take their rows through ChosenRows, which gives the
 * selection, or everything the current filter shows, up to a limit. Labels and letters ask their
 * options through a dialog that SetLabelChoiceHook or SetLetterChoiceHook can replace, and each
 * result is opened with the desktop. Templates are looked for next to the database before the
 * program's own copies. OfferPaperwork registers the actions once.
 */
#include "Paperwork.h"

#include "BatchProtocol.h"
#include "DueLetters.h"
#include "LabSettings.h"
#include "Writer.h"
#include "journal/DueWindow.h"
#include "journal/TableExport.h"
#include "journal/JournalModel.h"
#include "journal/JournalWindow.h"
#include "journal/ReportArchive.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>

namespace paperwork {

namespace {

const QString kBatchTemplate = QStringLiteral("protokol-partii.odt");
const QString kLetterTemplate = QStringLiteral("pismo-sroki.odt");
// A sheet's worth of labels for every item a lab tests in a day, many times over.
constexpr qsizetype kMaxLabels = 5000;

// Function-local statics stay empty until a setter fills them, and the callers fall back to the
// dialogs while they are empty.
LabelChoiceHook& LabelHook()
{
    static LabelChoiceHook hook;
    return hook;
}

LetterChoiceHook& LetterHook()
{
    static LetterChoiceHook hook;
    return hook;
}

// The button is a child of the dialog and is deleted with it; the lambda captures the path and
// flag by value.
QPushButton* SettingsButton(QWidget* dialog, const QString& databasePath, bool readOnly)
{
    auto* button = new QPushButton(QStringLiteral("Реквизиты лаборатории…"), dialog);
    button->setObjectName(QStringLiteral("labSettingsButton"));
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, databasePath, readOnly] {
        ui::Application->Dispatch([&] { EditLabSettings(dialog, databasePath, readOnly); });
    });
    return button;
}

QDialogButtonBox* OkCancel(QDialog* dialog, const QString& ok)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The layout is always read from the spin boxes. Picking a standard sheet copies it into the boxes
// and disables them, and only "Свой размер", the entry after the last standard one, makes them
// editable.
std::optional<LabelChoice> AskLabelChoice(QWidget* parent, const QString& databasePath, bool readOnly, qsizetype count)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Этикетки: %1").arg(count));
    auto* form = new QFormLayout(&dialog);
    auto* sheet = new QComboBox(&dialog);
    const QList<LabelLayout> standard = StandardLabelLayouts();
    for (const LabelLayout& layout : standard)
        sheet->addItem(layout.name);
    sheet->addItem(QStringLiteral("Свой размер"));
    form->addRow(QStringLiteral("Лист этикеток A4:"), sheet);
    const auto spin = [&](int value, int max) {
        auto* box = new QSpinBox(&dialog);
        box->setRange(1, max);
        box->setValue(value);
        return box;
    };
    const auto millimetres = [&](double value) {
        auto* box = new QDoubleSpinBox(&dialog);
        // The upper bound of 297 mm is the height of an A4 sheet.
        box->setRange(0, 297);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" мм"));
        box->setValue(value);
        return box;
    };
    // The starting values are overwritten by show(0) further down anyway; this copy only needs the
    // standard list to be non-empty.
    const LabelLayout first = standard.first();
    QSpinBox* columns = spin(first.columns, 10);
    QSpinBox* rows = spin(first.rows, 30);
    QDoubleSpinBox* width = millimetres(first.width);
    QDoubleSpinBox* height = millimetres(first.height);
    QDoubleSpinBox* left = millimetres(first.left);
    QDoubleSpinBox* top = millimetres(first.top);
    QDoubleSpinBox* gapX = millimetres(first.gapX);
    QDoubleSpinBox* gapY = millimetres(first.gapY);
    auto* counts = new QHBoxLayout;
    counts->addWidget(columns);
    counts->addWidget(rows);
    form->addRow(QStringLiteral("По горизонтали, по вертикали:"), counts);
    form->addRow(QStringLiteral("Ширина этикетки:"), width);
    form->addRow(QStringLiteral("Высота этикетки:"), height);
    form->addRow(QStringLiteral("Отступ слева:"), left);
    form->addRow(QStringLiteral("Отступ сверху:"), top);
    form->addRow(QStringLiteral("Промежуток по горизонтали:"), gapX);
    form->addRow(QStringLiteral("Промежуток по вертикали:"), gapY);
    QSpinBox* skip = spin(1, 300);
    // The skip box is built through spin and then given its own range, so that 0, an untouched
    // sheet, is allowed and is the default.
    skip->setRange(0, 299);
    skip->setValue(0);
    form->addRow(QStringLiteral("Уже использовано на первом листе:"), skip);
    const QList<QWidget*> custom = {columns, rows, width, height, left, top, gapX, gapY};
    const auto show = [&](int index) {
        const bool own = index >= standard.size();
        for (QWidget* w : custom)
            w->setEnabled(own);
        if (own)
            return;
        const LabelLayout& l = standard[index];
        columns->setValue(l.columns);
        rows->setValue(l.rows);
        width->setValue(l.width);
        height->setValue(l.height);
        left->setValue(l.left);
        top->setValue(l.top);
        gapX->setValue(l.gapX);
        gapY->setValue(l.gapY);
    };
    QObject::connect(sheet, &QComboBox::currentIndexChanged, &dialog, show);
    show(0);
    form->addRow(SettingsButton(&dialog, databasePath, readOnly));
    form->addRow(OkCancel(&dialog, QStringLiteral("Показать PDF")));
    // A layout that CheckLayout rejects brings a warning and reopens the dialog with the entries
    // kept; only Cancel ends it without a choice.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // The brace order has to match LabelLayout's fields: name, columns, rows, width, height,
        // left, top, gapX, gapY.
        LabelChoice choice{{sheet->currentText(), columns->value(), rows->value(), width->value(), height->value(),
                            left->value(), top->value(), gapX->value(), gapY->value()},
                           skip->value()};
        try {
            CheckLayout(choice.layout);
            return choice;
        } catch (const rtl::Exception& error) {
            ui::MessageBox({error.Message(), ui::Application->Title, ui::MessageIcon::Warning});
        }
    }
}

std::optional<LetterChoice> AskLetterChoice(QWidget* parent, const QString& databasePath, bool readOnly)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Письма о сроках испытаний"));
    auto* form = new QFormLayout(&dialog);
    // The month is preset to the month after the current one; the day part of the date is hidden
    // by the display format.
    auto* month = new QDateEdit(QDate::currentDate().addMonths(1), &dialog);
    month->setDisplayFormat(QStringLiteral("MM.yyyy"));
    form->addRow(QStringLiteral("Месяц:"), month);
    auto* folder = new QLineEdit(QDir::homePath(), &dialog);
    auto* browse = new QPushButton(QStringLiteral("Выбрать…"), &dialog);
    // Capturing by reference is fine here, because the dialog and the line edit live until this
    // function returns. Cancelling the folder dialog keeps the text as it was.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getExistingDirectory(&dialog, QStringLiteral("Папка для писем"), folder->text());
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    auto* where = new QHBoxLayout;
    where->addWidget(folder, 1);
    where->addWidget(browse);
    form->addRow(QStringLiteral("Папка:"), where);
    form->addRow(SettingsButton(&dialog, databasePath, readOnly));
    form->addRow(OkCancel(&dialog, QStringLiteral("Составить письма")));
    dialog.resize(520, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return LetterChoice{month->date(), folder->text()};
}

// A progress window for a long piece of work, shown once it lasts a second, with "Отмена".
class Progress {
public:
    // The bar runs from 0 to total as an int; the callers' totals are bounded by kMaxLabels or by
    // the letter count.
    Progress(QWidget* parent, const QString& text, qsizetype total) : dialog_(text, QStringLiteral("Отмена"), 0, int(total), parent)
    {
        dialog_.setObjectName(QStringLiteral("paperworkProgress"));
        dialog_.setWindowTitle(ui::Application->Title);
        dialog_.setWindowModality(Qt::WindowModal);
        // The window appears only if the work is still going after 1000 ms. WindowModal blocks
        // only the parent window.
        dialog_.setMinimumDuration(1000);
        dialog_.setValue(0);
    }
    // Whether to go on.
    bool Step(qsizetype done)
    {
        dialog_.setValue(int(done));
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};
// A protocol lists one delivery: more rows than this are a filter left too wide.
constexpr qsizetype kMaxBatchRows = 2000;

// Takes the dates of the batch's first and last items as they stand, so "от 01.02" is used for one
// day and "с … по …" for a span; it needs at least one item.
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
    // Distinct earlier protocol numbers are joined with ", № ", which reads as "№ 12, № 15" after
    // the leading "№".
    QStringList earlier;
    for (const journal::Entry& e : batch.items)
        if (!e.batchProtocol.isEmpty() && !earlier.contains(e.batchProtocol))
            earlier << e.batchProtocol;
    if (!earlier.isEmpty())
        text += QStringLiteral("\nЧасть записей уже входит в протокол партии № %1: они получат номер нового протокола, "
                               "прежний останется в истории изменений.")
                    .arg(earlier.join(QStringLiteral(", № ")));
    // Yes is the default button, and anything but Yes cancels.
    return ui::MessageBox({text, ui::Application->Title, ui::MessageIcon::Question, ui::mbYes | ui::mbNo, ui::mbYes})
           == ui::mbYes;
}

}  // namespace

// With more than one row selected, those rows are taken, sorted into view order because
// selectedRows keeps the order of selecting. With one row or none selected, everything the current
// filter matches is read from the database, so a single selected row does not narrow the choice.
// Either way, more than `limit` rows throws.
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

// A template placed beside the database file wins over the one shipped with the program.
QString TemplatePath(const QString& databasePath, const QString& name)
{
    const QString own = QFileInfo(databasePath).absolutePath() + u'/' + name;
    return QFileInfo::exists(own) ? own : ui::ProgramFilePath(name);
}

// The template is filled into a temporary folder, with an extension matching its form, and opened
// in Writer. KeepBatchProtocol may call the callback more than once when the number it offered is
// taken. On a repeat call the filled file is reopened, because the earlier number was already
// written into the open document. Cancel and time-out end the keeping. Any other archive error is
// recorded and an empty ArchivedPdf is returned, so the protocol is kept without an archive copy.
// archiveFailure is cleared on each attempt, so only the last attempt's error is reported.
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

    // Printed with the number it takes unless another protocol is kept first, and archived,
    // while nothing is written; printed anew from the filled document with the next number
    // when another took it (the items' own numbers could hold the first as a part).
    journal::Database db(window.DatabasePath(), window.ReadOnly());
    QString archiveFailure;
    KeptBatch kept;
    bool numbered = false;
    try {
        kept = KeepBatchProtocol(db, batch, [&](const QString& number) -> journal::ArchivedPdf {
            // `again` copies numbered as it stands when this lambda is made, which is before it is
            // set true below.
            WaitForOffice(QStringLiteral("LibreOffice заполняет протокол партии"), [word, filled, number, again = numbered] {
                if (again) {
                    CloseDocument(word);
                    OpenDocument(word, filled);
                }
                ReplaceText(word, u'#' + kBatchNumberTag + u'#', number);
            });
            numbered = true;
            archiveFailure.clear();
            try {
                return journal::ExportToArchive(db, BatchFileBaseName(batch, number), [word](const QString& pdf) {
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
    // The journal is reread because kept rows now carry the protocol's number.
    window.ReadAgain();
    const QString keptNote =
        kept.file.isEmpty()
            ? QStringLiteral("Протокол партии № %1 записан в журнал без копии в архиве").arg(kept.number)
            : QStringLiteral("Протокол партии № %1 сохранён в архив как «%2»").arg(kept.number, kept.file);
    // If Writer cannot be shown, the protocol is already in the journal, so the thrown message
    // also says what was kept and any archive failure.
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

void OpenBatchProtocol(journal::JournalWindow& window)
{
    // Acts on the current row only, not on the selection.
    const QModelIndex current = window.view->currentIndex();
    if (!current.isValid())
        throw rtl::Exception(QStringLiteral("Выберите запись журнала"));
    const QString number = window.Model()->At(current.row()).batchProtocol;
    if (number.isEmpty())
        throw rtl::Exception(QStringLiteral("Эта запись не входит в протокол партии"));
    journal::Database db(window.DatabasePath(), window.ReadOnly());
    journal::OpenWithDesktop(BatchProtocolFileToOpen(db, number));
}

void SetLabelChoiceHook(LabelChoiceHook hook)
{
    LabelHook() = std::move(hook);
}

void MakeLabels(journal::JournalWindow& window)
{
    QList<journal::Entry> rows;
    qsizetype voided = 0;
    // Voided rows get no label. They are counted so that the error can tell a selection that is
    // all voided from an empty one.
    for (const journal::Entry& e : ChosenRows(window, kMaxLabels)) {
        if (e.voidReason.isEmpty())
            rows << e;
        else
            ++voided;
    }
    if (rows.isEmpty())
        throw rtl::Exception(voided > 0 ? QStringLiteral("Все выбранные записи аннулированы: этикетки для них не печатаются")
                                        : QStringLiteral("Выберите записи журнала для этикеток"));
    const auto ask = LabelHook() ? LabelHook() : AskLabelChoice;
    const std::optional<LabelChoice> choice = ask(&window, window.DatabasePath(), window.ReadOnly(), rows.size());
    if (!choice)
        return;
    journal::Database db(window.DatabasePath(), window.ReadOnly());
    const QString lab = LabName(ReadLabSettings(db));
    QList<Label> labels;
    for (const journal::Entry& e : rows)
        labels << LabelOf(e, lab);
    // The "Этикетки" folder is made next to the archive folder, inside the folder that holds it.
    // The file name carries the time to the second.
    const QString folder = QFileInfo(db.ArchiveDir()).absolutePath() + QStringLiteral("/Этикетки");
    if (!QDir().mkpath(folder))
        throw rtl::Exception(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder)));
    const QString path = folder + u'/'
                         + journal::FileBaseName(QStringLiteral("Этикетки %1").arg(
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))))
                         + QStringLiteral(".pdf");
    Progress progress(&window, QStringLiteral("Этикетки…"), labels.size());
    // On any failure, cancel included, the partly written PDF is deleted.
    try {
        WriteLabelsPdf(path, choice->layout, labels, choice->skip,
                       [&progress](qsizetype done, qsizetype) { return progress.Step(done); });
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    journal::OpenWithDesktop(path);
}

void SetLetterChoiceHook(LetterChoiceHook hook)
{
    LetterHook() = std::move(hook);
}

void MakeDueLetters(journal::DueWindow& window)
{
    const auto ask = LetterHook() ? LetterHook() : AskLetterChoice;
    const std::optional<LetterChoice> choice = ask(&window, window.DatabasePath(), window.ReadOnly());
    if (!choice)
        return;
    journal::Database db(window.DatabasePath(), window.ReadOnly());
    // Only due items of customers matching the window's customer field are used.
    const QList<CustomerLetter> letters = LettersDue(db.AllDue(window.customerEdit->text()), choice->month);
    const QString month = choice->month.toString(QStringLiteral("MM.yyyy"));
    if (letters.isEmpty()) {
        ui::MessageBox({QStringLiteral("Ни у одного заказчика срок испытания изделий не наступает до конца %1: "
                                       "писем нет")
                            .arg(month),
                        ui::Application->Title, ui::MessageIcon::Information});
        return;
    }
    Progress progress(&window, QStringLiteral("Письма о сроках испытаний…"), letters.size());
    // The shown count is that of the files MakeLetters reports, and the list below names every
    // customer with a letter.
    const QStringList made = MakeLetters(TemplatePath(window.DatabasePath(), kLetterTemplate), letters, choice->month,
                                         ReadLabSettings(db), choice->folder,
                                         [&progress](qsizetype done, qsizetype) { return progress.Step(done); });
    journal::OpenWithDesktop(choice->folder);
    QStringList lines;
    for (qsizetype i = 0; i < letters.size(); ++i)
        lines << QStringLiteral("«%1» — изделий: %2").arg(letters[i].customer).arg(letters[i].items.size());
    ui::MessageBox({QStringLiteral("Письма о сроках испытаний до конца %1 (%2) — в папке «%3»:\n%4")
                        .arg(month)
                        .arg(made.size())
                        .arg(QDir::toNativeSeparators(choice->folder), lines.join(u'\n')),
                    ui::Application->Title, ui::MessageIcon::Information});
}

void OfferPaperwork()
{
    static bool offered = false;
    // std::exchange sets the flag and returns its old value, so a second call registers nothing
    // twice.
    if (std::exchange(offered, true))
        return;
    journal::OfferJournalAction({QStringLiteral("Протокол партии…"), QStringLiteral("batchButton"), true,
                                 MakeBatchProtocol});
    journal::OfferJournalAction({QStringLiteral("Открыть протокол партии"), QStringLiteral("openBatchButton"), false,
                                 OpenBatchProtocol});
    journal::OfferJournalAction({QStringLiteral("Этикетки…"), QStringLiteral("labelsButton"), false, MakeLabels});
    journal::OfferDueAction({QStringLiteral("Письма…"), QStringLiteral("lettersButton"), MakeDueLetters});
}

}  // namespace paperwork
