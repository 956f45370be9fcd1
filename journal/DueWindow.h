#pragma once

#include "JournalDatabase.h"
#include "RowWindow.h"
#include "TableExport.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace journal {

class JournalChanges;

// Today's date as the clock says; tests set another clock.
QDate Today();
void SetClockHook(std::function<QDate()> hook);

// Where an item stands on a given day.
enum class DueState { Rejected, Overdue, Soon, InTime, NoDate, Unreadable };
// Overdue before `today`, soon within 30 days from it (both days included). A passed item
// whose next test is missing or cannot be read is said to be so, never rejected.
DueState StateOf(const DueItem& item, const QDate& today);
QString StateText(DueState state);
// The row colour of a state; invalid for items in time.
QColor StateColor(DueState state);

// Every customer's items with their latest test, earliest next test first, each read with
// its page when shown (RowWindow).
class DueModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit DueModel(Database& db, QObject* parent = nullptr);

    void SetCustomer(const QString& customer);
    void SetToday(const QDate& today);
    const QDate& Today() const { return today_; }
    qint64 Total() const { return rows_.Total(); }
    // The item at `row`, read when needed; an empty item when it went away meanwhile.
    DueItem At(int row) const;
    Table AsTable(const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Reload();
    // A cell as the window shows it; the view asks for one at a time.
    Cell CellOf(const DueItem& item, int column) const;
    QList<Cell> Cells(const DueItem& item) const;

    Database& db_;
    QString customer_;
    QDate today_ = Today();
    mutable RowWindow<DueItem> rows_;
};

class DueWindow;

// What another part of the program does with the items due, offered as a button of the
// window "Сроки испытаний".
struct DueAction {
    QString caption;
    QString name;  // the button's object name
    std::function<void(DueWindow& window)> run;
};
// Offered by every such window made from now on.
void OfferDueAction(const DueAction& action);

// "Сроки испытаний": when each item of each customer is due for its next test.
class DueWindow : public QWidget {
    Q_OBJECT

public:
    explicit DueWindow(const QString& databasePath, bool readOnly = false, QWidget* parent = nullptr);
    ~DueWindow() override;

    const QString& DatabasePath() const { return db_->Path(); }
    bool ReadOnly() const { return readOnly_; }
    DueModel* Model() const { return model_; }
    void ApplyFilter();
    // Reads the items again after other programs' changes, keeping the current item.
    void ReadAgain();
    void Export();
    void Print();

    QLineEdit* customerEdit = nullptr;
    QLabel* countLabel = nullptr;
    QTableView* view = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* printButton = nullptr;
    // Looks at the clock, so that the states follow the date also across midnight.
    QTimer* clockTimer = nullptr;

private:
    void Run(const std::function<void()>& action);
    void FollowClock();

    std::unique_ptr<Database> db_;
    bool readOnly_ = false;
    // Ends before the database it follows.
    std::unique_ptr<JournalChanges> changes_;
    DueModel* model_ = nullptr;
};

void ShowDueWindow(const QString& databasePath, bool readOnly = false);
DueWindow* CurrentDueWindow();

}  // namespace journal
