// Sheets of labels as PDF, read back: every word inside its label (pdftotext's word boxes),
// every QR code decoded to its protocol number and journal code (zbarimg on the rendered
// pages), long names shrunk or cut, layouts that do not fit refused.

#include "paperwork/Labels.h"
#include "rtl/Exception.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Checks the label writer end to end through outside tools. Labels builds the input,
// WriteLabelsPdf draws it, Words parses pdftotext's box XML, and Codes renders pages with pdftoppm
// and hands each cut-out cell to zbarimg. CellInPoints is the one mapping from a place on the
// sheet to its rectangle in points, and both the word check and the code check use it, so they
// judge against the same geometry. The metatype declaration lets LabelLayout values pass through
// QTest data columns.
Q_DECLARE_METATYPE(paperwork::LabelLayout)

namespace {

// Returns only standard output. A tool that cannot start or runs past two minutes yields a marker
// text instead, which holds no word element or code, so the checks fail rather than the test
// hanging.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000))
        return QStringLiteral("<%1 did not finish>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Word {
    int page;
    QRectF box;  // points, from the page's top left
    QString text;
};

// The page counter starts at -1 so the first page tag makes it 0. Each word element is expected on
// one line with its attributes in this order; lines that do not match are skipped.
QList<Word> Words(const QString& pdf)
{
    QList<Word> words;
    const QString xml = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    int page = -1;
    for (const QString& line : xml.split(u'\n')) {
        if (line.contains(QStringLiteral("<page ")))
            ++page;
        const QRegularExpressionMatch m = word.match(line);
        if (m.hasMatch())
            words << Word{page,
                          QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                 QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                          m.captured(5)};
    }
    return words;
}

// Declared here because Codes uses it; it is defined after Labels.
QRectF CellInPoints(const paperwork::LabelLayout& layout, int place);

// The QR code of each label, as decoded from that label cut out of its page rendered at
// 300 dpi, as a reader held to the label sees it; empty where none was read.
QStringList Codes(const QString& pdf, const QString& dir, const paperwork::LabelLayout& layout, int skip, int count)
{
    const QString prefix = QDir(dir).filePath(QStringLiteral("page"));
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                     QStringLiteral("-png"), pdf, prefix});
    // Sorting by name puts the rendered pages in page order, because pdftoppm pads page numbers to
    // a common width.
    const QStringList pages = QDir(dir).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    const int perSheet = layout.columns * layout.rows;
    // 300 dpi over 72 points per inch gives about 4.17 pixels per point.
    const double pixels = 300.0 / 72;
    QStringList codes;
    for (int i = 0; i < count; ++i) {
        // Places count from the first sheet's top left, so the skipped places shift every label.
        // On 3 × 8 (24 places) with skip 5, label 19 lands on place 24, the first cell of the
        // second page.
        const int place = i + skip;
        const QImage page(QDir(dir).filePath(pages.value(place / perSheet)));
        const QRectF cell = CellInPoints(layout, place % perSheet);
        const QString label = QDir(dir).filePath(QStringLiteral("label%1.png").arg(i));
        // Only the cell is cut out, so a code drawn in a neighbouring cell cannot be read for this
        // label.
        page.copy(QRectF(cell.topLeft() * pixels, cell.size() * pixels).toRect()).save(label);
        // --raw prints just the decoded data without the symbology prefix, and trimming drops the
        // trailing newline.
        codes << Run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), label}).trimmed();
    }
    return codes;
}

