/*
 * Shows the history in a window. The filter widgets build a Filter, and the model reads a count
 * and a first page for it. The view then pulls further pages through canFetchMore and fetchMore as
 * it scrolls, each page continuing below the code of the last row held. Export reads every
 * filtered row again in pages of its own rather than using the rows loaded. The window shown is
 * tracked through a guarded pointer, and the history check opens the database on its own,
 * read-only, and reports what it found.
 */
#include "HistoryWindow.h"

#include "HistoryCheck.h"
#include "journal/JournalDatabase.h"
#include "journal/SingleWindow.h"
#include "journal/TableExport.h"
#include "ui/Application.h"
#include "ui/DateTimePicker.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace history {

namespace {

// Becomes null once the window is deleted, which closing does through WA_DeleteOnClose, so
// CurrentHistoryWindow then returns null.
QPointer<HistoryWindow> shownHistory;

// The nine columns in the order Texts returns a row's values; columnCount, headerData and data all
// index this list, so the two must change together.
const QStringList kHeadings = {QStringLiteral("Время"), QStringLiteral("Пользователь"), QStringLiteral("Роль"),
                               QStringLiteral("Таблица"), QStringLiteral("Запись"), QStringLiteral("Действие"),
                               QStringLiteral("Поле"), QStringLiteral("Было"), QStringLiteral("Стало")};

// Null is shown as a dash so that a value not set is told apart from an empty text.
QString Shown(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("—") : value.toString();
}

QStringList Texts(const Row& row)
{
    return {LocalTimeText(row.time), row.user, row.role, row.table, row.record, row.action, row.field,
            Shown(row.before), Shown(row.after)};
}

}  // namespace

HistoryModel::HistoryModel(Sql& sql, QObject* parent) : QAbstractTableModel(parent), sql_(sql) {}

void HistoryModel::SetFilter(const Filter& filter)
{
    // The rows are dropped inside a reset with total_ at zero, so the view asks for nothing more
    // while the new count and first page are read.
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    total_ = 0;
    endResetModel();
    // Count and page are separate queries; when fewer rows come than were counted, fetchMore
    // lowers total_ once a page comes back empty.
    total_ = Count(sql_, filter_);
    const QList<Row> first = Page(sql_, filter_, std::nullopt, PageSize);
    beginInsertRows({}, 0, int(first.size()) - 1);
    rows_ = first;
    endInsertRows();
}

journal::Table HistoryModel::AsTable(const QString& title)
{
    // The row count given is total_ as last counted, not the number of rows loaded.
    journal::Table table{title, kHeadings, total_, {}};
    // Each call of rows makes a new reader starting at the newest row. The filter is copied, so a
    // later change of the window's filter does not change what this table exports. The reader
    // reads through this model's sql_, so the model must outlive it.
    table.rows = [this, filter = filter_] {
        // Shared so that the reader's copies all move one cursor: after each page it holds the
        // code of that page's last, oldest row, and the next page starts below it; a page ending
        // at code 5120 makes the next read take codes under 5120.
        auto before = std::make_shared<std::optional<qint64>>();
        return journal::RowReader([this, filter, before] {
            const QList<Row> page = Page(sql_, filter, *before, 1000);
            QList<journal::TableRow> rows;
            for (const Row& row : page) {
                journal::TableRow cells;
                for (const QString& text : Texts(row))
                    cells.cells << journal::Cell{text, {}};
                rows << cells;
            }
            // An empty page leaves the cursor as it is, and the empty list goes back to the
            // reader.
            if (!page.isEmpty())
                *before = page.last().code;
            return rows;
        });
    };
    return table;
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kHeadings.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // Only display text is given; each call builds all nine texts of the row and takes the
    // column's, empty past the ninth.
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return Texts(rows_[index.row()]).value(index.column());
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return kHeadings.value(section);
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const
{
    // More can be read only while fewer rows are loaded than counted.
    return !parent.isValid() && rows_.size() < total_;
}

void HistoryModel::fetchMore(const QModelIndex& parent)
{
    // The last row's code is the cursor, so nothing is read until SetFilter has loaded a first
    // page.
    if (!canFetchMore(parent) || rows_.isEmpty())
        return;
    const QList<Row> more = Page(sql_, filter_, rows_.last().code, PageSize);
    // No older rows came though the count said more: the count drops to what is loaded, which
    // stops further fetches.
    if (more.isEmpty()) {
        total_ = rows_.size();
        return;
    }
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + more.size()) - 1);
    rows_ += more;
    endInsertRows();
}

