// A big batch against the one-record report, on one warm headless office: the report (open
// the template, seventeen tags, export the PDF) is the baseline; a batch protocol of 500 items
// (fill the template, open it, print the number, export the PDF) and a sheet of 500 labels
// (drawn into a PDF) are given as ratios to it and in seconds.
#include "automation/Com.h"
#include "office/Office.h"
#include "paperwork/BatchProtocol.h"
#include "paperwork/Labels.h"
#include "paperwork/OdfTemplate.h"
#include "paperwork/Writer.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace paperwork;

namespace {

// Number of journal entries built once, so the batch protocol has this many items and the label
// sheet this many labels.
constexpr int kItems = 500;

// Runs f once and returns its wall time in milliseconds, taken from nanoseconds for
// sub-millisecond resolution: 2,500,000 ns gives 2.5.
template <typename F>
double Millis(F f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's samples in run order. With 5 samples
// it returns the third smallest, and with an even count the upper of the two middle ones; it
// indexes unchecked, so main keeps runs at least 1.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds a deterministic entry from its index: code 1000 + i, number from 10000 + i, protocol i +
// 1. Indices divisible by 3 get the second kind text. i % 40 == 7 marks items 7, 47, … 487
// rejected, 13 of 500, and those get a null next test date.
journal::Entry Item(int i)
{
    journal::Entry e;
    e.code = 1000 + i;
    e.customer = QStringLiteral("ООО «Энергосервис»");
    e.kind = i % 3 ? QStringLiteral("Перчатки диэлектрические") : QStringLiteral("Указатель напряжения до 1000 В");
    e.number = QStringLiteral("П-%1").arg(10000 + i);
    e.quantity = QStringLiteral("1");
    e.testDate = QDate(2026, 3, 2);
    e.insulatingValue = QStringLiteral("6 кВ");
    e.insulatingTime = QStringLiteral("1 мин");
    e.ignitionThreshold = QStringLiteral("не более 90 В");
    e.leakageCurrent = QStringLiteral("до 6 мА");
    e.conclusion = QStringLiteral("Годно к эксплуатации");
    e.rejected = i % 40 == 7;
    e.nextTestDate = e.rejected ? QDate() : QDate(2026, 9, 2);
    e.tester = QStringLiteral("Петров П. П.");
    e.protocol = QStringLiteral("%1/2026").arg(i + 1);
    return e;
}

// Each call starts Writer, opens the template, replaces #1# to #17# in turn, exports and closes,
// so a timed run covers a whole document session; run -1 keeps the warm-up file apart from the
// timed ones.
void Report(const QString& dir, int run)
{
    const automation::Variant word = StartWriter();
    OpenDocument(word, QStringLiteral(OVAST_TEMPLATE));
    for (int n = 1; n <= 17; ++n)
        ReplaceText(word, QStringLiteral("#%1#").arg(n), QStringLiteral("значение поля %1").arg(n));
    ExportPdf(word, dir + QStringLiteral("/report%1.pdf").arg(run));
    CloseDocument(word);
}

// The template is filled into an .odt file before Writer starts, so the timing covers the fill as
// well as the open, the batch-number replacement and the export.
void BatchProtocol(const QString& dir, const Batch& batch, int run)
{
    const QString filled = dir + QStringLiteral("/batch%1.odt").arg(run);
    FillTemplate(QStringLiteral(OVAST_BATCH_TEMPLATE), BatchTemplateData(batch, QDate(2026, 3, 2)), filled);
    const automation::Variant word = StartWriter();
    OpenDocument(word, filled);
    ReplaceText(word, u'#' + kBatchNumberTag + u'#', QStringLiteral("123/2026"));
    ExportPdf(word, dir + QStringLiteral("/batch%1.pdf").arg(run));
    CloseDocument(word);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number and may give a negative count, and the clamp
    // raises both to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    office::Options options;
    options.profileDir = dir.filePath(QStringLiteral("profile"));
    // The process id in the pipe name keeps two benchmarks running at once from reaching the same
    // office.
    options.pipeName = QStringLiteral("ovast_bench_paperwork_%1").arg(QCoreApplication::applicationPid());
    options.display = office::Display::Headless;
    options.startTimeoutMs = 120000;
    options.serverModule = QStringLiteral(OVOFFICE_MODULE);
    office::RegisterWordApplication(options);
    automation::CoInitialize();
    int status = 0;
    try {
        QList<journal::Entry> entries;
        for (int i = 0; i < kItems; ++i)
            entries << Item(i);
        const Batch batch = MakeBatch(entries);
        QList<Label> labels;
        for (const journal::Entry& e : entries)
            labels << LabelOf(e, QStringLiteral("Электротехническая лаборатория"));
        // Warm the office up with both documents.
        Report(dir.path(), -1);
        BatchProtocol(dir.path(), batch, -1);
        std::vector<double> report, protocol, sheet;
        for (int run = 0; run < runs; ++run) {
            report.push_back(Millis([&] { Report(dir.path(), run); }));
            protocol.push_back(Millis([&] { BatchProtocol(dir.path(), batch, run); }));
            sheet.push_back(Millis([&] {
                WriteLabelsPdf(dir.filePath(QStringLiteral("labels%1.pdf").arg(run)), StandardLabelLayouts()[0], labels);
            }));
        }
        // Each ratio divides by the report's median, so the report line is 1.00 by construction.
        const double r = Median(report), p = Median(protocol), l = Median(sheet);
        std::printf("%d runs each, medians, warm headless office\n", runs);
        std::printf("one-record report (open, 17 tags, PDF):        %8.1f ms  1.00\n", r);
        std::printf("batch protocol of %d items (fill, open, PDF): %8.1f ms  %.2f × the report (%.1f s)\n", kItems, p,
                    p / r, p / 1000);
        std::printf("%d labels on 3 × 8 sheets (PDF):              %8.1f ms  %.2f × the report (%.1f s)\n", kItems, l,
                    l / r, l / 1000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        status = 1;
    }
    // Reached after success and after a thrown error alike, so the started office is stopped
    // either way, and before COM is uninitialised, the reverse of the start-up order.
    office::TerminateStartedOffice();
    automation::CoUninitialize();
    return status;
}
