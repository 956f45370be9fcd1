#pragma once

#include "JournalDatabase.h"
#include "JournalModel.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace journal {

class JournalChanges;
class JournalWindow;

// What another part of the program does with the journal's rows, offered as a button of the
// journal window; one that writes is not offered over a database open only for reading.
struct JournalAction {
    QString caption;
    QString name;  // the button's object name
    bool writes = false;
    std::function<void(JournalWindow& window)> run;
};
// Offered by every journal window made from now on.
void OfferJournalAction(const JournalAction& action);

// "Журнал испытаний": the journal, newest first, filtered as the user types. The journal is
// a record: rows are never edited or deleted here, only marked void with a reason.
class JournalWindow : public QWidget {
    Q_OBJECT

public:
    explicit JournalWindow(const QString& databasePath, bool readOnly = false, QWidget* parent = nullptr);
    ~JournalWindow() override;

    const QString& DatabasePath() const { return db_->Path(); }
    bool ReadOnly() const { return readOnly_; }
    JournalModel* Model() const { return model_; }

    QLineEdit* customerEdit = nullptr;
    QLineEdit* kindEdit = nullptr;
    QLineEdit* numberEdit = nullptr;
    QLineEdit* protocolEdit = nullptr;
    QCheckBox* fromCheck = nullptr;
    QDateEdit* fromEdit = nullptr;
    QCheckBox* toCheck = nullptr;
    QDateEdit* toEdit = nullptr;
    QLabel* countLabel = nullptr;
    QTableView* view = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* voidButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* printButton = nullptr;

    // The actions of the buttons on the current row; errors go to the error report.
    void OpenReport();
    void VoidRow();
    void Export();
    void Print();
    // Reads the rows again for the filters as they are now.
    void ApplyFilter();
    // Reads them again after other programs' changes, keeping the current row.
    void ReadAgain();

private:
    void Run(const std::function<void()>& action);

    std::unique_ptr<Database> db_;
    bool readOnly_ = false;
    // Ends before the database it follows.
    std::unique_ptr<JournalChanges> changes_;
    JournalModel* model_ = nullptr;
};

// The journal window of the database at `databasePath`, made on first use and brought to
// the front; errors go to the application's error report.
void ShowJournalWindow(const QString& databasePath, bool readOnly = false);
// The window shown last, if it is still open.
JournalWindow* CurrentJournalWindow();

}  // namespace journal