// The four kinds cycle, so every name length recurs on each sheet. Labels 3, 10, 17 and so on are
// rejected. Protocols cycle through 40/2026, 41/2026 and 42/2026.
QList<paperwork::Label> Labels(int count)
{
    QList<paperwork::Label> labels;
    const QStringList kinds = {
        QStringLiteral("Перчатки диэлектрические"),
        QStringLiteral("Указатель напряжения выше 1000 В двухполюсный с индикацией"),
        // Longer than any label holds even at the least size.
        QStringLiteral("Штанга изолирующая оперативная универсальная телескопическая для работы в электроустановках "
                       "напряжением до и выше 1000 В с набором сменных рабочих головок и чехлом для хранения"),
        QStringLiteral("Боты"),
    };
    for (int i = 0; i < count; ++i) {
        paperwork::Label l;
        l.lab = QStringLiteral("Электротехническая лаборатория ООО «Энергосервис-Северо-Запад»");
        l.kind = kinds[i % kinds.size()];
        // Numbers run from Н-100 upward; the text check looks for each one.
        l.number = QStringLiteral("Н-%1").arg(100 + i);
        l.tested = QStringLiteral("02.03.2026");
        l.rejected = i % 7 == 3;
        l.next = l.rejected ? QStringLiteral("БРАК") : QStringLiteral("02.09.2026");
        l.protocol = QStringLiteral("%1/2026").arg(40 + i % 3);
        l.code = paperwork::QrCodeText(l.protocol, 1000 + i);
        labels << l;
    }
    return labels;
}

QRectF CellInPoints(const paperwork::LabelLayout& layout, int place)
{
    // Points per millimetre, about 2.83.
    const double pt = 72 / 25.4;
    const int perSheet = layout.columns * layout.rows;
    // The place is reduced modulo the sheet first, so a running place on a later sheet maps to the
    // same cell. With 4 columns and 40 places, place 45 becomes 5: column 1, row 1.
    const int column = place % perSheet % layout.columns;
    const int row = place % perSheet / layout.columns;
    return QRectF((layout.left + column * (layout.width + layout.gapX)) * pt,
                  (layout.top + row * (layout.height + layout.gapY)) * pt, layout.width * pt, layout.height * pt);
}

}  // namespace

