// The settings file that sends the program to a server, read as written or refused with its
// name: a table of files, each read to the connection it gives or to its own message.

#include "db/ServerSettings.h"
#include "rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>

namespace {

// The connection's keywords as libpq reads them, "host|port|dbname|user".
QString Fields(const QByteArray& conninfo)
{
    // Four empty slots keep the order host|port|dbname|user, so a keyword the text lacks shows as
    // an empty field.
    QStringList fields{QString(), QString(), QString(), QString()};
    const char* const names[] = {"host", "port", "dbname", "user"};
    // PQconninfoParse fills in no defaults and returns null on text it cannot parse, leaving all
    // four fields empty; so the rows expecting port 5432 show that ServerConnectionInfo writes the
    // default port itself.
    if (PQconninfoOption* options = PQconninfoParse(conninfo.constData(), nullptr)) {
        // The option array ends at an entry whose keyword is null.
        for (PQconninfoOption* o = options; o->keyword; ++o)
            for (int i = 0; i < 4; ++i)
                if (qstrcmp(o->keyword, names[i]) == 0 && o->val)
                    fields[i] = QString::fromUtf8(o->val);
        PQconninfoFree(options);
    }
    return fields.join(u'|');
}

}  // namespace

class ServerSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // `read` is what a file gives ("host|port|dbname|user"), `refused` the part of the message
    // that says why it is refused; every refusal names the file and its folder.
    void files_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("refused");
        // The README's four keys; the port and password rows reuse it, which fixes the file lines
        // they are refused at.
        const QByteArray good = "host=192.168.1.10\nport=5433\ndatabase=ovast_lab\nuser=ovast\n";
        QTest::newRow("as the README writes it") << "[database]\n" + good << "192.168.1.10|5433|ovast_lab|ovast" << "";
        // Section and key names match in any case, and a missing port reads as 5432.
        QTest::newRow("names in any case") << QByteArray("[Database]\nHOST=h\nDatabase=d\nUser=u\n") << "h|5432|d|u" << "";
        QTest::newRow("comma in a value") << QByteArray("[database]\nhost=h\ndatabase=d\nuser=иванов, смена 2\n")
                                          << "h|5432|d|иванов, смена 2" << "";
        // Quotes inside a value stay while spaces around it are dropped, so the user " u " reads
        // as u.
        QTest::newRow("quotes and spaces inside a value")
            << QByteArray("[database]\nhost=h\ndatabase=лаб 'А' \"2\"\nuser= u \n") << "h|5432|лаб 'А' \"2\"|u" << "";
        // Double quotes around a whole value are removed, keeping the spaces inside them.
        QTest::newRow("a quoted value keeps its spaces") << QByteArray("[database]\nhost=h\ndatabase=\" лаб \"\nuser=u\n")
                                                         << "h|5432| лаб |u" << "";
        // Only the first equals sign splits key from value, and the backslash survives the
        // connection text.
        QTest::newRow("backslash and equals sign") << QByteArray("[database]\nhost=h\ndatabase=a\\b=c\nuser=u\n")
                                                   << "h|5432|a\\b=c|u" << "";
        // A UTF-8 byte order mark, comment lines starting with ; or #, blank lines and CRLF
        // endings are all skipped.
        QTest::newRow("comments, blank lines, BOM, CRLF")
            << QByteArray("\xEF\xBB\xBF; сервер лаборатории\r\n\r\n[database]\r\n# адрес\r\nhost=h\r\ndatabase=d\r\nuser=u\r\n")
            << "h|5432|d|u" << "";

        // From here every row is refused; its text follows the file's name directly, with the
        // file's line number where one applies.
        QTest::newRow("empty file") << QByteArray() << "" << ": в нём нет раздела [database]";
        QTest::newRow("garbage") << QByteArray("это не настройки\n") << ""
                                 << ", строка 1: «это не настройки» — не раздел [database] и не параметр";
        QTest::newRow("another section") << QByteArray("[server]\nhost=h\n") << ""
                                         << ", строка 1: раздел «[server]» программе неизвестен";
        QTest::newRow("section not closed") << QByteArray("[database\nhost=h\n") << "" << ", строка 1: «[database» — не раздел";
        QTest::newRow("empty section") << QByteArray("\n[database]\n") << ""
                                       << ", строка 2: в разделе [database] не заданы параметры «host», «database», «user»";
        // A missing key is reported at the section's line, not at the end of the file.
        QTest::newRow("user missing") << QByteArray("[database]\nhost=h\ndatabase=d\n") << ""
                                      << ", строка 1: в разделе [database] не задан параметр «user»";
        QTest::newRow("unknown key") << QByteArray("[database]\nhots=h\n") << ""
                                     << ", строка 2: параметр «hots» программе неизвестен (допустимы host, port, database, user)";
        QTest::newRow("port not a number") << "[database]\n" + QByteArray(good).replace("5433", "54x") << ""
                                           << ", строка 3: порт «54x» должен быть числом от 1 до 65535";
        QTest::newRow("port out of range") << QByteArray("[database]\nport=70000\n") << ""
                                           << ", строка 2: порт «70000» должен быть числом от 1 до 65535";
        QTest::newRow("password") << "[database]\n" + good + "password=secret, with comma\n" << ""
                                  << ", строка 6: пароль в этом файле не хранится";
        // Keys are compared in any case, and the message cites where the first one stood.
        QTest::newRow("key twice") << QByteArray("[database]\nhost=a\ndatabase=d\nHost=b\n") << ""
                                   << ", строка 4: параметр «host» уже задан в строке 2";
        QTest::newRow("section twice") << QByteArray("[database]\nhost=a\n[DATABASE]\n") << ""
                                       << ", строка 3: раздел [database] уже начат в строке 1";
        QTest::newRow("key before the section") << QByteArray("host=h\n[database]\n") << ""
                                                << ", строка 1: параметр «host» стоит до раздела [database]";
        QTest::newRow("empty value") << QByteArray("[database]\nhost=\n") << "" << ", строка 2: у параметра «host» нет значения";
        // Bytes that are not valid UTF-8 refuse the whole file, without a line number.
        QTest::newRow("not UTF-8") << QByteArray("[database]\nhost=\xEF\xF0\xE8\n") << ""
                                   << ": записан не в кодировке UTF-8";
    }
    void files()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, read);
        QFETCH(QString, refused);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("ovast.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QString message;
        std::optional<QByteArray> info;
        try {
            // Refusals come as rtl::Exception; anything else thrown escapes and fails the row.
            info = db::ServerConnectionInfo(path);
        } catch (const rtl::Exception& e) {
            message = e.Message();
        }
        if (refused.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QVERIFY(info);
            QCOMPARE(Fields(*info), read);
            return;
        }
        // The folder is shown with native separators, so the expected prefix is built the same
        // way.
        const QString named = QStringLiteral("Файл настроек сервера «ovast.ini» в папке «%1»")
                                  .arg(QDir::toNativeSeparators(folder.path()));
        QVERIFY2(message.startsWith(named + refused), qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("secret")));
    }

    // Without the file there is no server, and the database is the file beside it.
    void noFileNoServer()
    {
        QTemporaryDir folder;
        // A missing file gives nullopt rather than a refusal, and the settings path is ovast.ini
        // beside the database file.
        QCOMPARE(db::ServerConnectionInfo(folder.filePath(QStringLiteral("ovast.ini"))), std::nullopt);
        QCOMPARE(db::ServerSettingsPath(folder.filePath(QStringLiteral("ovast 2 ver.mdb"))),
                 folder.filePath(QStringLiteral("ovast.ini")));
    }
};

QTEST_GUILESS_MAIN(ServerSettingsTest)

#include "test_server_settings.moc"
