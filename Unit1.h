#pragma once

#include "automation/Variant.h"
#include "dbui/DBEdit.h"
#include "dbui/DBLookupComboBox.h"
#include "dbui/DBNavigator.h"
#include "journal/JournalDatabase.h"
#include "rtl/DateTime.h"
#include "ui/Controls.h"
#include "ui/DateTimePicker.h"
#include "ui/Form.h"
#include "ui/Menus.h"

#include <functional>

// The main window: a test is entered here, the next-test date shown and the report made.
class TForm1 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit1.form")
    Q_PROPERTY(ui::TLabel* Label8 MEMBER Label8)
    Q_PROPERTY(dbui::TDBEdit* DBEdit4 MEMBER DBEdit4)
    Q_PROPERTY(ui::TLabel* Label1 MEMBER Label1)
    Q_PROPERTY(ui::TLabel* Label2 MEMBER Label2)
    Q_PROPERTY(ui::TLabel* Label3 MEMBER Label3)
    Q_PROPERTY(ui::TLabel* Label4 MEMBER Label4)
    Q_PROPERTY(ui::TLabel* Label5 MEMBER Label5)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox1 MEMBER DBLookupComboBox1)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox2 MEMBER DBLookupComboBox2)
    Q_PROPERTY(ui::TDateTimePicker* DateTimePicker2 MEMBER DateTimePicker2)
    Q_PROPERTY(dbui::TDBEdit* DBEdit2 MEMBER DBEdit2)
    Q_PROPERTY(dbui::TDBEdit* DBEdit3 MEMBER DBEdit3)
    Q_PROPERTY(ui::TLabel* Label6 MEMBER Label6)
    Q_PROPERTY(ui::TLabel* Label7 MEMBER Label7)
    Q_PROPERTY(dbui::TDBNavigator* DBNavigator1 MEMBER DBNavigator1)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox3 MEMBER DBLookupComboBox3)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox4 MEMBER DBLookupComboBox4)
    Q_PROPERTY(ui::TCheckBox* CheckBox1 MEMBER CheckBox1)
    Q_PROPERTY(ui::TLabel* Label12 MEMBER Label12)
    Q_PROPERTY(dbui::TDBEdit* DBEdit5 MEMBER DBEdit5)
    Q_PROPERTY(ui::TLabel* Label14 MEMBER Label14)
    Q_PROPERTY(ui::TLabel* Label9 MEMBER Label9)
    Q_PROPERTY(ui::TLabel* Label13 MEMBER Label13)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox10 MEMBER DBLookupComboBox10)
    Q_PROPERTY(ui::TLabel* Label15 MEMBER Label15)
    Q_PROPERTY(ui::TSpeedButton* SpeedButton1 MEMBER SpeedButton1)
    Q_PROPERTY(dbui::TDBLookupComboBox* DBLookupComboBox12 MEMBER DBLookupComboBox12)
    Q_PROPERTY(ui::TEdit* Edit1 MEMBER Edit1)
    Q_PROPERTY(ui::TEdit* Edit2 MEMBER Edit2)
    Q_PROPERTY(ui::TEdit* Edit3 MEMBER Edit3)
    Q_PROPERTY(ui::TMainMenu* MainMenu1 MEMBER MainMenu1)
    Q_PROPERTY(ui::TMenuItem* N1 MEMBER N1)
    Q_PROPERTY(ui::TMenuItem* N2 MEMBER N2)
    Q_PROPERTY(ui::TMenuItem* N3 MEMBER N3)
    Q_PROPERTY(ui::TMenuItem* N6 MEMBER N6)
    Q_PROPERTY(ui::TMenuItem* N7 MEMBER N7)
    Q_PROPERTY(ui::TMenuItem* N5 MEMBER N5)
    Q_PROPERTY(ui::TMenuItem* N8 MEMBER N8)
    Q_PROPERTY(ui::TMenuItem* N4 MEMBER N4)
    Q_PROPERTY(ui::TMenuItem* N9 MEMBER N9)
    Q_PROPERTY(ui::TMenuItem* N10 MEMBER N10)
    Q_PROPERTY(ui::TMenuItem* N11 MEMBER N11)
    Q_PROPERTY(ui::TMenuItem* N12 MEMBER N12)
    Q_PROPERTY(ui::TMenuItem* N13 MEMBER N13)
    Q_PROPERTY(ui::TMenuItem* N14 MEMBER N14)
    Q_PROPERTY(ui::TMenuItem* N15 MEMBER N15)

