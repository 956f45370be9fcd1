// Filling the paperwork's templates, without an office: tags found across Writer's runs,
// the item row repeated, values kept exactly (markup characters, line breaks, spaces), and a
// packaged document written back whole.

#include "paperwork/OdfTemplate.h"
#include "rtl/Exception.h"

#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <zip.h>

namespace {

// The opening of a flat OpenDocument text that declares the office, text and table prefixes and
// leaves office:text open. Each case then supplies only the body, and Body() cuts the result at
// the same office:text tags.
const char* const kHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0">)"
    R"(<office:body><office:text>)";
// Closes the three elements kHead leaves open, innermost first.
const char* const kTail = "</office:text></office:body></office:document>";

// Puts a case's body, encoded as UTF-8, between kHead and kTail, giving the whole XML that FillXml
// receives.
QByteArray Document(const QString& body)
{
    return QByteArray(kHead) + body.toUtf8() + kTail;
}

// The document's body as written, without the parts every case shares.
QString Body(const QByteArray& xml)
{
    QString text = QString::fromUtf8(xml);
    // 13 is the length of "<office:text>", so from points at the first character after the opening
    // tag.
    const qsizetype from = text.indexOf(QStringLiteral("<office:text>")) + 13;
    // The length runs up to the closing tag, so neither office:text tag is part of the returned
    // body.
    return text.mid(from, text.indexOf(QStringLiteral("</office:text>")) - from);
}

// The text of every paragraph, each on a line, line breaks as "⏎", tabs as "⇥", spaces
// counted: what a reader of the document sees.
QStringList Paragraphs(const QByteArray& xml)
{
    QStringList lines;
    QList<qsizetype> open;  // the lines of the paragraphs being read, innermost last
    QXmlStreamReader reader(xml);
    // With namespace processing off, qualifiedName() gives the prefixed names such as "text:p"
    // that the comparisons below use, matching the prefixes kHead declares.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
        const QString name = reader.qualifiedName().toString();
        const bool paragraph = name == QLatin1String("text:p") || name == QLatin1String("text:h");
        // A paragraph inside another one, as in a note, gets a line of its own. Its text goes
        // there while it is innermost, and the outer line resumes after it closes.
        if (reader.isStartElement() && paragraph) {
            open << lines.size();
            lines << QString();
        } else if (reader.isEndElement() && paragraph) {
            open.removeLast();
        } else if (open.isEmpty()) {
            continue;
        } else if (reader.isCharacters()) {
            lines[open.last()] += reader.text();
        } else if (reader.isStartElement() && name == QLatin1String("text:line-break")) {
            lines[open.last()] += QStringLiteral("⏎");
        } else if (reader.isStartElement() && name == QLatin1String("text:tab")) {
            lines[open.last()] += QStringLiteral("⇥");
        } else if (reader.isStartElement() && name == QLatin1String("text:s")) {
            // text:s stands for text:c spaces. Without the attribute, toInt() gives 0, and max
            // turns that into the single space the element means.
            lines[open.last()] += QString(std::max(1, reader.attributes().value(QStringLiteral("text:c")).toInt()), u' ');
        }
    }
    return lines;
}

// Two fields, one whose value holds &, < and > to check escaping, and three item rows. The values
// of each row follow the order of rowTags.
paperwork::TemplateData Data()
{
    paperwork::TemplateData data;
    data.fields = {{QStringLiteral("Заказчик"), QStringLiteral("ООО «Альфа» & сыновья <филиал>")},
                   {QStringLiteral("Дата"), QStringLiteral("01.03.2026")}};
    data.rowTags = {QStringLiteral("№"), QStringLiteral("Средство")};
    data.rows = {{QStringLiteral("101"), QStringLiteral("Перчатки")},
                 {QStringLiteral("102"), QStringLiteral("Боты")},
                 {QStringLiteral("103"), QStringLiteral("Галоши")}};
    return data;
}

}  // namespace

