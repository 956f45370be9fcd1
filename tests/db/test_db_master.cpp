// Master links and data links: a detail following its master, and what the links tell.

#include "CursorTestBase.h"

using namespace db;

// As in the cursor tests, each test function runs between Prepare and Tidy.
class TestDbMaster : public CursorTestBase {
    Q_OBJECT

public:
    using CursorTestBase::CursorTestBase;

private slots:
    void init() { Prepare(); }
    void cleanup() { Tidy(); }

    // The detail shows its kind's rows sorted on the key, read order kept among equals.
    void detailFollowsMaster()
    {
        Kinds k(path_);
        k.Open();
        // The filter names the key field and quotes the master's current value.
        QCOMPARE(k.params->MasterFilter(), QStringLiteral("(Средство='Перчатки')"));
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{"180"});
        QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"1", "4"}));
        k.kinds->Next();
        // Галоши has two parameter rows, kept in read order with 365 before 30; the detail starts
        // on its first row.
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), (QStringList{"365", "30"}));
        QCOMPARE(k.params->RecNo(), 0);
        k.kinds->Next();
        // The third kind has no parameters, and an empty detail shows empty field texts.
        QVERIFY(k.params->IsEmpty());
        QVERIFY(k.params->FieldByName(QStringLiteral("Переодичность"))->DisplayText().isEmpty());
    }

    void equalMasterValuesKeepDetailRow()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        // With Галоши current, the records detail moves to its second row, № 3.
        k.records->Next();
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("3"));
        k.kinds->Next();  // "Боты", the same "Организация"
        // The key value did not change, so the detail keeps its row instead of returning to the
        // first.
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("3"));
        k.kinds->Next();
        // The fourth kind has no records.
        QVERIFY(k.records->IsEmpty());
    }

    void namesWithQuotesSelectTheirRows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("values");
        // A value containing an apostrophe is written between # signs instead of quotes; a #
        // inside the value is left as it is.
        QTest::newRow("apostrophe") << "Клещи 'Мастер'" << "(Средство=#Клещи 'Мастер'#)" << QStringList{"2 кВ"};
        QTest::newRow("apostrophe and hash") << "Указатель 'УН' #2" << "(Средство=#Указатель 'УН' #2#)"
                                             << QStringList{""};
    }
    void namesWithQuotesSelectTheirRows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, filter);
        QFETCH(QStringList, values);
        Kinds k(path_);
        k.Open();
        QVERIFY(k.kinds->Locate(QStringLiteral("Средство"), kind));
        QCOMPARE(k.params->MasterFilter(), filter);
        // Each filter still selects the kind's own rows; the second kind's row has an empty
        // изолирующая часть.
        QCOMPARE(Column(k.params, QStringLiteral("изолирующая часть")), values);
    }

    void renamingKindMovesNameKeyedDetails()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        k.kinds->Edit();
        // Typing the name Перчатки into Галоши's row makes the parameters follow at once.
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки"));
        // Stored, not yet posted: the parameters already follow the new name.
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{"180"});
        // The records follow Организация, which is unchanged, so they still show Галоши's rows 2
        // and 3.
        QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"2", "3"}));
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Галоши новые"));
        QVERIFY(k.params->IsEmpty());
        k.kinds->Post();
        // After Post no parameters match the new name, and the stored parameter row keeps Галоши:
        // renaming a kind does not rewrite its details.
        QVERIFY(k.params->IsEmpty());
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" FROM \"Токи и напряжения\" WHERE \"Переодичность\" = 30")),
                 QStringList{"Галоши"});
    }

    void insertedKindShowsNullKeyedRowsUntilNamed()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Append();
        // A new master row has a null key, and the filter says Null.
        QCOMPARE(k.params->MasterFilter(), QStringLiteral("(Средство=Null)"));
        // The parameters show the one row stored with a null Средство, while the records show
        // none.
        QCOMPARE(Column(k.params, QStringLiteral("изолирующая часть")), QStringList{"без вида"});
        QVERIFY(k.records->IsEmpty());
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Галоши"));
        // Naming the new row after an existing kind shows that kind's parameters before anything
        // is posted.
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), (QStringList{"365", "30"}));
        k.kinds->Cancel();
        // Cancel drops the row and returns to the first kind.
        QCOMPARE(k.kinds->RecordCount(), 5);
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{"180"});
    }

    void newDetailRecordTakesMasterKeyButCountsAsUnchanged()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        // Append copies the master's Средство into the new row without marking it modified.
        k.params->Append();
        QCOMPARE(k.params->FieldByName(QStringLiteral("Средство"))->Value(), QVariant(QStringLiteral("Галоши")));
        QVERIFY(!k.params->Modified());
        // CheckBrowseMode drops the unmodified new row, which leaves Галоши's 2 rows.
        k.params->CheckBrowseMode();
        QCOMPARE(k.params->RecordCount(), 2);
        k.records->Insert();
        // The records detail takes the master's Организация value, Г, into its own Средство field.
        QCOMPARE(k.records->FieldByName(QStringLiteral("Средство"))->Value(), QVariant(QStringLiteral("Г")));
        // Moving off the untouched inserted row drops it; the file counts show nothing was
        // written.
        k.records->Prior();
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\"")), QStringList{"7"});
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"дата\"")), QStringList{"4"});

        k.params->Append();
        k.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("90"));
        k.kinds->Next();  // leaving the kind posts the changed new row with the key it got
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" FROM \"Токи и напряжения\" WHERE \"Переодичность\" = 90")),
                 QStringList{"Галоши"});
    }

    // A new detail record nothing was typed into follows its master: it stays new, with the
    // key of the master's new record, and what is typed next is saved there, nowhere else.
    // A master record without a key cannot take it: the record is dropped and the caller told.
    void untouchedNewDetailRecordFollowsTheMaster()
    {
        Exec(QStringLiteral("INSERT INTO \"защитное средство\" (\"Средство\") VALUES ('Без ключа');"));
        Kinds k(path_);
        k.Open();
        // The insert starts on Перчатки's second record, and then the master moves to Галоши.
        k.records->Next();
        k.records->Insert();
        k.kinds->Next();
        // The untouched insert stays open at the top of Галоши's records and is counted with its
        // two rows; its key is now Г.
        QCOMPARE(k.records->State(), dsInsert);
        QCOMPARE(k.records->RecNo(), 0);
        QCOMPARE(k.records->RecordCount(), 3);
        QCOMPARE(k.records->FieldByName(QStringLiteral("Средство"))->Value(), QVariant(QStringLiteral("Г")));
        QVERIFY(!k.records->Modified());
        k.records->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("77"));
        // Only what was typed after the move is saved, under Г.
        k.records->Post();
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" || \"№\" FROM \"дата\" ORDER BY \"Код\"")),
                 (QStringList{"П1", "Г2", "Г3", "П4", "Г77"}));
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("77"));

        k.records->Insert();
        // Moving the master to Без ключа, which has no Организация, throws with the message below.
        const QString error = ErrorOf([&] { k.kinds->Last(); });
        const QString expected = QStringLiteral("Новая запись отменена, ничего не сохранено: у выбранной записи таблицы "
                                                "«защитное средство» не заполнено поле «Организация», по которому к ней "
                                                "относятся записи таблицы «дата»");
        QVERIFY2(error == expected, qPrintable(error));
        // The master did move, but the new record was dropped and nothing was written.
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Без ключа"));
        QCOMPARE(k.records->State(), dsBrowse);
        QVERIFY(k.records->IsEmpty());
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"дата\"")), QStringList{"5"});
    }

    // The current row read again: unchanged, it says so; changed or deleted by another
    // program, it says so and shows the row as stored; while editing, the typing stays.
    void currentRowReadAgain()
    {
        Kinds k(path_);
        k.Open();
        // Right after opening, the current row matches the file.
        QVERIFY(!k.records->CurrentRowChangedElsewhere());
        Exec(QStringLiteral("UPDATE \"дата\" SET \"колличество\" = 12 WHERE \"№\" = '1';"));
        // After an outside update the check reports the change and loads the stored value, so the
        // next check finds no change.
        QVERIFY(k.records->CurrentRowChangedElsewhere());
        QCOMPARE(k.records->FieldByName(QStringLiteral("колличество"))->DisplayText(), QStringLiteral("12"));
        QVERIFY(!k.records->CurrentRowChangedElsewhere());

        k.records->Edit();
        k.records->FieldByName(QStringLiteral("колличество"))->SetText(QStringLiteral("13"));
        Exec(QStringLiteral("UPDATE \"дата\" SET \"колличество\" = 14 WHERE \"№\" = '1';"));
        // While editing, the change is reported but the edit and the typed 13 are kept.
        QVERIFY(k.records->CurrentRowChangedElsewhere());
        QCOMPARE(k.records->State(), dsEdit);
        QCOMPARE(k.records->FieldByName(QStringLiteral("колличество"))->DisplayText(), QStringLiteral("13"));
        k.records->Cancel();

        Exec(QStringLiteral("DELETE FROM \"дата\" WHERE \"№\" = '1';"));
        // After an outside delete the check reports it, and the row leaves the detail.
        QVERIFY(k.records->CurrentRowChangedElsewhere());
        QCOMPARE(Column(k.records, QStringLiteral("№")), QStringList{"4"});
    }

    void movingOnWhileDetailEdited_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("changed is posted") << true;
        QTest::newRow("unchanged is dropped") << false;
    }
    void movingOnWhileDetailEdited()
    {
        QFETCH(bool, change);
        Kinds k(path_);
        k.Open();
        // The detail starts editing, with or without a typed value, before the master moves.
        k.params->Edit();
        if (change)
            k.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("181"));
        k.kinds->Next();
        // Moving the master ends the edit: a changed row is posted and an unchanged one is
        // dropped.
        QCOMPARE(k.params->State(), dsBrowse);
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{change ? "181" : "180"});
        k.kinds->Prior();
        // Back on Перчатки, the detail shows what the file holds.
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{change ? "181" : "180"});
    }

    // A detail whose record the engine refuses to post keeps its master where it is, whatever
    // would change the master: the refusal reaches the caller, the master has not moved, and
    // the detail is still editing the value typed, on the master's current record.
    void refusedDetailKeepsTheMaster_data()
    {
        QTest::addColumn<QString>("operation");
        // Each master operation becomes a data row named after it.
        for (const char* operation : {"next", "last", "locate", "insert", "delete", "refresh", "rename", "post rename"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void refusedDetailKeepsTheMaster()
    {
        QFETCH(QString, operation);
        // A trigger refuses any update that sets Переодичность to 13, written once in PostgreSQL
        // syntax and once in SQLite syntax.
        if (server_)
            server_->Exec(ServerDatabase,
                          QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                         "$$ BEGIN RAISE EXCEPTION 'unlucky periodicity'; END $$; "
                                         "CREATE TRIGGER refuse BEFORE UPDATE ON \"Токи и напряжения\" FOR EACH ROW "
                                         "WHEN (NEW.\"Переодичность\" = 13) EXECUTE FUNCTION refuse();"));
        else
            ExecSql(path_, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"Токи и напряжения\" "
                                          "WHEN NEW.\"Переодичность\" = 13 BEGIN SELECT RAISE(ABORT, 'unlucky periodicity'); END;"));
        Kinds k(path_);
        k.Open();
        TField* kind = k.kinds->FieldByName(QStringLiteral("Средство"));
        TField* periodicity = k.params->FieldByName(QStringLiteral("Переодичность"));
        k.params->Edit();
        // The detail is left editing the value the trigger refuses.
        periodicity->SetText(QStringLiteral("13"));

        // Each entry acts on the master; post rename changes Организация, the key the records
        // detail follows, and posts it.
        const std::map<QString, std::function<void()>> operations = {
            {QStringLiteral("next"), [&] { k.kinds->Next(); }},
            {QStringLiteral("last"), [&] { k.kinds->Last(); }},
            {QStringLiteral("locate"), [&] { k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Галоши")); }},
            {QStringLiteral("insert"), [&] { k.kinds->Insert(); }},
            {QStringLiteral("delete"), [&] { k.kinds->Delete(); }},
            {QStringLiteral("refresh"), [&] { k.kinds->Refresh(); }},
            {QStringLiteral("rename"), [&] {
                 k.kinds->Edit();
                 kind->SetText(QStringLiteral("Перчатки новые"));
             }},
            {QStringLiteral("post rename"), [&] {
                 k.kinds->Edit();
                 k.kinds->SetFieldValue(k.kinds->FieldByName(QStringLiteral("Организация")), QStringLiteral("П2"));
                 k.kinds->Post();
             }},
        };
        // On a server, said in Russian with the server's words after.
        const QString said = ErrorOf(operations.at(operation));
        QVERIFY2(server_ ? said.startsWith(QStringLiteral("Сервер базы данных"))
                               && said.endsWith(QStringLiteral("Ответ сервера: unlucky periodicity"))
                         : said == QStringLiteral("unlucky periodicity"),
                 qPrintable(said));

        // The master is still on its first row with its name and filter, and the detail is still
        // editing 13. The file's kind row still has Организация П, so post rename wrote nothing.
        QCOMPARE(k.kinds->RecNo(), 0);
        QCOMPARE(kind->DisplayText(), QStringLiteral("Перчатки"));
        QCOMPARE(k.params->MasterFilter(), QStringLiteral("(Средство='Перчатки')"));
        QCOMPARE(k.params->State(), dsEdit);
        QCOMPARE(periodicity->DisplayText(), QStringLiteral("13"));
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"защитное средство\" WHERE \"Средство\" = 'Перчатки' AND \"Организация\" = 'П'")),
                 QStringList{"1"});

        // Once the detail can leave editing, the master moves as asked.
        periodicity->SetText(QStringLiteral("14"));
        // 14 passes the trigger; Cancel ends any master edit that rename or post rename began, and
        // Next then posts the detail and moves on.
        k.kinds->Cancel();
        k.kinds->Next();
        QCOMPARE(kind->DisplayText(), QStringLiteral("Галоши"));
        QCOMPARE(k.params->State(), dsBrowse);
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"14"});
    }

    // A write refused because another user changed or deleted the row carries its way out:
    // dropping this change shows the row as the file now holds it, or no longer shows it.
    void refusedChangeCanBeDropped()
    {
        Kinds first(path_);
        Kinds second(path_);
        first.Open();
        second.Open();
        TField* a = first.params->FieldByName(QStringLiteral("Переодичность"));
        // second writes 181 first, so first's read becomes stale.
        second.params->Edit();
        second.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("181"));
        second.params->Post();

        first.params->Edit();
        a->SetText(QStringLiteral("182"));
        std::function<void()> dropChange;
        // The refusal is caught directly to take its dropChange.
        try {
            first.params->Post();
        } catch (const rtl::EChangeRefused& refused) {
            dropChange = refused.dropChange;
        }
        QVERIFY(dropChange);
        QCOMPARE(first.params->State(), dsEdit);
        // dropChange ends the edit and shows the stored 181.
        dropChange();
        QCOMPARE(first.params->State(), dsBrowse);
        QCOMPARE(a->DisplayText(), QStringLiteral("181"));

        // After second deletes the row, the refusal says so, and dropChange removes the row from
        // view.
        second.params->Delete();
        first.params->Edit();
        a->SetText(QStringLiteral("183"));
        dropChange = nullptr;
        try {
            first.params->Post();
        } catch (const rtl::EChangeRefused& refused) {
            QVERIFY(refused.Message().contains(QStringLiteral("удалена другим пользователем")));
            dropChange = refused.dropChange;
        }
        QVERIFY(dropChange);
        dropChange();
        QVERIFY(first.params->IsEmpty());
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"0"});
    }

    void emptyMasterGivesNullKeys()
    {
        // With no master rows, the master key is null throughout.
        Exec(QStringLiteral("DELETE FROM \"защитное средство\";"));
        Kinds k(path_);
        k.Open();
        // The parameters show the null-keyed row.
        QCOMPARE(Column(k.params, QStringLiteral("изолирующая часть")), QStringList{"без вида"});
        QVERIFY(k.records->IsEmpty());
        k.records->Append();
        QVERIFY(k.records->FieldByName(QStringLiteral("Средство"))->IsNull());
        k.records->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("77"));
        k.records->Post();
        // coalesce makes the stored NULL visible as text.
        QCOMPARE(FileColumn(QStringLiteral("SELECT coalesce(\"Средство\", '<null>') FROM \"дата\" WHERE \"№\" = '77'")),
                 QStringList{"<null>"});
        // The new row stays shown because it matches the Null filter.
        QCOMPARE(Column(k.records, QStringLiteral("№")), QStringList{"77"});
    }

    void closedMasterShowsAllRows()
    {
        // Renaming the master table makes its Open fail.
        Exec(QStringLiteral("ALTER TABLE \"защитное средство\" RENAME TO \"виды\";"));
        Kinds k(path_);
        QVERIFY(!ErrorOf([&] { k.kinds->Open(); }).isEmpty());
        // With the master closed, the detail is not filtered and shows all 7 rows.
        k.params->Open();
        QCOMPARE(k.params->RecordCount(), 7);
        QVERIFY(k.params->MasterFilter().isEmpty());

        Exec(QStringLiteral("ALTER TABLE \"виды\" RENAME TO \"защитное средство\";"));
        // Once the master opens, the detail narrows to Перчатки's one row.
        k.kinds->Open();
        QCOMPARE(k.params->RecordCount(), 1);
        k.params->Edit();
        k.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("200"));
        // Closing the master posts the pending detail edit and lifts the filter.
        k.kinds->Close();
        QCOMPARE(k.params->RecordCount(), 7);
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"200"});
    }

    void notificationsReachEveryLinkInOrder()
    {
        Kinds k(path_);
        // The links are attached before Open, so the opening is recorded.
        RecordingLink onKinds;
        RecordingLink onParams;
        onKinds.SetDataSource(k.kindsSource);
        onParams.SetDataSource(k.paramsSource);
        k.Open();
        QCOMPARE(onKinds.events, QStringList{"active"});
        QCOMPARE(onParams.events, QStringList{"active"});
        onKinds.events.clear();
        onParams.events.clear();

        k.kinds->Next();
        // A move scrolls the master's link and reports a data change to the detail's link.
        QCOMPARE(onKinds.events, QStringList{"scrolled"});
        QCOMPARE(onParams.events, QStringList{"changed"});
        onKinds.events.clear();
        onParams.events.clear();

        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Организация"))->SetText(QStringLiteral("Г2"));
        k.kinds->Post();
        // Posting an edit of Организация sends these events to the master's link in this order.
        QCOMPARE(onKinds.events, (QStringList{"editing", "record:Организация", "update", "changed", "editing"}));
        QVERIFY(onParams.events.isEmpty());  // its key field did not change
    }

    void fieldLinkFollowsItsField()
    {
        Kinds k(path_);
        ui::TComponent control;
        control.SetName(QStringLiteral("DBEdit2"));
        TFieldDataLink link;
        link.SetControl(&control);
        link.SetFieldName(QStringLiteral("№"));
        QString text;
        // OnDataChange copies the field's text, or an empty text when no field was found.
        link.OnDataChange = [&] { text = link.Field() ? link.Field()->DisplayText() : QString(); };
        QString pending;
        // OnUpdateData writes the pending text into the field.
        link.OnUpdateData = [&] { link.Field()->SetText(pending); };
        // The link is attached before Open, so opening already shows the first record's №.
        link.SetDataSource(k.recordsSource);
        k.Open();
        QCOMPARE(text, QStringLiteral("1"));
        // Moving the master to Галоши shows its first record, 2.
        k.kinds->Next();
        QCOMPARE(text, QStringLiteral("2"));

        QVERIFY(link.Edit());
        pending = QStringLiteral("2а");
        // Modified marks the link as holding unsaved text.
        link.Modified();
        k.records->Post();  // stores the pending text first
        QCOMPARE(text, QStringLiteral("2а"));
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"дата\" WHERE \"№\" = '2а'")), QStringList{"1"});

        // With AutoEdit off, the link cannot start an edit.
        k.recordsSource->SetAutoEdit(false);
        QVERIFY(!link.Edit());
        k.recordsSource->SetAutoEdit(true);
        // The last kind has no records.
        k.kinds->Last();
        QVERIFY(k.records->IsEmpty());
        QVERIFY(link.Edit());  // on an empty cursor: a new record
        QCOMPARE(k.records->State(), dsInsert);
    }

    void fieldLinkReportsMissingField()
    {
        Kinds k(path_);
        k.Open();
        ui::TComponent control;
        control.SetName(QStringLiteral("DBEdit2"));
        TFieldDataLink link;
        link.SetControl(&control);
        link.SetFieldName(QStringLiteral("Номер"));
        int shown = 0;
        link.OnDataChange = [&] { ++shown; };
        // A missing field is reported with the control's name when the source is attached.
        QCOMPARE(ErrorOf([&] { link.SetDataSource(k.recordsSource); }),
                 QStringLiteral("DBEdit2: Field 'Номер' not found"));
        QVERIFY(!link.Field());
        QCOMPARE(shown, 1);  // the control still goes empty
    }
};

int main(int argc, char** argv)
{
    return RunCursorTest<TestDbMaster>(argc, argv);
}

#include "test_db_master.moc"
