/*
 * Shows each item's last and next test dates and its due state, filtered by customer and read from
 * the database a page at a time. DueModel wraps a RowWindow of DueItem whose loader reads a page
 * either after a known item or at an offset, and it works out each row's state text and colours
 * from its stored today_ date. DueWindow owns the Database and builds the model, the filter edit,
 * the buttons and a timer that refreshes today_. ApplyFilter sets the date and then the customer,
 * which reloads the model. Changes made elsewhere come back through JournalChanges and background
 * catch-ups, and both end in ReadAgain, which reloads and then looks for the item that was
 * current.
 */
#include "DueWindow.h"

#include "JournalCatchUp.h"
#include "JournalChanges.h"
#include "JournalModel.h"
#include "JournalText.h"
#include "SingleWindow.h"
#include "ui/Application.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace journal {

namespace {

// The one window that ShowDueWindow keeps. QPointer turns null once the window is deleted, so
// CurrentDueWindow then returns null.
QPointer<DueWindow> shownDue;

// Being a function-local static, the list is built on first use, whatever the order in which
// statics are initialised.
QList<DueAction>& OfferedActions()
{
    static QList<DueAction> actions;
    return actions;
}

// While the hook is empty, the system clock is used.
std::function<QDate()>& clockHook()
{
    static std::function<QDate()> hook;
    return hook;
}

// The column captions. Their count is also the model's column count and the number of cells in
// each exported row.
const QStringList kHeader = {QStringLiteral("Заказчик"), QStringLiteral("Средство"), QStringLiteral("№"),
                             QStringLiteral("Последнее испытание"), QStringLiteral("Следующее испытание"),
                             QStringLiteral("Состояние")};

// How many days ahead of today still count as Soon.
constexpr int SoonDays = 30;

}  // namespace

QDate Today()
{
    return clockHook() ? clockHook()() : QDate::currentDate();
}

void SetClockHook(std::function<QDate()> hook)
{
    clockHook() = std::move(hook);
}

// The order of the checks sets precedence: rejected wins over any date, and an invalid date is
// then split by whether its text is blank. Example with today 1 March: a next test on 28 February
// gives Overdue, 31 March (today + 30) gives Soon, and 1 April gives InTime.
DueState StateOf(const DueItem& item, const QDate& today)
{
    if (item.rejected)
        return DueState::Rejected;
    if (!item.nextTest.isValid())
        return item.nextTestText.trimmed().isEmpty() ? DueState::NoDate : DueState::Unreadable;
    if (item.nextTest < today)
        return DueState::Overdue;
    if (item.nextTest <= today.addDays(SoonDays))
        return DueState::Soon;
    return DueState::InTime;
}

QString StateText(DueState state)
{
    switch (state) {
    case DueState::Rejected: return QStringLiteral("Брак");
    case DueState::Overdue: return QStringLiteral("Просрочено");
    case DueState::Soon: return QStringLiteral("Срок в течение 30 дней");
    case DueState::InTime: return QStringLiteral("В срок");
    case DueState::NoDate: return QStringLiteral("Нет даты следующего испытания");
    case DueState::Unreadable: return QStringLiteral("Дата следующего испытания не распознана");
    }
    // Reached only for a value outside the enumerators, giving an empty string.
    return {};
}

QColor StateColor(DueState state)
{
    switch (state) {
    case DueState::Overdue: return QColor(0xF4, 0xB0, 0xB0);  // red
    case DueState::Soon: return QColor(0xFF, 0xD8, 0x80);     // amber
    case DueState::Rejected: return QColor(0xD8, 0xD8, 0xD8);
    case DueState::InTime: return {};
    case DueState::NoDate:
    // A missing date and an unreadable one get the same colour, the one FaultColor returns.
    case DueState::Unreadable: return FaultColor();
    }
    return {};
}

// The loader gets the first row, the count and the item before the page if known. With that item
// it reads the page after it, otherwise it reads at offset first. An error is reported later and
// an empty page is returned, so no exception leaves the loader.
DueModel::DueModel(Database& db, QObject* parent)
    : QAbstractTableModel(parent),
      db_(db),
      rows_([this](qint64 first, int count, const DueItem* before, const DueItem*) {
          try {
              return before ? db_.DuePage(customer_, *before, count) : db_.DuePageAt(customer_, first, count);
          } catch (...) {
              ReportLater(this, std::current_exception());
              return QList<DueItem>();
          }
      })
{
}

DueItem DueModel::At(int row) const
{
    // A null pointer from the window gives a default-constructed item.
    const DueItem* item = rows_.At(row);
    return item ? *item : DueItem();
}