// The window opens a database of its own; the model and the table list read through its history
// connection, and a change in any filter widget reapplies the filter through Run.
HistoryWindow::HistoryWindow(const QString& databasePath, bool readOnly, QWidget* parent)
    : QWidget(parent, Qt::Window), db_(std::make_unique<journal::Database>(databasePath, readOnly))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("История изменений"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 560);
    model_ = new HistoryModel(db_->HistorySql(), this);

    tableBox_ = new QComboBox(this);
    tableBox_->setObjectName(QStringLiteral("tableBox"));
    tableBox_->setAccessibleName(QStringLiteral("Таблица"));
    // The first entry carries an empty text as its data, which ApplyFilter passes on as an empty
    // table, matching any table.
    tableBox_->addItem(QStringLiteral("Все таблицы"), QString());
    for (const QString& table : Tables(db_->HistorySql()))
        tableBox_->addItem(table, table);
    const auto edit = [this](const char* name, const QString& placeholder) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setPlaceholderText(placeholder);
        e->setAccessibleName(placeholder);
        e->setClearButtonEnabled(true);
        connect(e, &QLineEdit::textChanged, this, [this] { Run([this] { ApplyFilter(); }); });
        return e;
    };
    recordEdit_ = edit("recordEdit", QStringLiteral("Запись (код)"));
    fieldEdit_ = edit("fieldEdit", QStringLiteral("Поле"));
    userEdit_ = edit("userEdit", QStringLiteral("Пользователь"));
    const auto dateEdit = [this](const char* name, const QDate& date, const QString& accessibleName) {
        auto* e = new ui::CalendarDateEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setDate(date);
        e->setAccessibleName(accessibleName);
        // Dates start disabled: a date bounds the filter only once its checkbox is ticked.
        e->setEnabled(false);
        connect(e, &QDateEdit::dateChanged, this, [this] { Run([this] { ApplyFilter(); }); });
        return e;
    };
    fromCheck_ = new QCheckBox(QStringLiteral("с"), this);
    fromCheck_->setObjectName(QStringLiteral("fromCheck"));
    fromCheck_->setAccessibleName(QStringLiteral("Дата изменения не раньше"));
    // The range offered when first ticked runs from a month back to today.
    fromEdit_ = dateEdit("fromEdit", QDate::currentDate().addMonths(-1), QStringLiteral("Дата изменения с"));
    toCheck_ = new QCheckBox(QStringLiteral("по"), this);
    toCheck_->setObjectName(QStringLiteral("toCheck"));
    toCheck_->setAccessibleName(QStringLiteral("Дата изменения не позже"));
    toEdit_ = dateEdit("toEdit", QDate::currentDate(), QStringLiteral("Дата изменения по"));
    // Ticking or clearing a box enables or disables its date edit and reapplies the filter,
    // whether or not the date changed.
    for (auto [check, date] : {std::pair{fromCheck_, fromEdit_}, std::pair{toCheck_, toEdit_}})
        connect(check, &QCheckBox::toggled, this, [this, date = date](bool on) {
            date->setEnabled(on);
            Run([this] { ApplyFilter(); });
        });
    connect(tableBox_, &QComboBox::currentIndexChanged, this, [this] { Run([this] { ApplyFilter(); }); });

    auto* filters = new QHBoxLayout;
    filters->addWidget(tableBox_, 2);
    filters->addWidget(recordEdit_, 1);
    filters->addWidget(fieldEdit_, 2);
    filters->addWidget(userEdit_, 2);
    filters->addWidget(new QLabel(QStringLiteral("Дата:"), this));
    filters->addWidget(fromCheck_);
    filters->addWidget(fromEdit_);
    filters->addWidget(toCheck_);
    filters->addWidget(toEdit_);

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("historyView"));
    view_->setAccessibleName(QStringLiteral("Изменения"));
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setStretchLastSection(true);

    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("countLabel"));
    auto* exportButton = new QPushButton(QStringLiteral("Экспорт…"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(exportButton, &QPushButton::clicked, this, [this] { Run([this] { Export(); }); });
    auto* checkButton = new QPushButton(QStringLiteral("Проверить историю"), this);
    checkButton->setObjectName(QStringLiteral("checkButton"));
    // The check opens the database by its path, not through db_.
    connect(checkButton, &QPushButton::clicked, this,
            [this] { Run([this] { CheckHistoryAsked(this, DatabasePath()); }); });
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(countLabel_, 1);
    buttons->addWidget(checkButton);
    buttons->addWidget(exportButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    // The first reading, done once every widget that ApplyFilter reads exists.
    ApplyFilter();
}

HistoryWindow::~HistoryWindow() = default;

const QString& HistoryWindow::DatabasePath() const
{
    return db_->Path();
}

void HistoryWindow::Run(const std::function<void()>& action)
{
    ui::Application->Dispatch(action);
}

void HistoryWindow::ShowRecord(const QString& table, const QString& record)
{
    // Signals are blocked while both are set, so the filter is read once at the end instead of on
    // each change; the field, user and date filters stay as they are and still narrow the rows.
    const QSignalBlocker blockTable(tableBox_), blockRecord(recordEdit_);
    int index = tableBox_->findData(table);
    // A table that the history holds no changes of yet is not in the box, so it is added to be
    // selectable.
    if (index < 0) {
        tableBox_->addItem(table, table);
        index = tableBox_->count() - 1;
    }
    tableBox_->setCurrentIndex(index);
    recordEdit_->setText(record);
    ApplyFilter();
}

void HistoryWindow::ApplyFilter()
{
    Filter filter;
    filter.table = tableBox_->currentData().toString();
    filter.record = recordEdit_->text();
    filter.field = fieldEdit_->text();
    filter.user = userEdit_->text();
    // An unticked date stays an invalid QDate, which adds no bound.
    if (fromCheck_->isChecked())
        filter.from = fromEdit_->date();
    if (toCheck_->isChecked())
        filter.to = toEdit_->date();
    model_->SetFilter(filter);
    // The label shows the count SetFilter read, not the number of rows loaded.
    countLabel_->setText(QStringLiteral("Записей: %1").arg(model_->Total()));
    view_->resizeColumnsToContents();
}

void HistoryWindow::Export()
{
    // Exports every row the current filter matches, read again from the database, under the
    // window's title.
    journal::ExportTableAsked(this, model_->AsTable(windowTitle()));
}

void ShowHistoryWindow(const QString& databasePath, bool readOnly, const QString& table, const QString& record)
{
    // shownHistory is used right after this call, so it must point at a window by then; with a
    // table but an empty record, the filter shows every row of that table.
    journal::ShowSingleWindow(shownHistory, databasePath, readOnly);
    if (!table.isEmpty())
        shownHistory->ShowRecord(table, record);
}

HistoryWindow* CurrentHistoryWindow()
{
    return shownHistory;
}

void CheckHistoryAsked(QWidget* parent, const QString& databasePath)
{
    // Opened read-only, by path, with its own connection for the check.
    journal::Database db(databasePath, true);
    QProgressDialog progress(QStringLiteral("Проверка истории изменений…"), QStringLiteral("Прервать"), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("historyCheckProgress"));
    progress.setWindowTitle(QStringLiteral("Проверить историю"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only when the check lasts longer than 300 ms.
    progress.setMinimumDuration(300);
    const CheckResult result =
        CheckHistory(db.HistorySql(), db.ReportHashes(), [&](qint64 done, qint64 total) {
            // Progress is scaled to 0..1000 so that large counts fit an int: 3 of 7 rows gives
            // 428, and no rows gives the full 1000.
            progress.setValue(total > 0 ? int(done * 1000 / total) : 1000);
            // Lets the dialog paint and the Cancel button be pressed during the check; returning
            // false ends the check.
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
    // The dialog is hidden before the findings appear.
    progress.reset();
    ui::MessageBoxRequest box;
    box.text = Describe(result);
    box.caption = QStringLiteral("Проверить историю");
    // A cancelled check is not intact, so it too gets the warning icon.
    box.icon = result.Intact() ? ui::MessageIcon::Information : ui::MessageIcon::Warning;
    ui::MessageBox(box);
}

}  // namespace history