public:
    using ui::TForm::TForm;

    ui::TLabel* Label8 = nullptr;
    dbui::TDBEdit* DBEdit4 = nullptr;
    ui::TLabel* Label1 = nullptr;
    ui::TLabel* Label2 = nullptr;
    ui::TLabel* Label3 = nullptr;
    ui::TLabel* Label4 = nullptr;
    ui::TLabel* Label5 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox1 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox2 = nullptr;
    ui::TDateTimePicker* DateTimePicker2 = nullptr;
    dbui::TDBEdit* DBEdit2 = nullptr;
    dbui::TDBEdit* DBEdit3 = nullptr;
    ui::TLabel* Label6 = nullptr;
    ui::TLabel* Label7 = nullptr;
    dbui::TDBNavigator* DBNavigator1 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox3 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox4 = nullptr;
    ui::TCheckBox* CheckBox1 = nullptr;
    ui::TLabel* Label12 = nullptr;
    dbui::TDBEdit* DBEdit5 = nullptr;
    ui::TLabel* Label14 = nullptr;
    ui::TLabel* Label9 = nullptr;
    ui::TLabel* Label13 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox10 = nullptr;
    ui::TLabel* Label15 = nullptr;
    ui::TSpeedButton* SpeedButton1 = nullptr;
    dbui::TDBLookupComboBox* DBLookupComboBox12 = nullptr;
    ui::TEdit* Edit1 = nullptr;
    ui::TEdit* Edit2 = nullptr;
    ui::TEdit* Edit3 = nullptr;
    ui::TMainMenu* MainMenu1 = nullptr;
    ui::TMenuItem* N1 = nullptr;
    ui::TMenuItem* N2 = nullptr;
    ui::TMenuItem* N3 = nullptr;
    ui::TMenuItem* N6 = nullptr;
    ui::TMenuItem* N7 = nullptr;
    ui::TMenuItem* N5 = nullptr;
    ui::TMenuItem* N8 = nullptr;
    ui::TMenuItem* N4 = nullptr;
    ui::TMenuItem* N9 = nullptr;
    ui::TMenuItem* N10 = nullptr;
    ui::TMenuItem* N11 = nullptr;
    ui::TMenuItem* N12 = nullptr;
    ui::TMenuItem* N13 = nullptr;
    ui::TMenuItem* N14 = nullptr;
    ui::TMenuItem* N15 = nullptr;

    Q_INVOKABLE void FormShow(QObject* Sender);
    Q_INVOKABLE void DBLookupComboBox2Click(QObject* Sender);
    Q_INVOKABLE void CheckBox1Click(QObject* Sender);
    Q_INVOKABLE void SpeedButton1Click(QObject* Sender);
    Q_INVOKABLE void N2Click(QObject* Sender);
    Q_INVOKABLE void N6Click(QObject* Sender);
    Q_INVOKABLE void N7Click(QObject* Sender);
    Q_INVOKABLE void N5Click(QObject* Sender);
    Q_INVOKABLE void N8Click(QObject* Sender);
    Q_INVOKABLE void N4Click(QObject* Sender);
    Q_INVOKABLE void N9Click(QObject* Sender);
    Q_INVOKABLE void N11Click(QObject* Sender);
    Q_INVOKABLE void N12Click(QObject* Sender);
    Q_INVOKABLE void N13Click(QObject* Sender);
    Q_INVOKABLE void N14Click(QObject* Sender);
    Q_INVOKABLE void N15Click(QObject* Sender);

private:
    // The next-test date from the test date and the current kind's periodicity; Edit2 and
    // the two globals always, Edit1 and Label9 as asked.
    void RefreshNextTestDate(bool writeEdit1, bool writeLabel9);
    // Another program's change of the test record or of the kind's parameters since they were
    // read stops the report: the window shows the stored values and says so.
    void CheckRecordsUnchanged();
    // One of the report's tags, #1# … #16# in order: the text it receives and the journal
    // field that keeps that text, if any.
    struct ReportTag {
        QString journal::Entry::*field;
        QString text;
    };
    QList<ReportTag> ReportTags() const;
    // Fills the report template from this window's texts, keeps the report and shows it.
    void MakeReport();
    journal::Entry JournalEntry(const QList<ReportTag>& tags) const;
    // A test without its conclusion or the person who made it, and a test the journal already
    // holds, are written only when the user says so.
    static void ConfirmIncompleteTest(const journal::Entry& entry);
    static void ConfirmRepeatedTest(const journal::Entry& entry);
    // What a kept report left: the journal row and the archived PDF, by name.
    static QString KeptNote(const journal::Entry& kept, const QStringList& failures);
    // Archives the filled report as PDF and writes its journal row; returns what failed.
    // `fill` opens and fills the report anew, for printing it with another number.
    static QStringList ArchiveReport(const journal::Entry& entry, const std::function<void()>& fill, journal::Entry* kept);
};

extern TForm1* Form1;
// The periodicity text read by the last next-test date refresh, before it was parsed.
extern QString PeriodicityText;
// The next-test date computed by the last refresh.
extern rtl::TDateTime NextTestDate;
// The word processor of the latest report or help request; released at exit, never told to
// quit, so its documents stay open.
extern automation::Variant WordApp;
