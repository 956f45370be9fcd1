/*
 * A top-level window shows the journal of one database, filtered by customer, kind, number,
 * protocol and an optional range of test days. Every user action goes through Run, which hands it
 * to the application's Dispatch; the handlers below refuse by throwing rtl::Exception from inside
 * it. The filter widgets feed ApplyFilter, which gives the model a Filter and shows the count.
 * Changes noted by JournalChanges, and a catch-up done in the background, come back through
 * ReadAgain, which reapplies the filter and keeps the current row. Buttons registered with
 * OfferJournalAction are added when a window is built, and shownJournal tracks the window shown.
 */
#include "JournalWindow.h"

#include "JournalCatchUp.h"
#include "JournalChanges.h"
#include "SingleWindow.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/DateTimePicker.h"
#include "ui/MessageBox.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

namespace journal {

namespace {

// Null once the window is deleted, which closing it does (WA_DeleteOnClose).
QPointer<JournalWindow> shownJournal;

// Read once by each window's constructor, so an action offered later appears only in windows made
// afterwards.
QList<JournalAction>& OfferedActions()
{
    static QList<JournalAction> actions;
    return actions;
}

// A line edit that offers the values containing what is typed, named by what it filters.
QLineEdit* FilterEdit(const QString& placeholder, const QStringList& values, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setClearButtonEnabled(true);
    // The completer turns the string list into a QStringListModel, which ReadAgain relies on when
    // it replaces the values.
    auto* completer = new QCompleter(values, edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    edit->setCompleter(completer);
    return edit;
}

}  // namespace

JournalWindow::JournalWindow(const QString& databasePath, bool readOnly, QWidget* parent)
    : QWidget(parent, Qt::Window), db_(std::make_unique<Database>(databasePath, readOnly)), readOnly_(readOnly)
{
    setWindowTitle(QStringLiteral("Журнал испытаний"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 560);
    // Many changes to take in are taken in elsewhere, the window reading on meanwhile.
    db_->CatchUpElsewhere([this, readOnly] { CatchUpInBackground(*db_, readOnly, this, [this] { ReadAgain(); }); });
    db_->EnsureTable();
    model_ = new JournalModel(*db_, this);

    customerEdit = FilterEdit(QStringLiteral("Заказчик"), db_->Customers(), this);
    kindEdit = FilterEdit(QStringLiteral("Средство"), db_->Kinds(), this);
    // No values are offered for numbers; the accessible name replaces the one taken from the
    // placeholder.
    numberEdit = FilterEdit(QStringLiteral("№"), {}, this);
    numberEdit->setAccessibleName(QStringLiteral("Заводской №"));
    numberEdit->setMaximumWidth(90);
    protocolEdit = FilterEdit(QStringLiteral("№ протокола"), {}, this);
    protocolEdit->setObjectName(QStringLiteral("protocolEdit"));
    protocolEdit->setMaximumWidth(110);
    // Each date edit starts at today and disabled. Its check box enables it through the
    // connections below, and only the date of a ticked box enters the filter.
    const auto dateEdit = [this](const QString& name) {
        auto* edit = new ui::CalendarDateEdit(this);
        edit->setDate(QDate::currentDate());
        edit->setEnabled(false);
        edit->setAccessibleName(name);
        return edit;
    };
    fromCheck = new QCheckBox(QStringLiteral("с"), this);
    fromEdit = dateEdit(QStringLiteral("Дата испытания с"));
    toCheck = new QCheckBox(QStringLiteral("по"), this);
    toEdit = dateEdit(QStringLiteral("Дата испытания по"));
    // A year back by default, so ticking с alone shows the last year's tests.
    fromEdit->setDate(QDate::currentDate().addYears(-1));
    fromCheck->setAccessibleName(QStringLiteral("Дата испытания не раньше"));
    toCheck->setAccessibleName(QStringLiteral("Дата испытания не позже"));
    countLabel = new QLabel(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(customerEdit, 3);
    filters->addWidget(kindEdit, 3);
    filters->addWidget(numberEdit, 1);
    filters->addWidget(protocolEdit, 1);
    filters->addWidget(new QLabel(QStringLiteral("Дата испытания:"), this));
    filters->addWidget(fromCheck);
    filters->addWidget(fromEdit);
    filters->addWidget(toCheck);
    filters->addWidget(toEdit);

    view = new QTableView(this);
    view->setAccessibleName(QStringLiteral("Испытания"));
    view->setModel(model_);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows are chosen for what is made of them together.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    view->verticalHeader()->hide();
    // The protocol numbers beside the next-test date, where the test ends.
    view->horizontalHeader()->moveSection(18, 16);

    openButton = new QPushButton(QStringLiteral("Открыть протокол"), this);
    voidButton = new QPushButton(QStringLiteral("Аннулировать…"), this);
    // What cannot be done is not offered: a database open only for reading keeps its rows.
    voidButton->setEnabled(!readOnly);
    if (readOnly)
        voidButton->setToolTip(QStringLiteral("База данных открыта только для чтения"));
    exportButton = new QPushButton(QStringLiteral("Экспорт…"), this);
    printButton = new QPushButton(QStringLiteral("Печать…"), this);
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(countLabel, 1);
    for (QPushButton* b : {openButton, voidButton, exportButton, printButton, closeButton})
        buttons->addWidget(b);
    // What other parts offer, in a row of its own: one row of them all is wider than a screen.
    QHBoxLayout* offered = nullptr;
    // The row of offered buttons is made only when there is at least one, with a stretch first so
    // the buttons sit at the right.
    for (const JournalAction& action : OfferedActions()) {
        if (!offered) {
            offered = new QHBoxLayout;
            offered->addStretch(1);
        }
        auto* button = new QPushButton(action.caption, this);
        button->setObjectName(action.name);
        // An action that writes is shown but disabled on a read-only database, as the void button
        // is.
        if (action.writes && readOnly) {
            button->setEnabled(false);
            button->setToolTip(QStringLiteral("База данных открыта только для чтения"));
        }
        // run is copied into the connection, and the inner lambda refers to that copy.
        connect(button, &QPushButton::clicked, this, [this, run = action.run] { Run([this, &run] { run(*this); }); });
        offered->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(view, 1);
    if (offered)
        layout->addLayout(offered);
    layout->addLayout(buttons);

    // Every change of text refilters at once.
    for (QLineEdit* edit : {customerEdit, kindEdit, numberEdit, protocolEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] { Run([this] { ApplyFilter(); }); });
    // Ticking a box enables its date edit and refilters. A date change refilters even with its box
    // unticked, to no effect, since ApplyFilter then leaves that bound out. These are connected
    // after the dates are set, so setting them did not refilter.
    for (auto [check, edit] : {std::pair{fromCheck, fromEdit}, std::pair{toCheck, toEdit}}) {
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(check, &QCheckBox::toggled, this, [this] { Run([this] { ApplyFilter(); }); });
        connect(edit, &QDateEdit::dateChanged, this, [this] { Run([this] { ApplyFilter(); }); });
    }
    // A double click opens the report of the current row, as the button does.
    connect(view, &QTableView::doubleClicked, this, [this] { Run([this] { OpenReport(); }); });
    connect(openButton, &QPushButton::clicked, this, [this] { Run([this] { OpenReport(); }); });
    connect(voidButton, &QPushButton::clicked, this, [this] { Run([this] { VoidRow(); }); });
    connect(exportButton, &QPushButton::clicked, this, [this] { Run([this] { Export(); }); });
    connect(printButton, &QPushButton::clicked, this, [this] { Run([this] { Print(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    // Damage met while reading: the rows that can be read are counted and shown again, the
    // user is told, and nothing can be voided any more.
    connect(model_, &JournalModel::DamageFound, this, [this] {
        voidButton->setEnabled(false);
        voidButton->setToolTip(QStringLiteral("Файл базы данных повреждён"));
        ApplyFilter();
        // A message is shown only when the database gives a note.
        if (const QString note = db_->TakeDamageNote(); !note.isEmpty())
            ui::MessageBox({note, ui::Application->Title, ui::MessageIcon::Warning});
    });
    // Fills the model before the columns are fitted to what it shows.
    ApplyFilter();
    FitColumns(view);
    // Made last, once every widget that ReadAgain touches exists.
    changes_ = std::make_unique<JournalChanges>(*db_, [this] { ReadAgain(); }, nullptr);
}

// Defined here, where JournalChanges is complete, as destroying the std::unique_ptr members
// requires.
JournalWindow::~JournalWindow() = default;

void JournalWindow::Run(const std::function<void()>& action)
{
    ui::Application->Dispatch(action);
}

// Empty texts are passed as they are, and a date bound only when its box is ticked. The label
// shows the model's Total followed by BehindNote's text.
void JournalWindow::ApplyFilter()
{
    Filter filter;
    filter.customer = customerEdit->text();
    filter.kind = kindEdit->text();
    filter.number = numberEdit->text();
    filter.protocol = protocolEdit->text();
    if (fromCheck->isChecked())
        filter.from = fromEdit->date();
    if (toCheck->isChecked())
        filter.to = toEdit->date();
    model_->SetFilter(filter);
    countLabel->setText(QStringLiteral("Записей: %1").arg(model_->Total()) + BehindNote(*db_));
}

// The completers get the database's current customers and kinds through the QStringListModel each
// QCompleter made. The current row is then found again by its code, looking outward up to twice
// RowWindow<Entry>::PageSize rows either way. A row that was at 100 and is now at 103 is found at
// distance 3, after rows 100, 101, 99, 102 and 98 are checked. Without a current row, or when the
// row is not found that near, the selection stays as refiltering left it.
void JournalWindow::ReadAgain()
{
    // New rows may bring customers and kinds to offer.
    for (auto [edit, values] : {std::pair{customerEdit, db_->Customers()}, std::pair{kindEdit, db_->Kinds()}})
        static_cast<QStringListModel*>(edit->completer()->model())->setStringList(values);
    const QModelIndex current = view->currentIndex();
    const qint64 code = current.isValid() ? model_->At(current.row()).code : -1;
    ApplyFilter();
    // The row is looked for near where it was: rows written or voided meanwhile move it by
    // a few places, and a million rows are not read to find it.
    for (int distance = 0; code >= 0 && distance <= 2 * RowWindow<Entry>::PageSize; ++distance)
        for (const int row : {current.row() + distance, current.row() - distance})
            if (row >= 0 && row < model_->rowCount() && model_->At(row).code == code) {
                view->setCurrentIndex(model_->index(row, current.column()));
                return;
            }
}

// Throws when no row is current; otherwise opens with the desktop whatever file the database names
// for the row.
void JournalWindow::OpenReport()
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        throw rtl::Exception(QStringLiteral("Выберите запись журнала"));
    OpenWithDesktop(db_->ReportFileToOpen(model_->At(current.row())));
}

// Refuses a row already voided, naming its reason, and a cancelled question (no text returned)
// changes nothing. The database is marked first, then the model's row is updated in place, so the
// list is not read again.
void JournalWindow::VoidRow()
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        throw rtl::Exception(QStringLiteral("Выберите запись журнала"));
    const Entry entry = model_->At(current.row());
    if (!entry.voidReason.isEmpty())
        throw rtl::Exception(QStringLiteral("Запись уже аннулирована: %1").arg(entry.voidReason));
    const std::optional<QString> reason =
        AskText(this, QStringLiteral("Аннулировать запись"),
                QStringLiteral("Причина аннулирования записи от %1 (%2 № %3):")
                    .arg(ShortDate(entry.testDate), entry.kind, entry.number));
    if (!reason)
        return;
    db_->MarkVoid(entry.code, *reason);
    model_->SetVoid(current.row(), reason->trimmed());
}

// The model's rows as a table titled like the window, handed to the export dialog; Print does the
// same for printing.
void JournalWindow::Export()
{
    ExportTableAsked(this, model_->AsTable(windowTitle()));
}

void JournalWindow::Print()
{
    PrintTableAsked(this, model_->AsTable(windowTitle()));
}

// Takes effect only in windows made after the call.
void OfferJournalAction(const JournalAction& action)
{
    OfferedActions() << action;
}

void ShowJournalWindow(const QString& databasePath, bool readOnly)
{
    ShowSingleWindow(shownJournal, databasePath, readOnly);
}

// Null when no journal window is open.
JournalWindow* CurrentJournalWindow()
{
    return shownJournal;
}

}  // namespace journal
