/*
 * Lays out adhesive labels for journal items on A4 sheets and paints each with a QR code and a few
 * lines of text. LabelOf turns a journal entry into a Label, and CheckLayout checks a sheet grid
 * against the page. PaintLabels walks the labels cell by cell across pages, and WriteLabelsPdf
 * paints them into a PDF file. Inside a cell, DrawLabel splits the space into the QR square and
 * weighted text lines, and DrawLine shrinks or cuts each line to fit.
 */
#include "Labels.h"

#include "journal/JournalModel.h"
#include "rtl/Exception.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <memory>
#include <qrencode.h>

namespace paperwork {

namespace {

// A4 portrait in millimetres; every layout size is in millimetres and is scaled to device units
// through Scale.
constexpr double kSheetWidth = 210;
constexpr double kSheetHeight = 297;
// Room a label keeps free along its edges, and the least size its text may take.
constexpr double kPadding = 2;
constexpr double kMinimumPoints = 4.5;

const QString kRejectMark = QStringLiteral("БРАК");

// Millimetres in the device's units.
struct Scale {
    double perMm;
    // perMm is device units per millimetre: about 23.6 at 600 dpi.
    double operator()(double mm) const { return mm * perMm; }
};

// Draws `text` on one line of `box`: at the font's size when it fits, else smaller down to
// the least size, else cut with "…". The font never grows past the line's height.
void DrawLine(QPainter& painter, const QRectF& box, const QString& text, QFont font, Qt::Alignment align)
{
    if (text.isEmpty())
        return;
    QPaintDevice* device = painter.device();
    const auto metrics = [&] { return QFontMetricsF(font, device); };
    // Shrinks by 8% a step, first to the box's height and then to the text's width, never below
    // the least size: 10 pt becomes 9.2, then 8.46, and so on.
    while (metrics().height() > box.height() && font.pointSizeF() > kMinimumPoints)
        font.setPointSizeF(std::max(kMinimumPoints, font.pointSizeF() * 0.92));
    while (metrics().horizontalAdvance(text) > box.width() && font.pointSizeF() > kMinimumPoints)
        font.setPointSizeF(std::max(kMinimumPoints, font.pointSizeF() * 0.92));
    QString shown = text;
    // Text that is still too wide at the least size is cut at the right with an ellipsis.
    if (metrics().horizontalAdvance(text) > box.width())
        shown = metrics().elidedText(text, Qt::ElideRight, box.width());
    painter.setFont(font);
    painter.drawText(box, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// The QR code in the square `box`: dark modules as filled runs of a row, inside the four
// modules of white a reader needs around them.
void DrawQrCode(QPainter& painter, const QRectF& box, const QString& text)
{
    const QByteArray data = text.toUtf8();
    // Version 0 lets the library pick the smallest version that fits, with error correction level
    // M, byte mode and case kept; a null result throws.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code)
        throw rtl::Exception(QStringLiteral("Не удалось составить QR-код «%1»").arg(text));
    constexpr int kQuiet = 4;
    const int width = code->width;
    // The box holds the code plus four quiet modules on each side, so a 21-module code in a 29 mm
    // box gets 1 mm modules.
    const double module = box.width() / (width + 2 * kQuiet);
    const QPointF origin = box.topLeft() + QPointF(kQuiet * module, kQuiet * module);
    // One path of all the modules: a viewer smoothing the edges of separate squares would
    // leave hairlines between them that a reader takes for white.
    QPainterPath dark;
    dark.setFillRule(Qt::WindingFill);
    for (int y = 0; y < width; ++y) {
        int x = 0;
        while (x < width) {
            // Bit 0 of each byte marks a dark module.
            if (!(code->data[y * width + x] & 1)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && (code->data[y * width + x] & 1))
                ++x;
            // Each run of dark modules in a row becomes one rectangle.
            dark.addRect(QRectF(origin.x() + start * module, origin.y() + y * module, (x - start) * module, module));
        }
    }
    painter.fillPath(dark, Qt::black);
}

void DrawLabel(QPainter& painter, const QRectF& cell, const Label& label, const Scale& mm)
{
    const QRectF inner = cell.adjusted(mm(kPadding), mm(kPadding), -mm(kPadding), -mm(kPadding));
    // The QR square takes the full inner height unless that exceeds 40% of the width, and it is
    // centred vertically.
    const double side = std::min(inner.height(), inner.width() * 0.4);
    DrawQrCode(painter, QRectF(inner.left(), inner.top() + (inner.height() - side) / 2, side, side), label.code);
    const QRectF text = inner.adjusted(side + mm(1.5), 0, 0, 0);
    // Lines by weight: the next date stands out.
    struct Line {
        QString text;
        double weight;
        bool bold;
    };
    // The weights sum to 6.0, and each line gets that share of the text height. An empty protocol
    // line draws nothing but keeps its share, and a rejected item shows the reject mark alone on
    // the next-date line.
    const QList<Line> lines = {
        {label.lab, 0.8, false},
        {label.kind, 1.1, true},
        {QStringLiteral("№ %1").arg(label.number), 1.0, false},
        {QStringLiteral("Испытано: %1").arg(label.tested), 0.9, false},
        {label.rejected ? label.next : QStringLiteral("Следующее: %1").arg(label.next), 1.3, true},
        {label.protocol.isEmpty() ? QString() : QStringLiteral("Протокол № %1").arg(label.protocol), 0.9, false},
    };
    double total = 0;
    for (const Line& line : lines)
        total += line.weight;
    double y = text.top();
    for (const Line& line : lines) {
        // In a 70 × 37 mm cell the inner height is 33 mm, so the next-date line gets 33 × 1.3 / 6
        // ≈ 7.15 mm, about 14.6 pt after the 0.72 factor.
        const double height = text.height() * line.weight / total;
        QFont font(QStringLiteral("Liberation Sans"));
        font.setBold(line.bold);
        // Points that fill the line's height, font leading included.
        font.setPointSizeF(std::max(kMinimumPoints, height / mm.perMm * 72 / 25.4 * 0.72));
        DrawLine(painter, QRectF(text.left(), y, text.width(), height), line.text, font, Qt::AlignLeft);
        y += height;
    }
}

}  // namespace

QList<LabelLayout> StandardLabelLayouts()
{
    return {{QStringLiteral("3 × 8 (70 × 37 мм)"), 3, 8, 70, 37, 0, 0.5, 0, 0},
            {QStringLiteral("2 × 7 (99,1 × 38,1 мм)"), 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0},
            {QStringLiteral("3 × 7 (70 × 42,3 мм)"), 3, 7, 70, 42.3, 0, 0.45, 0, 0}};
}

void CheckLayout(const LabelLayout& layout)
{
    // A layout needs at least one cell, and each cell must be at least 25 × 12 mm.
    if (layout.columns < 1 || layout.rows < 1)
        throw rtl::Exception(QStringLiteral("На листе должна быть хотя бы одна этикетка"));
    if (layout.width < 25 || layout.height < 12)
        throw rtl::Exception(QStringLiteral("Этикетка %1 × %2 мм слишком мала: нужно не меньше 25 × 12 мм")
                                 .arg(layout.width)
                                 .arg(layout.height));
    // The grid's far edges: three 70 mm columns from 0 with no gap end at 210 mm, exactly the
    // sheet's width, and the 0.01 mm margin absorbs rounding of decimal sizes.
    const double right = layout.left + layout.columns * layout.width + (layout.columns - 1) * layout.gapX;
    const double bottom = layout.top + layout.rows * layout.height + (layout.rows - 1) * layout.gapY;
    if (layout.left < 0 || layout.top < 0 || layout.gapX < 0 || layout.gapY < 0 || right > kSheetWidth + 0.01
        || bottom > kSheetHeight + 0.01)
        throw rtl::Exception(QStringLiteral("Этикетки не помещаются на лист A4 (210 × 297 мм): они занимают %1 × %2 мм")
                                 .arg(right, 0, 'f', 1)
                                 .arg(bottom, 0, 'f', 1));
}

QString QrCodeText(const QString& protocol, qint64 journalCode)
{
    // The protocol and the journal code in one fixed-format string for the QR code.
    return QStringLiteral("OVAST P=%1 J=%2").arg(protocol).arg(journalCode);
}

Label LabelOf(const journal::Entry& entry, const QString& lab)
{
    Label label;
    label.lab = lab;
    label.kind = entry.kind;
    label.number = entry.number;
    label.tested = journal::ShortDate(entry.testDate);
    label.rejected = entry.rejected;
    label.next = entry.rejected ? kRejectMark : journal::ShortDate(entry.nextTestDate);
    // When the entry has a batch protocol number, it takes the place of the entry's own protocol,
    // both on the label and in the QR code.
    label.protocol = entry.batchProtocol.isEmpty() ? entry.protocol : entry.batchProtocol;
    label.code = QrCodeText(label.protocol, entry.code);
    return label;
}

void PaintLabels(QPagedPaintDevice& device, const LabelLayout& layout, const QList<Label>& labels, int skip,
                 const LabelProgress& progress)
{
    CheckLayout(layout);
    const int perSheet = layout.columns * layout.rows;
    // `skip` counts cells already used on the first sheet; it is clamped so at least one cell
    // remains.
    skip = std::clamp(skip, 0, perSheet - 1);
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&device))
        throw rtl::Exception(QStringLiteral("Не удалось начать лист этикеток"));
    // Device units per millimetre, from the A4 width with the zero margins set above.
    const Scale mm{device.width() / kSheetWidth};
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const qsizetype place = i + skip;
        // A new page starts when a cell index wraps to 0: with 24 cells per sheet and skip 5, the
        // 20th label opens the second sheet. Progress is asked only here and at the end.
        if (place % perSheet == 0 && i > 0) {
            if (progress && !progress(i, labels.size())) {
                // The painter is ended before throwing.
                painter.end();
                throw rtl::EAbort(QString());
            }
            device.newPage();
        }
        const int column = int(place % perSheet) % layout.columns;
        const int row = int(place % perSheet) / layout.columns;
        const QRectF cell(mm(layout.left + column * (layout.width + layout.gapX)),
                          mm(layout.top + row * (layout.height + layout.gapY)), mm(layout.width), mm(layout.height));
        DrawLabel(painter, cell, labels[i], mm);
    }
    painter.end();
    if (progress)
        progress(labels.size(), labels.size());
}

void WriteLabelsPdf(const QString& path, const LabelLayout& layout, const QList<Label>& labels, int skip,
                    const LabelProgress& progress)
{
    QPdfWriter writer(path);
    // Paints at 600 dots per inch; the file is checked after painting, and a missing or empty file
    // throws.
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("OVAST"));
    writer.setTitle(QStringLiteral("Этикетки"));
    PaintLabels(writer, layout, labels, skip, progress);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1").arg(path));
}

}  // namespace paperwork