void DueModel::SetCustomer(const QString& customer)
{
    // Stored before Reload, so the count and every later page use the new customer.
    customer_ = customer;
    Reload();
}

void DueModel::SetToday(const QDate& today)
{
    // An unchanged date needs no repaint.
    if (today == today_)
        return;
    today_ = today;
    // Only the state column and the colours depend on today_, but the whole range is signalled.
    // The guard skips an empty model, where the last row index would be -1.
    if (Total() > 0)
        emit dataChanged(index(0, 0), index(int(Total()) - 1, columnCount() - 1));
}

void DueModel::Reload()
{
    // Counted before beginResetModel, so a count that throws leaves the model as it was.
    const qint64 total = db_.DueCount(customer_);
    beginResetModel();
    // Only the total is set here. Pages are read later, as the view asks for rows.
    rows_.Reset(total);
    endResetModel();
}

Cell DueModel::CellOf(const DueItem& item, int column) const
{
    // A date cell pairs the text from DateCell with the QDate itself.
    const auto date = [](const QDate& d, const QString& t) { return Cell{DateCell(d, t), d}; };
    switch (column) {
    case 0: return {item.customer, {}};
    case 1: return {item.kind, {}};
    case 2: return {item.number, {}};
    case 3: return date(item.lastTest, item.lastTestText);
    // A rejected item shows no next test date.
    case 4: return item.rejected ? Cell{} : date(item.nextTest, item.nextTestText);
    case 5: return {StateText(StateOf(item, today_)), {}};
    default: return {};
    }
}

QList<Cell> DueModel::Cells(const DueItem& item) const
{
    QList<Cell> cells;
    // One cell per header column, in header order.
    for (int c = 0; c < kHeader.size(); ++c)
        cells << CellOf(item, c);
    return cells;
}

Table DueModel::AsTable(const QString& title)
{
    // The total is taken now, while the rows are read only when the table's reader runs.
    Table table{title, kHeader, Total(), {}};
    // The customer is copied, so the table keeps the filter in force when it was made. Each call
    // starts a fresh reader with its own shared cursor `after`. The cursor starts empty, so the
    // first page begins at the start.
    table.rows = [this, customer = customer_] {
        auto after = std::make_shared<std::optional<DueItem>>();
        return RowReader([this, customer, after] {
            // Pages of 1000 items, each read after the last item of the page before. An empty page
            // leaves the cursor unchanged.
            const QList<DueItem> page = db_.DuePage(customer, *after, 1000);
            QList<TableRow> rows;
            for (const DueItem& item : page)
                rows << TableRow{Cells(item), {}};
            if (!page.isEmpty())
                *after = page.last();
            return rows;
        });
    };
    return table;
}

int DueModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(Total());
}

int DueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kHeader.size());
}

