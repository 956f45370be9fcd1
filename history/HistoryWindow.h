#pragma once

#include "HistoryQuery.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace journal {
class Database;
struct Table;
}

namespace history {

// The history's rows for a filter, newest first, read a page at a time as the view scrolls.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit HistoryModel(Sql& sql, QObject* parent = nullptr);

    void SetFilter(const Filter& filter);
    qint64 Total() const { return total_; }
    const Row& At(int row) const { return rows_[row]; }
    // Every row the filter shows, as the columns show them: for export.
    journal::Table AsTable(const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    static constexpr int PageSize = 200;

private:
    Sql& sql_;
    Filter filter_;
    QList<Row> rows_;
    qint64 total_ = 0;
};

// "История изменений": who changed what and when, newest first, filtered; it only reads.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    explicit HistoryWindow(const QString& databasePath, bool readOnly = false, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    const QString& DatabasePath() const;
    HistoryModel* Model() const { return model_; }
    // Shows the history of one record only.
    void ShowRecord(const QString& table, const QString& record);
    // Reads the rows again for the filters as they are now.
    void ApplyFilter();
    void Export();

private:
    void Run(const std::function<void()>& action);

    std::unique_ptr<journal::Database> db_;
    HistoryModel* model_ = nullptr;
    QComboBox* tableBox_ = nullptr;
    QLineEdit* recordEdit_ = nullptr;
    QLineEdit* fieldEdit_ = nullptr;
    QLineEdit* userEdit_ = nullptr;
    QCheckBox* fromCheck_ = nullptr;
    QDateEdit* fromEdit_ = nullptr;
    QCheckBox* toCheck_ = nullptr;
    QDateEdit* toEdit_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QTableView* view_ = nullptr;
};

// The window over the database at `databasePath`, made on first use and brought to the
// front; with a table and record, showing that record's history. Errors go to the
// application's error report.
void ShowHistoryWindow(const QString& databasePath, bool readOnly = false, const QString& table = {},
                       const QString& record = {});
HistoryWindow* CurrentHistoryWindow();

// "Проверить историю": the check with a progress bar that can cancel it, then its findings
// in a message box.
void CheckHistoryAsked(QWidget* parent, const QString& databasePath);

}  // namespace history
