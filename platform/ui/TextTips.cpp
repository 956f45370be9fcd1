/*
 * Shows a tooltip with a text only when the text is wider than the space it is drawn in. CellTips
 * is an event filter that ShowCutCellTips installs on an item view's viewport and on a table's
 * column header viewport; it measures the cell or section under the cursor and hands the text and
 * the available width to ShowTipIfCut. LineEditTextWidth gives the matching width for a line edit.
 */
#include "TextTips.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QToolTip>

namespace ui {

namespace {

// Watches an item view's cells and its column titles for tooltip requests.
class CellTips : public QObject {
public:
    // Parented to the view, so the filter is deleted with it.
    explicit CellTips(QAbstractItemView* view) : QObject(view), view_(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        if (watched == view_->viewport())
            return CellTip(help);
        // The header's viewport is the child of the header, so a header is found through the
        // parent of the watched widget.
        if (auto* header = qobject_cast<QHeaderView*>(watched->parent()); header && watched == header->viewport())
            return TitleTip(header, help);
        return false;
    }

private:
    bool CellTip(QHelpEvent* help)
    {
        const QModelIndex index = view_->indexAt(help->pos());
        // Over no cell the text is empty, which hides any tooltip while still consuming the
        // request.
        if (!index.isValid())
            return ShowTipIfCut(help, view_->viewport(), QString(), 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        return ShowTipIfCut(help, view_->viewport(), text, view_->visualRect(index).width() - CellMargins());
    }

    bool TitleTip(QHeaderView* header, QHelpEvent* help)
    {
        const int section = header->logicalIndexAt(help->pos());
        if (section < 0)
            return ShowTipIfCut(help, header->viewport(), QString(), 0);
        const QString title = header->model()->headerData(section, header->orientation()).toString();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The section's width less the header margin on both sides.
        return ShowTipIfCut(help, header->viewport(), title, header->sectionSize(section) - 2 * margin);
    }

    int CellMargins() const
    {
        // The margins an item delegate leaves on each side of a cell's text.
        return 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1);
    }

    QAbstractItemView* view_;
};

}  // namespace

bool TextIsCut(const QWidget* widget, const QString& text, int width)
{
    // An empty text never counts as cut.
    return !text.isEmpty() && widget->fontMetrics().horizontalAdvance(text) > width;
}

bool ShowTipIfCut(QHelpEvent* event, QWidget* widget, const QString& text, int width)
{
    if (TextIsCut(widget, text, width))
        QToolTip::showText(event->globalPos(), text, widget);
    else
        QToolTip::hideText();
    // The request is always consumed, so Qt shows no tooltip of its own, such as one from the
    // model.
    event->accept();
    return true;
}

void ShowCutCellTips(QAbstractItemView* view)
{
    auto* tips = new CellTips(view);
    view->viewport()->installEventFilter(tips);
    // Only a table view's horizontal header is watched; other views get cell tips alone.
    if (auto* table = qobject_cast<QTableView*>(view))
        table->horizontalHeader()->viewport()->installEventFilter(tips);
}

int LineEditTextWidth(const QWidget* lineEdit)
{
    QStyleOptionFrame option;
    option.initFrom(lineEdit);
    option.lineWidth = lineEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, lineEdit);
    const QRect contents = lineEdit->style()->subElementRect(QStyle::SE_LineEditContents, &option, lineEdit);
    // A line edit keeps two pixels clear on each side of its text.
    return contents.width() - 4;
}

}  // namespace ui