class LabelsTest : public QObject {
    Q_OBJECT

private slots:
    // On each layout, a sheet and a half after five places used: every word inside the label
    // it belongs to, every code decoded back, and the long names shrunk or cut.
    void sheetsReadBack_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("3 × 8") << 0;
        QTest::newRow("2 × 7") << 1;
        QTest::newRow("3 × 7") << 2;
        QTest::newRow("custom 4 × 10") << -1;
    }
    void sheetsReadBack()
    {
        QFETCH(int, layout);
        // A negative index selects the custom layout given inline; the others index the standard
        // layouts.
        const paperwork::LabelLayout sheet = layout >= 0 ? paperwork::StandardLabelLayouts()[layout]
                                                         : paperwork::LabelLayout{QStringLiteral("свой"), 4, 10, 48, 27,
                                                                                  6, 8, 2, 1.5};
        const int perSheet = sheet.columns * sheet.rows;
        const int skip = 5;
        // With five places skipped, a sheet and a half runs onto a second sheet: 3 × 8 gives 36
        // labels, 19 on the first sheet and 17 on the second.
        const QList<paperwork::Label> labels = Labels(perSheet + perSheet / 2);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("этикетки.pdf"));
        QList<qsizetype> sheetsDone;
        paperwork::WriteLabelsPdf(pdf, sheet, labels, skip, [&](qsizetype done, qsizetype) {
            sheetsDone << done;
            return true;
        });
        // Told after the first sheet, then at the end.
        QCOMPARE(sheetsDone, (QList<qsizetype>{perSheet - skip, labels.size()}));

        // Each word lies within the label under its middle, never across its edge.
        const QList<Word> words = Words(pdf);
        // More than five words per label on average, so a PDF without text fails here before the
        // placement checks.
        QVERIFY(words.size() > labels.size() * 5);
        QSet<int> placesWithText;
        for (const Word& w : words) {
            int place = -1;
            for (int p = 0; p < perSheet; ++p)
                if (CellInPoints(sheet, p).contains(w.box.center()))
                    place = p;
            QVERIFY2(place >= 0, qPrintable(w.text));
            // Growing the cell by half a point on each side lets a box that touches the edge
            // within that slack still pass.
            const QRectF cell = CellInPoints(sheet, place).adjusted(-0.5, -0.5, 0.5, 0.5);
            QVERIFY2(cell.contains(w.box), qPrintable(QStringLiteral("«%1» выходит за этикетку").arg(w.text)));
            // Running place, numbered as in Codes, so places 0 to 4 are the skipped ones on the
            // first sheet.
            placesWithText << w.page * perSheet + place;
        }
        // Nothing on the places skipped.
        for (int p = 0; p < skip; ++p)
            QVERIFY(!placesWithText.contains(p));
        // One place with text per label: none left blank and none spilling into an extra cell.
        QCOMPARE(placesWithText.size(), labels.size());

        QString text;
        for (const Word& w : words)
            text += w.text + u' ';
        for (const paperwork::Label& l : labels)
            QVERIFY2(text.contains(l.number), qPrintable(l.number));
        QVERIFY(text.contains(QStringLiteral("БРАК")));
        QVERIFY(text.contains(QStringLiteral("02.09.2026")));
        QVERIFY(text.contains(QStringLiteral("Протокол № 41/2026")));
        // The short name whole, the longest cut.
        QVERIFY(text.contains(QStringLiteral("Перчатки диэлектрические")));
        // An ellipsis appears only where a name was cut; the third kind is built too long for any
        // size.
        QVERIFY(text.contains(QStringLiteral("…")));

        QStringList expected;
        for (const paperwork::Label& l : labels)
            expected << l.code;
        // Compared in order, one entry per label. A code that was not read gives an empty entry
        // and fails the comparison.
        QCOMPARE(Codes(pdf, dir.path(), sheet, skip, int(labels.size())), expected);
    }

    // Stopped after the first sheet, the drawing says so.
    void stoppedAfterASheet()
    {
        QTemporaryDir dir;
        int calls = 0;
        // On the first call ++calls is 1, which is not below 1, so the callback returns false and
        // writing stops with EAbort; calls staying at 1 shows no later progress was reported.
        QVERIFY_THROWS_EXCEPTION(rtl::EAbort,
                                 paperwork::WriteLabelsPdf(dir.filePath(QStringLiteral("x.pdf")),
                                                           paperwork::StandardLabelLayouts()[0], Labels(60), 0,
                                                           [&](qsizetype, qsizetype) { return ++calls < 1; }));
        QCOMPARE(calls, 1);
    }

    void layoutsThatDoNotFit_data()
    {
        QTest::addColumn<paperwork::LabelLayout>("layout");
        QTest::addColumn<QString>("message");
        // 3 × 71 = 213 mm exceeds 210, while 8 × 37 = 296 mm fits; the message reports both sizes.
        QTest::newRow("too wide") << paperwork::LabelLayout{QString(), 3, 8, 71, 37, 0, 0, 0, 0}
                                  << "Этикетки не помещаются на лист A4 (210 × 297 мм): они занимают 213.0 × 296.0 мм";
        // Bare labels fit (2 × 99.1 = 198.2, 7 × 38.1 = 266.7), so only the added spacing pushes
        // the layout past the page.
        QTest::newRow("too tall with gaps") << paperwork::LabelLayout{QString(), 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 3}
                                            << "Этикетки не помещаются на лист A4 (210 × 297 мм)";
        // 10 × 20 = 200 and 30 × 9 = 270 fit the page, so only the size rule can refuse this
        // layout.
        QTest::newRow("too small") << paperwork::LabelLayout{QString(), 10, 30, 20, 9, 0, 0, 0, 0}
                                   << "Этикетка 20 × 9 мм слишком мала";
        QTest::newRow("none") << paperwork::LabelLayout{QString(), 0, 8, 70, 37, 0, 0, 0, 0}
                              << "На листе должна быть хотя бы одна этикетка";
        // The sizes fit exactly (3 × 70 = 210, 8 × 37 = 296), yet a negative margin gets the
        // does-not-fit message.
        QTest::newRow("negative margin") << paperwork::LabelLayout{QString(), 3, 8, 70, 37, -1, 0, 0, 0}
                                         << "Этикетки не помещаются на лист A4";
    }
    void layoutsThatDoNotFit()
    {
        QFETCH(paperwork::LabelLayout, layout);
        QFETCH(QString, message);
        QString error;
        try {
            paperwork::CheckLayout(layout);
        } catch (const rtl::Exception& e) {
            error = e.Message();
        }
        // Compared by prefix, so a row may pin just the start of the message. If nothing is
        // thrown, error stays empty and fails every row's non-empty message.
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }
};

QTEST_MAIN(LabelsTest)
#include "test_labels.moc"