QVariant DueModel::data(const QModelIndex& index, int role) const
{
    // A row whose item cannot be read gives no data for any role.
    const DueItem* found = index.isValid() ? rows_.At(index.row()) : nullptr;
    if (!found)
        return {};
    const DueItem& item = *found;
    switch (role) {
    case Qt::DisplayRole:
        return CellOf(item, index.column()).text;
    case Qt::BackgroundRole: {
        const QColor color = StateColor(StateOf(item, today_));
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ForegroundRole:
        // Rows with a background colour get black text, while the others keep the palette's text
        // colour.
        return StateColor(StateOf(item, today_)).isValid() ? QVariant(QColor(Qt::black)) : QVariant();
    default:
        return {};
    }
}

QVariant DueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
        return kHeader.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

DueWindow::DueWindow(const QString& databasePath, bool readOnly, QWidget* parent)
    : QWidget(parent, Qt::Window), db_(std::make_unique<Database>(databasePath, readOnly)), readOnly_(readOnly)
{
    setWindowTitle(QStringLiteral("Сроки испытаний"));
    // Deleted on close, which makes shownDue null.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 520);
    // Many changes to take in are taken in elsewhere, the window reading on meanwhile.
    db_->CatchUpElsewhere([this, readOnly] { CatchUpInBackground(*db_, readOnly, this, [this] { ReadAgain(); }); });
    // Called before ApplyFilter below makes the first count and read.
    db_->EnsureTable();
    model_ = new DueModel(*db_, this);

    customerEdit = new QLineEdit(this);
    customerEdit->setPlaceholderText(QStringLiteral("Заказчик"));
    customerEdit->setAccessibleName(QStringLiteral("Заказчик"));
    customerEdit->setClearButtonEnabled(true);
    // The list of customers is taken now. ReadAgain refreshes it through the completer's model,
    // which QCompleter builds as a QStringListModel from a string list.
    auto* completer = new QCompleter(db_->Customers(), customerEdit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    customerEdit->setCompleter(completer);
    countLabel = new QLabel(this);

    view = new QTableView(this);
    view->setAccessibleName(QStringLiteral("Сроки испытаний изделий"));
    view->setModel(model_);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are the font's height plus 6 pixels.
    view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);

    exportButton = new QPushButton(QStringLiteral("Экспорт…"), this);
    printButton = new QPushButton(QStringLiteral("Печать…"), this);
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);

    auto* top = new QHBoxLayout;
    auto* customerLabel = new QLabel(QStringLiteral("Заказчик:"), this);
    customerLabel->setBuddy(customerEdit);
    top->addWidget(customerLabel);
    top->addWidget(customerEdit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(countLabel, 1);
    // Only actions offered before this constructor runs become buttons.
    for (const DueAction& action : OfferedActions()) {
        auto* button = new QPushButton(action.caption, this);
        button->setObjectName(action.name);
        // Each button keeps a copy of its action's run function and, like the other buttons, runs
        // it through Run.
        connect(button, &QPushButton::clicked, this, [this, run = action.run] { Run([this, &run] { run(*this); }); });
        buttons->addWidget(button);
    }
    for (QPushButton* b : {exportButton, printButton, closeButton})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);

    // Every change of the text reloads the model with the new filter.
    connect(customerEdit, &QLineEdit::textChanged, this, [this] { Run([this] { ApplyFilter(); }); });
    connect(exportButton, &QPushButton::clicked, this, [this] { Run([this] { Export(); }); });
    connect(printButton, &QPushButton::clicked, this, [this] { Run([this] { Print(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    clockTimer = new QTimer(this);
    connect(clockTimer, &QTimer::timeout, this, [this] { FollowClock(); });
    // Runs every 30 seconds, and SetToday does nothing unless the date has changed.
    clockTimer->start(30000);

    // The first load. JournalChanges is made only after it, and its constructor takes the
    // journal's present state as its starting point.
    ApplyFilter();
    changes_ = std::make_unique<JournalChanges>(*db_, [this] { ReadAgain(); }, nullptr);
    // The columns are fitted once the first page is in.
    FitColumns(view);
}

DueWindow::~DueWindow() = default;

void DueWindow::Run(const std::function<void()>& action)
{
    ui::Application->Dispatch(action);
}

void DueWindow::FollowClock()
{
    model_->SetToday(Today());
}

void DueWindow::ApplyFilter()
{
    // The date is set first, so the reset model already uses it.
    FollowClock();
    model_->SetCustomer(customerEdit->text());
    // The count is taken after the reload, followed by BehindNote's text.
    countLabel->setText(QStringLiteral("Изделий: %1").arg(model_->Total()) + BehindNote(*db_));
}

void DueWindow::ReadAgain()
{
    // Refreshes the customer suggestions as well.
    static_cast<QStringListModel*>(customerEdit->completer()->model())->setStringList(db_->Customers());
    // A model reset invalidates the current index, so the current item is read beforehand.
    const QModelIndex current = view->currentIndex();
    std::optional<DueItem> item;
    if (current.isValid())
        item = model_->At(current.row());
    ApplyFilter();
    // Looked for near where it was, as in the journal window.
    const QString key = item ? ItemKey(item->customer, item->kind, item->number) : QString();
    // Searches outwards from the old row, up to 2 * PageSize rows each way. At distance 0 the same
    // row is checked twice. Example: from row 10, distance 1 checks 11 and then 9. If the item is
    // not found, the view keeps whatever current index the reset left.
    for (int distance = 0; item && distance <= 2 * RowWindow<DueItem>::PageSize; ++distance)
        for (const int row : {current.row() + distance, current.row() - distance}) {
            if (row < 0 || row >= model_->rowCount())
                continue;
            const DueItem shown = model_->At(row);
            if (ItemKey(shown.customer, shown.kind, shown.number) == key) {
                // Keeps the column that was current.
                view->setCurrentIndex(model_->index(row, current.column()));
                return;
            }
        }
}

void DueWindow::Export()
{
    ExportTableAsked(this, model_->AsTable(windowTitle()));
}

void DueWindow::Print()
{
    PrintTableAsked(this, model_->AsTable(windowTitle()));
}

void OfferDueAction(const DueAction& action)
{
    OfferedActions() << action;
}

void ShowDueWindow(const QString& databasePath, bool readOnly)
{
    ShowSingleWindow(shownDue, databasePath, readOnly);
}

DueWindow* CurrentDueWindow()
{
    return shownDue;
}

}  // namespace journal
