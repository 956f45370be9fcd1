// The table cursor on its own: field kinds and texts, moves, order and locating, writes.

#include "CursorTestBase.h"
#include "db/DatabaseFile.h"

using namespace db;

// Qt Test runs init before and cleanup after each test function, so every test here runs between
// Prepare and Tidy.
class TestDbCursor : public CursorTestBase {
    Q_OBJECT

public:
    using CursorTestBase::CursorTestBase;

private slots:
    void init() { Prepare(); }
    void cleanup() { Tidy(); }

    // Only string types with a length in parentheses report a size; every other row expects 0,
    // including an empty declared type, which maps to ftOther.
    void fieldKindsFollowDeclaredTypes_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::newRow("varchar") << "VARCHAR(50)" << int(ftString) << 50;
        QTest::newRow("text(n)") << "TEXT(12)" << int(ftString) << 12;
        QTest::newRow("text") << "TEXT" << int(ftString) << 0;
        QTest::newRow("integer") << "INTEGER" << int(ftInteger) << 0;
        QTest::newRow("real") << "REAL" << int(ftFloat) << 0;
        QTest::newRow("double") << "DOUBLE PRECISION" << int(ftFloat) << 0;
        QTest::newRow("date") << "DATE" << int(ftDate) << 0;
        QTest::newRow("boolean") << "BOOLEAN" << int(ftBoolean) << 0;
        QTest::newRow("none") << "" << int(ftOther) << 0;
    }
    void fieldKindsFollowDeclaredTypes()
    {
        QFETCH(QString, declared);
        QFETCH(int, kind);
        QFETCH(int, size);
        // Starting at -1 shows that the call writes the size even when it is 0.
        int gotSize = -1;
        QCOMPARE(int(FieldTypeOfDeclared(declared, &gotSize)), kind);
        QCOMPARE(gotSize, size);
    }

    void displayTexts_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Expected texts use the current decimal separator and short date format, so the rows hold
        // in any locale; stored is an SQL literal or expression pasted into the INSERT.
        const QString sep = rtl::Formats().decimalSeparator;
        QTest::newRow("text") << "VARCHAR(20)" << "'abc'" << "abc";
        QTest::newRow("negative integer") << "INTEGER" << "-42" << "-42";
        QTest::newRow("fraction") << "REAL" << "2.5" << "2" + sep + "5";
        QTest::newRow("whole fraction") << "REAL" << "365" << "365";
        // One third shows 15 significant digits after the leading 0.
        QTest::newRow("15 digits") << "REAL" << "1.0/3" << "0" + sep + "333333333333333";
        // 0.1+0.2 is stored as a double just above 0.3; showing 15 significant digits drops the
        // tail, so the text is 0, the separator, then 3.
        QTest::newRow("sum rounds") << "REAL" << "0.1+0.2" << "0" + sep + "3";
        QTest::newRow("null") << "INTEGER" << "NULL" << "";
        QTest::newRow("date") << "DATE" << "'2025-03-04'"
                              << rtl::Formats().locale.toString(QDate(2025, 3, 4), rtl::Formats().shortDateFormat);
    }
    void displayTexts()
    {
        QFETCH(QString, declared);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        Exec(QStringLiteral("CREATE TABLE t (v %1); INSERT INTO t VALUES (%2);").arg(declared, stored));
        Cursors c(path_);
        TADOTable* t = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        t->Open();
        // Asking for "V" finds the column declared as v, since field names are matched ignoring
        // case.
        QCOMPARE(t->FieldByName(QStringLiteral("V"))->DisplayText(), shown);
    }

    void nullAndEmptyTextDiffer()
    {
        // Row one holds NULL and row two an empty string; the checks show the empty string stays a
        // string value rather than becoming null, and Size comes from VARCHAR(5).
        Exec(QStringLiteral("CREATE TABLE t (v VARCHAR(5)); INSERT INTO t VALUES (NULL), ('');"));
        Cursors c(path_);
        TADOTable* t = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        t->Open();
        TField* v = t->FieldByName(QStringLiteral("v"));
        QVERIFY(v->IsNull());
        t->Next();
        QVERIFY(!v->IsNull());
        QCOMPARE(v->Value(), QVariant(QString()));
        QCOMPARE(v->Size(), 5);
    }

    void fieldsByNameIgnoringCase()
    {
        Kinds k(path_);
        k.Open();
        // Upper-case Cyrillic finds the second field, at index 1; a missing name is reported with
        // the table component's name in front.
        QCOMPARE(k.kinds->FindField(QStringLiteral("СРЕДСТВО")), k.kinds->Fields()[1].get());
        QCOMPARE(ErrorOf([&] { k.kinds->FieldByName(QStringLiteral("Цвет")); }),
                 QStringLiteral("ADOTable2: Field 'Цвет' not found"));
    }

    void textsParsePerKind_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("refused");
        // Integer text is trimmed before parsing, and an empty text gives null for an integer but
        // an empty string for text; the text field takes 20 characters and refuses 21.
        QTest::newRow("integer") << "колличество" << " 12 " << QVariant(qint64(12)) << false;
        QTest::newRow("empty integer is null") << "колличество" << "" << QVariant() << false;
        QTest::newRow("not an integer") << "колличество" << "12а" << QVariant() << true;
        QTest::newRow("empty text stays text") << "№" << "" << QVariant(QString()) << false;
        QTest::newRow("text at its length") << "№" << QString(20, u'x') << QVariant(QString(20, u'x')) << false;
        QTest::newRow("text too long") << "№" << QString(21, u'x') << QVariant() << true;
    }
    void textsParsePerKind()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(bool, refused);
        Kinds k(path_);
        k.Open();
        k.records->Edit();
        TField* f = k.records->FieldByName(field);
        // A refused text must leave the previous value in place, so that value is taken before
        // SetText.
        const QVariant before = f->Value();
        const QString error = ErrorOf([&] { f->SetText(text); });
        QCOMPARE(!error.isEmpty(), refused);
        QCOMPARE(f->Value(), refused ? before : value);
    }

    void validCharsFollowKind()
    {
        Kinds k(path_);
        k.Open();
        TField* count = k.records->FieldByName(QStringLiteral("колличество"));
        // Digits and a minus sign pass for the integer field and a Cyrillic letter does not; a
        // sign passes for text, and Код refuses changes.
        QVERIFY(count->IsValidChar(u'7'));
        QVERIFY(count->IsValidChar(u'-'));
        QVERIFY(!count->IsValidChar(u'а'));
        QVERIFY(k.records->FieldByName(QStringLiteral("№"))->IsValidChar(u'№'));
        QVERIFY(!k.records->FieldByName(QStringLiteral("Код"))->CanModify());
    }

    void movesAndFlags()
    {
        Kinds k(path_);
        k.Open();
        TADOTable* t = k.kinds;
        // Five rows, with the cursor opened on the first and Bof set.
        QCOMPARE(t->RecordCount(), 5);
        QVERIFY(t->Bof() && !t->Eof());
        // Prior on the first row stays on row 0.
        t->Prior();
        QCOMPARE(t->RecNo(), 0);
        t->Next();
        QVERIFY(!t->Bof() && !t->Eof());
        // From row 1 of 5 only three steps remain, so MoveBy returns 3, the steps actually taken,
        // and ends with Eof set.
        QCOMPARE(t->MoveBy(10), 3);
        QVERIFY(t->Eof());
        t->First();
        QCOMPARE(t->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Перчатки"));
        // Last, too, leaves Eof set, with Bof clear.
        t->Last();
        QVERIFY(t->Eof() && !t->Bof());

        Exec(QStringLiteral("CREATE TABLE empty (v TEXT);"));
        TADOTable* e = k.c.Table(QStringLiteral("ADOTable5"), QStringLiteral("empty"));
        e->Open();
        // An empty table sets Bof, Eof and IsEmpty together, reports RecNo -1 and shows empty
        // field texts.
        QVERIFY(e->Bof() && e->Eof() && e->IsEmpty());
        QCOMPARE(e->RecNo(), -1);
        QVERIFY(e->FieldByName(QStringLiteral("v"))->DisplayText().isEmpty());
    }

    void closedCursorRefusesWork()
    {
        Kinds k(path_);
        // A move on an unopened cursor throws with the component's name, and the closed cursor
        // reports both Bof and Eof.
        QCOMPARE(ErrorOf([&] { k.kinds->Next(); }),
                 QStringLiteral("ADOTable2: Cannot perform this operation on a closed dataset"));
        QVERIFY(k.kinds->Bof() && k.kinds->Eof());
    }

    void locateExactAndPrefix()
    {
        Kinds k(path_);
        k.Open();
        // The field name matches ignoring case; an exact search for Боты lands on row 2.
        QVERIFY(k.kinds->Locate(QStringLiteral("средство"), QStringLiteral("Боты")));
        QCOMPARE(k.kinds->RecNo(), 2);
        // With the prefix flag the value matches ignoring case, so гАЛ finds Галоши; without it,
        // гал matches no whole value.
        QVERIFY(k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("гАЛ"), true));
        QCOMPARE(k.kinds->RecNo(), 1);
        QVERIFY(!k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("гал")));
        // A failed search leaves the cursor where it was, on row 1.
        QVERIFY(!k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Шланг"), true));
        QCOMPARE(k.kinds->RecNo(), 1);
        // The first of several equal values in the cursor's order.
        QVERIFY(k.kinds->Locate(QStringLiteral("Организация"), QStringLiteral("Г")));
        QCOMPARE(k.kinds->RecNo(), 1);
        // Within the rows the detail shows for "Галоши" only.
        QVERIFY(!k.records->Locate(QStringLiteral("колличество"), QStringLiteral("11")));
        // 6 belongs to the Галоши record numbered 3.
        QVERIFY(k.records->Locate(QStringLiteral("колличество"), QStringLiteral("6")));
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("3"));
    }

    // Texts sort ignoring case first, then by case, and a prefix is found ignoring case:
    // Cyrillic with Ё, Latin, and letters beyond the basic plane (Deseret) alike.
    void textsSortIgnoringCaseFirst()
    {
        // Twelve values are inserted in an order unlike the expected one: mixed case, Ё, Latin,
        // the euro sign, and upper- and lower-case Deseret letters.
        Exec(QStringLiteral("CREATE TABLE \"шифры\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Шифр\" VARCHAR(20));"
                            "INSERT INTO \"шифры\" (\"Шифр\") VALUES ('ёж'), ('Ель'), ('ЁЖ'), ('ель'), ('Жук'), ('b'),"
                            " ('A'), ('a'), ('\U00010428a'), ('\U00010400b'), ('ЯМА'), ('€');"));
        Cursors c(path_);
        // Шифр is passed as the last argument, and the column below is expected in that order.
        TADOTable* codes = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("шифры"), nullptr, QString(),
                                   QStringLiteral("Шифр"));
        codes->Open();
        // The order matches comparing lower-cased code points first: Ё folds to ё, which sorts
        // after я, and € and Deseret come after all Cyrillic. Among equal folds the upper-case
        // form comes first, as A before a and ЁЖ before ёж.
        QCOMPARE(Column(codes, QStringLiteral("Шифр")),
                 (QStringList{"A", "a", "b", "Ель", "ель", "Жук", "ЯМА", "ЁЖ", "ёж", "€", "\U00010428a", "\U00010400b"}));
        // Each prefix must find the first matching row in that order; an upper-case Deseret prefix
        // finds the row starting with its lower-case form.
        const std::pair<const char*, const char*> prefixes[] = {
            {"ё", "ЁЖ"}, {"ЕЛ", "Ель"}, {"\U00010400", "\U00010428a"}, {"\U00010428B", "\U00010400b"}, {"€", "€"}};
        for (const auto& [prefix, found] : prefixes) {
            // The prefix is the failure message, so it names which entry missed.
            QVERIFY2(codes->Locate(QStringLiteral("Шифр"), QString::fromUtf8(prefix), true), prefix);
            QCOMPARE(codes->FieldByName(QStringLiteral("Шифр"))->DisplayText(), QString::fromUtf8(found));
        }
    }

    void postsReadBackAndSurviveReopening()
    {
        {
            // The inner block destroys these cursors before the file is opened again below.
            Kinds k(path_);
            k.Open();
            k.records->Append();
            // A new record has no Код until it is posted.
            QVERIFY(k.records->FieldByName(QStringLiteral("Код"))->IsNull());
            k.records->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("5"));
            k.records->FieldByName(QStringLiteral("колличество"))->SetText(QStringLiteral("3"));
            k.records->Post();
            // After Post the row shows the Код it was given, 5, and stays current as the last
            // detail row, at RecNo 2.
            QCOMPARE(k.records->FieldByName(QStringLiteral("Код"))->DisplayText(), QStringLiteral("5"));
            QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"1", "4", "5"}));
            QCOMPARE(k.records->RecNo(), 2);

            k.records->First();
            k.records->Edit();
            k.records->FieldByName(QStringLiteral("колличество"))->SetValue(qint64(99));
            k.records->Post();
            k.records->Next();
            // The first row was edited; now the second, № 4, is deleted.
            k.records->Delete();
            QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"1", "5"}));
        }
        Kinds again(path_);
        again.Open();
        QCOMPARE(Column(again.records, QStringLiteral("№")), (QStringList{"1", "5"}));
        QCOMPARE(Column(again.records, QStringLiteral("колличество")), (QStringList{"99", "3"}));
        // Both remaining rows show П, so the appended row took its master's key.
        QCOMPARE(Column(again.records, QStringLiteral("Средство")), (QStringList{"П", "П"}));
    }

    void cancelRestoresValuesAndPosition()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("X"));
        k.kinds->Cancel();
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Галоши"));
        // Insert puts the new row at the current position, 1, and counts it, giving 6 rows; Cancel
        // removes it and returns to Галоши.
        k.kinds->Insert();
        QCOMPARE(k.kinds->RecNo(), 1);
        QCOMPARE(k.kinds->RecordCount(), 6);
        k.kinds->Cancel();
        QCOMPARE(k.kinds->RecNo(), 1);
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Галоши"));
        // Down past the last row appends; Up drops the untouched new row.
        k.kinds->Last();
        k.kinds->Append();
        k.kinds->Prior();
        QCOMPARE(k.kinds->State(), dsBrowse);
        QCOMPARE(k.kinds->RecNo(), 4);
        // Nothing reached the file, which still holds 5 rows.
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"защитное средство\"")), QStringList{"5"});
    }

    // Two users of one file: the second write of a row is refused, nothing is lost.
    void secondWriterOfARowIsRefused()
    {
        Kinds first(path_);
        Kinds second(path_);
        first.Open();
        second.Open();
        TField* a = first.params->FieldByName(QStringLiteral("Переодичность"));
        TField* b = second.params->FieldByName(QStringLiteral("Переодичность"));
        first.params->Edit();
        a->SetText(QStringLiteral("181"));
        // first writes 181 while second still holds the value it read before.
        first.params->Post();

        second.params->Edit();
        b->SetText(QStringLiteral("182"));
        // second's Post is refused: it stays editing with its typed 182, and the file keeps 181.
        const QString refused = ErrorOf([&] { second.params->Post(); });
        QVERIFY2(refused.contains(QStringLiteral("изменена другим пользователем")), qPrintable(refused));
        QCOMPARE(second.params->State(), dsEdit);
        QCOMPARE(b->DisplayText(), QStringLiteral("182"));
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"181"});

        second.params->Cancel();
        // Cancel and Refresh read the row again, after which the same edit goes through.
        second.params->Refresh();
        QCOMPARE(b->DisplayText(), QStringLiteral("181"));
        second.params->Edit();
        b->SetText(QStringLiteral("182"));
        // second has now written 182, so first's copy is stale and its delete below is refused.
        second.params->Post();

        // A delete of a row changed since it was read is refused too; one deleted is named so.
        QVERIFY(ErrorOf([&] { first.params->Delete(); }).contains(QStringLiteral("изменена другим пользователем")));
        // Once second has deleted the row, first's post is refused with the deleted wording, and
        // no row is written back.
        second.params->Delete();
        first.params->Edit();
        a->SetText(QStringLiteral("1"));
        QVERIFY(ErrorOf([&] { first.params->Post(); }).contains(QStringLiteral("удалена другим пользователем")));
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"0"});
    }

    void refreshReadsHeldRowsOnly()
    {
        Kinds k(path_);
        k.Open();
        // Another connection renames Галоши, deletes Боты and adds Новое without the cursor
        // knowing.
        Exec(QStringLiteral("UPDATE \"защитное средство\" SET \"Средство\" = 'Галоши ГД' WHERE \"Средство\" = 'Галоши';"
                                      "DELETE FROM \"защитное средство\" WHERE \"Средство\" = 'Боты';"
                                      "INSERT INTO \"защитное средство\" (\"Средство\") VALUES ('Новое');"));
        k.kinds->Next();
        // Until Refresh the cursor still shows what it read.
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Галоши"));
        k.kinds->Refresh();
        // Refresh re-reads only the rows it holds. The renamed row shows its new name, the deleted
        // one is gone, and Новое does not appear. The position stays on row 1.
        QCOMPARE(Column(k.kinds, QStringLiteral("Средство")),
                 (QStringList{"Перчатки", "Галоши ГД", "Клещи 'Мастер'", "Указатель 'УН' #2"}));
        QCOMPARE(k.kinds->RecNo(), 1);
        // The parameters follow the kind's name, and none match Галоши ГД.
        QVERIFY(k.params->IsEmpty());
    }

    // Another program holding the rows (the whole file, for SQLite) makes a write wait a few
    // seconds, then fail; the edit stays and goes through once the rows are free.
    void lockedFileMakesWriteWaitThenFail()
    {
        Kinds k(path_);
        k.Open();
        std::function<void()> release;
        int waitMs;
        QString expected;
        // On a server another session locks every row with FOR UPDATE; for SQLite a second
        // connection takes the write lock with BEGIN IMMEDIATE, which holds the whole file.
        if (server_) {
            PGconn* other = PQconnectdb(server_->ConnInfo(ServerDatabase).constData());
            PQclear(PQexec(other, "BEGIN"));
            PGresult* locked = PQexec(other, "SELECT * FROM \"защитное средство\" FOR UPDATE");
            QCOMPARE(PQresultStatus(locked), PGRES_TUPLES_OK);
            PQclear(locked);
            release = [other] {
                PQclear(PQexec(other, "ROLLBACK"));
                PQfinish(other);
            };
            waitMs = PgEngine::LockTimeoutMs;
            expected = QStringLiteral("не выполнил действие: запись занята другой программой; повторите действие, "
                                      "когда та закончит. Ответ сервера: canceling statement due to lock timeout");
        } else {
            sqlite3* other = nullptr;
            sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
            QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            release = [other] {
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                sqlite3_close(other);
            };
            waitMs = SqliteEngine::BusyTimeoutMs;
            expected = db::BusyMessage(path_);
        }
        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки ПД"));
        QElapsedTimer waited;
        waited.start();
        const QString error = ErrorOf([&] { k.kinds->Post(); });
        // 100 ms of slack allows for timer granularity.
        QVERIFY(waited.elapsed() >= waitMs - 100);
        // The lock is released before the remaining checks so the retry below can write.
        release();
        QVERIFY2(error.endsWith(expected), qPrintable(error));
        QCOMPARE(k.kinds->State(), dsEdit);
        // The same edit now posts without being typed again.
        k.kinds->Post();
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" FROM \"защитное средство\" ORDER BY \"Код\" LIMIT 1")),
                 QStringList{"Перчатки ПД"});
    }

    void missingFileIsNeverCreated()
    {
        // A server database has no path that could be created.
        if (server_)
            QSKIP("a server database is not a file");
        const QString missing = dir_->filePath(QStringLiteral("нет.mdb"));
        Cursors c(missing);
        // Opening a missing path must fail with the missing-file message and leave no file behind.
        QCOMPARE(ErrorOf([&] { c.connection->Open(); }), MissingFileMessage(missing));
        QVERIFY(!QFile::exists(missing));
    }
};

int main(int argc, char** argv)
{
    return RunCursorTest<TestDbCursor>(argc, argv);
}

#include "test_db_cursor.moc"
