// A list printed as a lab keeps it on paper: landscape, every column, texts wrapped at word
// boundaries, the title and the headings on every page, voided rows struck through with
// their reason; the rows read a batch at a time as the pages fill.

#include "TableExport.h"

#include "rtl/Exception.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <numeric>

namespace journal {

namespace {

constexpr qreal kPad = 1.5;       // points inside a cell
constexpr qreal kFontSize = 6.5;  // points: the journal's eighteen columns across a landscape page

// Lays `text` out in `width`, breaking lines between words (within a word only when it is
// wider than the column); returns the height.
qreal Lay(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QString Lines(const QString& text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QChar::LineSeparator);
}

class Printout {
public:
    Printout(const Table& table, QPrinter* printer) : table_(table), printer_(printer)
    {
        if (!painter_.begin(printer))
            throw rtl::Exception(QStringLiteral("Не удалось начать печать: принтер недоступен"));
        area_ = QRectF(painter_.window());
        font_ = QFont(painter_.font().family());
        font_.setPointSizeF(kFontSize);
        pad_ = kPad * printer->resolution() / 72.0;
    }

    // Column widths from the headings and the first rows: each as wide as its texts want,
    // within the page, and as far as the page allows no narrower than its longest word.
    void FitColumns(const QList<TableRow>& sample)
    {
        QFont bold = font_;
        bold.setBold(true);
        const QFontMetricsF plain(font_, printer_);
        const QFontMetricsF heading(bold, printer_);
        const qreal cap = plain.averageCharWidth() * 30;
        QList<qreal> headingWord, textWord, wanted;
        for (qsizetype c = 0; c < table_.header.size(); ++c) {
            qreal head = 0;
            for (const QString& w : table_.header[c].split(u' '))
                head = std::max(head, heading.horizontalAdvance(w));
            qreal word = 0;
            qreal text = head;
            for (const TableRow& row : sample)
                for (const QString& line : row.cells.value(c).text.split(u'\n')) {
                    text = std::max(text, std::min(cap, plain.horizontalAdvance(line)));
                    for (const QString& w : line.split(u' '))
                        word = std::max(word, std::min(cap / 2, plain.horizontalAdvance(w)));
                }
            headingWord << head + 2 * pad_;
            textWord << word + 2 * pad_;
            wanted << std::max(text, word) + 2 * pad_;
        }
        // The rows' words kept whole before the headings' when the page cannot hold both.
        const auto sum = [](const QList<qreal>& list) { return std::accumulate(list.cbegin(), list.cend(), qreal(0)); };
        QList<qreal> least;
        for (qsizetype c = 0; c < wanted.size(); ++c)
            least << std::max(headingWord[c], textWord[c]);
        const qreal width = area_.width();
        if (sum(least) > width)
            least = textWord;
        const qreal sumLeast = sum(least);
        const qreal sumWanted = sum(wanted);
        widths_.clear();
        for (qsizetype c = 0; c < least.size(); ++c) {
            if (sumWanted <= width)
                widths_ << wanted[c] * width / sumWanted;
            else if (sumLeast < width)
                widths_ << least[c] + (wanted[c] - least[c]) * (width - sumLeast) / (sumWanted - sumLeast);
            else
                widths_ << least[c] * width / sumLeast;
        }
    }

    void Add(const TableRow& row)
    {
        QFont font = font_;
        font.setStrikeOut(!row.voidReason.isEmpty());
        QList<std::shared_ptr<QTextLayout>> cells;
        qreal height = 0;
        for (qsizetype c = 0; c < widths_.size(); ++c) {
            auto layout = std::make_shared<QTextLayout>(Lines(row.cells.value(c).text), font, printer_);
            height = std::max(height, Lay(*layout, widths_[c] - 2 * pad_));
            cells << layout;
        }
        std::shared_ptr<QTextLayout> reason;
        qreal reasonHeight = 0;
        if (!row.voidReason.isEmpty()) {
            QFont italic = font_;
            italic.setItalic(true);
            reason = std::make_shared<QTextLayout>(Lines(QStringLiteral("Аннулирована: %1").arg(row.voidReason)), italic,
                                                   printer_);
            reasonHeight = Lay(*reason, area_.width() - 2 * pad_);
        }
        const qreal total = height + 2 * pad_ + (reason ? reasonHeight + 2 * pad_ : 0);
        if (page_ == 0 || y_ + total > area_.bottom())
            NewPage();
        Draw(cells, height, reason, reasonHeight);
    }

    void End()
    {
        // An empty list still prints its headings.
        if (page_ == 0)
            NewPage();
        painter_.end();
    }
    void Abort()
    {
        printer_->abort();
        painter_.end();
    }

private:
    void NewPage()
    {
        if (page_ > 0)
            printer_->newPage();
        ++page_;
        y_ = area_.top();
        QFont title = font_;
        title.setPointSizeF(10);
        title.setBold(true);
        painter_.setFont(title);
        const QFontMetricsF metrics(title, printer_);
        painter_.drawText(QRectF(area_.left(), y_, area_.width(), metrics.height()), Qt::AlignLeft, table_.title);
        painter_.drawText(QRectF(area_.left(), y_, area_.width(), metrics.height()), Qt::AlignRight,
                          QStringLiteral("Лист %1").arg(page_));
        y_ += metrics.height() + pad_;
        QFont bold = font_;
        bold.setBold(true);
        QList<std::shared_ptr<QTextLayout>> headings;
        qreal height = 0;
        for (qsizetype c = 0; c < widths_.size(); ++c) {
            auto layout = std::make_shared<QTextLayout>(table_.header[c], bold, printer_);
            height = std::max(height, Lay(*layout, widths_[c] - 2 * pad_));
            headings << layout;
        }
        painter_.fillRect(QRectF(area_.left(), y_, area_.width(), height + 2 * pad_), QColor(0xE4, 0xE4, 0xE4));
        Draw(headings, height, nullptr, 0);
    }

    // The cells in their frames; below them, across the page, why the row is void.
    void Draw(const QList<std::shared_ptr<QTextLayout>>& cells, qreal height,
              const std::shared_ptr<QTextLayout>& reason, qreal reasonHeight)
    {
        qreal x = area_.left();
        painter_.setPen(Qt::black);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            cells[c]->draw(&painter_, QPointF(x + pad_, y_ + pad_));
            painter_.drawRect(QRectF(x, y_, widths_[c], height + 2 * pad_));
            x += widths_[c];
        }
        y_ += height + 2 * pad_;
        if (reason) {
            reason->draw(&painter_, QPointF(area_.left() + pad_, y_ + pad_));
            painter_.drawRect(QRectF(area_.left(), y_, area_.width(), reasonHeight + 2 * pad_));
            y_ += reasonHeight + 2 * pad_;
        }
    }

    const Table& table_;
    QPrinter* printer_;
    QPainter painter_;
    QRectF area_;
    QFont font_;
    qreal pad_ = 0;
    QList<qreal> widths_;
    int page_ = 0;
    qreal y_ = 0;
};

}  // namespace

bool PrintTable(const Table& table, QPrinter* printer, const std::function<bool(qint64 done)>& progress)
{
    printer->setPageOrientation(QPageLayout::Landscape);
    Printout printout(table, printer);
    const RowReader next = table.rows();
    QList<TableRow> rows = next();
    printout.FitColumns(rows);
    qint64 done = 0;
    for (; !rows.isEmpty(); rows = next()) {
        for (const TableRow& row : rows)
            printout.Add(row);
        done += rows.size();
        if (progress && !progress(done)) {
            printout.Abort();
            return false;
        }
    }
    printout.End();
    return true;
}

}  // namespace journal