// Each slot named with "_data" fills the columns that QFETCH reads in the slot of the same name
// without the suffix.
class OdfTemplateTest : public QObject {
    Q_OBJECT

private slots:
    // Each case: a body and the paragraphs it reads as once filled.
    void fills_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("tag in one run") << "<text:p>Заказчик: #Заказчик#.</text:p>"
                                        << QStringList{"Заказчик: ООО «Альфа» & сыновья <филиал>."};
        // Writer splits a tag it formats or spell-checks in part.
        QTest::newRow("tag across runs")
            << R"(<text:p>от <text:span text:style-name="B">#Да</text:span>т<text:span>а#</text:span> г.</text:p>)"
            << QStringList{"от 01.03.2026 г."};
        QTest::newRow("two tags, one run each side")
            << R"(<text:p>#Дата#<text:span> — </text:span>#Заказчик#</text:p>)"
            << QStringList{"01.03.2026 — ООО «Альфа» & сыновья <филиал>"};
        // A tag with no field of that name keeps its # marks and its text.
        QTest::newRow("unknown tag stays") << "<text:p>#Нет такого# и #Дата#</text:p>"
                                           << QStringList{"#Нет такого# и 01.03.2026"};
        // The lone # followed by a space is not paired with the opening # of the tag after it.
        QTest::newRow("a lone # before a tag") << "<text:p>№ # #Дата#</text:p>" << QStringList{"№ # 01.03.2026"};
        // A tab element ends the text a tag can span, so both halves stay as typed.
        QTest::newRow("no tag across a tab") << "<text:p>#Да<text:tab/>та#</text:p>" << QStringList{"#Да⇥та#"};
        // The bare space between two spans is a text node of its own and must survive.
        QTest::newRow("spaces between runs kept")
            << R"(<text:p><text:span>a</text:span> <text:span>#Дата#</text:span></text:p>)"
            << QStringList{"a 01.03.2026"};
        // The note's paragraph is read as a line of its own. The outer "#Дата" and "#" stay
        // unfilled because the note splits them.
        QTest::newRow("a note's paragraph on its own")
            << R"(<text:p>#Дата<text:note><text:note-body><text:p>#Заказчик#</text:p></text:note-body></text:note>#</text:p>)"
            << QStringList{"#Дата#", "ООО «Альфа» & сыновья <филиал>"};
        // The header row has no row tag and stays once. The row holding #№# is written once per
        // item, its field tag filled in every copy, and the paragraph after the table follows.
        QTest::newRow("item row repeated")
            << R"(<table:table><table:table-row><table:table-cell><text:p>№</text:p></table:table-cell></table:table-row>)"
               R"(<table:table-row table:number-rows-repeated="1"><table:table-cell><text:p>#№#</text:p></table:table-cell>)"
               R"(<table:table-cell><text:p>#Средство# (#Заказчик#)</text:p></table:table-cell></table:table-row></table:table>)"
               R"(<text:p>итого</text:p>)"
            << QStringList{"№", "101", "Перчатки (ООО «Альфа» & сыновья <филиал>)", "102",
                           "Боты (ООО «Альфа» & сыновья <филиал>)", "103", "Галоши (ООО «Альфа» & сыновья <филиал>)",
                           "итого"};
        // Outside a table, the paragraph holding the row tags is what repeats, once per item,
        // between the paragraphs around it.
        QTest::newRow("item paragraph repeated") << "<text:p>до</text:p><text:p>#№# #Средство#</text:p><text:p>после</text:p>"
                                                 << QStringList{"до", "101 Перчатки", "102 Боты", "103 Галоши", "после"};
        // Inside a list the item content comes out once per row, giving three paragraphs.
        QTest::newRow("item list repeated")
            << "<text:list><text:list-item><text:p>#Средство#</text:p></text:list-item></text:list>"
            << QStringList{"Перчатки", "Боты", "Галоши"};
    }
    void fills()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QCOMPARE(Paragraphs(paperwork::FillXml(Document(body), Data())), expected);
    }

    // The repeated row is one row each, whatever the template repeated it.
    void repeatedRowIsOneRowEach()
    {
        // The template row asks for 4 repeats, but with 3 items exactly 3 rows come out, and the
        // repeat attribute must not survive to multiply them again.
        const QString body = Body(paperwork::FillXml(
            Document(R"(<table:table><table:table-row table:number-rows-repeated="4"><table:table-cell><text:p>#№#</text:p>)"
                     R"(</table:table-cell></table:table-row></table:table>)"),
            Data()));
        // Closing tags start "</table:table-row", so this count sees only opening tags.
        QCOMPARE(body.count(QStringLiteral("<table:table-row")), 3);
        QVERIFY2(!body.contains(QStringLiteral("number-rows-repeated")), qPrintable(body));
    }

    // No item: the item row goes, the rest stays.
    void noItemRemovesTheRow()
    {
        paperwork::TemplateData data = Data();
        // With no items the row holding #№# disappears, and the table contributes no paragraph at
        // all.
        data.rows.clear();
        QCOMPARE(Paragraphs(paperwork::FillXml(
                     Document(R"(<table:table><table:table-row><table:table-cell><text:p>#№#</text:p></table:table-cell>)"
                              R"(</table:table-row></table:table><text:p>#Дата#</text:p>)"),
                     data)),
                 QStringList{"01.03.2026"});
    }

    // A value is written as it reads: line breaks, tabs and runs of spaces as Writer keeps
    // them, and a value that holds a tag's text is not filled again.
    void valuesKeptExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        // Each of \n, \r\n and \r becomes one line break, giving four pieces joined by three
        // breaks.
        QTest::newRow("line breaks") << "первая\nвторая\r\nтретья\rчетвёртая" << "первая⏎вторая⏎третья⏎четвёртая";
        QTest::newRow("tab and spaces") << "a\tb   c  d" << "a⇥b   c  d";
        QTest::newRow("leading spaces") << "  x" << "  x";
        // "Дата" is a field here too, so this case fails if the written value is scanned for tags
        // again.
        QTest::newRow("a tag's text") << "#Дата#" << "#Дата#";
        QTest::newRow("markup") << "<b>&amp;</b>" << "<b>&amp;</b>";
    }
    void valuesKeptExactly()
    {
        QFETCH(QString, value);
        QFETCH(QString, read);
        paperwork::TemplateData data;
        data.fields = {{QStringLiteral("Значение"), value}, {QStringLiteral("Дата"), QStringLiteral("01.03.2026")}};
        // The brackets around the tag show that leading and trailing spaces are kept and nothing
        // is added around the value.
        QCOMPARE(Paragraphs(paperwork::FillXml(Document(QStringLiteral("<text:p>[#Значение#]</text:p>")), data)),
                 QStringList{u'[' + read + u']'});
    }

    // A packaged document: content and styles filled (a tag in the page footer too), every
    // other part as it was, the type first and unpacked, as readers of the format expect.
    void packagedDocumentWrittenWhole()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("шаблон.odt"));
        const QString target = dir.filePath(QStringLiteral("протокол.odt"));
        {
            int error = 0;
            // ZIP_CREATE with ZIP_TRUNCATE gives a fresh, empty archive even if the path exists.
            zip_t* archive = zip_open(QFile::encodeName(source).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            QVERIFY(archive);
            const QByteArray mimetype = "application/vnd.oasis.opendocument.text";
            const QByteArray content = Document(QStringLiteral("<text:p>#Заказчик#</text:p>"));
            const QByteArray styles = Document(QStringLiteral("<text:p>Протокол от #Дата#</text:p>"));
            const QByteArray picture(1000, 'x');
            // zip_source_buffer is given 0 for freep, so it does not take the data. libzip reads
            // the sources at zip_close, and the byte arrays live in this block until then.
            const auto add = [&](const char* name, const QByteArray& data, bool stored) {
                zip_source_t* s = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
                const zip_int64_t index = zip_file_add(archive, name, s, ZIP_FL_ENC_UTF_8);
                QVERIFY(index >= 0);
                if (stored)
                    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
            };
            // mimetype is added first and stored uncompressed, so the template already has the
            // layout later checked on the target.
            add("mimetype", mimetype, true);
            add("content.xml", content, false);
            add("styles.xml", styles, false);
            add("Pictures/p.png", picture, false);
            QCOMPARE(zip_close(archive), 0);
        }
        // Reads the package at source, fills content.xml and styles.xml with Data(), and writes
        // the whole package to target.
        paperwork::FillTemplate(source, Data(), target);
        QVERIFY(paperwork::IsPackaged(target));
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(target).constData(), ZIP_RDONLY, &error);
        QVERIFY(archive);
        // A missing entry reads as "<missing>", so the comparison that follows fails showing that
        // value.
        const auto read = [archive](const char* name) {
            zip_stat_t stat;
            if (zip_stat(archive, name, 0, &stat) != 0)
                return QByteArray("<missing>");
            // stat.size is the uncompressed size, which is what zip_fread delivers.
            QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
            zip_file_t* file = zip_fopen(archive, name, 0);
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
            return data;
        };
        // Entry index 0 is the first entry of the archive's directory.
        QCOMPARE(QByteArray(zip_get_name(archive, 0, 0)), QByteArray("mimetype"));
        zip_stat_t first;
        zip_stat_index(archive, 0, 0, &first);
        QCOMPARE(first.comp_method, zip_uint16_t(ZIP_CM_STORE));
        QCOMPARE(read("mimetype"), QByteArray("application/vnd.oasis.opendocument.text"));
        QCOMPARE(Paragraphs(read("content.xml")), QStringList{"ООО «Альфа» & сыновья <филиал>"});
        // styles.xml holds the page footer here, and its tag is filled like the content's.
        QCOMPARE(Paragraphs(read("styles.xml")), QStringList{"Протокол от 01.03.2026"});
        // An entry that is not content or styles must come back byte for byte: 1000 'x'
        // characters.
        QCOMPARE(read("Pictures/p.png"), QByteArray(1000, 'x'));
        zip_close(archive);
    }

    // What cannot be read says so, naming the template; nothing is left behind.
    void unreadableTemplates_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("broken XML") << QByteArray("<office:document><text:p>") << "не читается как документ OpenDocument";
        // The four bytes are the signature of a zip entry, followed by junk. The length 11 is
        // given because the literal holds no terminating zero before the end.
        QTest::newRow("broken package") << QByteArray("PK\x03\x04garbage", 11) << "не читается как документ OpenDocument";
        QTest::newRow("missing") << QByteArray() << "Не найден шаблон «шаблон.odt»";
    }
    void unreadableTemplates()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("шаблон.odt"));
        const QString target = dir.filePath(QStringLiteral("протокол.odt"));
        // An empty byte array writes no file, which makes the "missing" case.
        if (!bytes.isEmpty()) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QString error;
        // If nothing is thrown, error stays empty and the contains check below fails, since the
        // message is not empty.
        try {
            paperwork::FillTemplate(source, Data(), target);
        } catch (const rtl::Exception& e) {
            error = e.Message();
        }
        QVERIFY2(error.contains(message), qPrintable(error));
        // A failed fill must not leave a partial or empty target behind.
        QVERIFY(!QFile::exists(target));
    }
};

// Runs the tests with a non-GUI application object. The moc include supplies the meta-object code
// that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(OdfTemplateTest)
#include "test_odf_template.moc"
