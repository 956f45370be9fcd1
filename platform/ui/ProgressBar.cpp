/*
 * Draws a horizontal progress bar whose fill is the share that TProgressBar::Filled computes from
 * Min, Max and Position. Each setter stores its value and asks the widget to repaint, so the next
 * paintEvent reads the current state through bar_.
 */
#include "ProgressBar.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>

namespace ui {

namespace {

class BarWidget : public QWidget {
public:
    explicit BarWidget(TProgressBar* bar) : bar_(bar) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect frame = rect();
        p.fillRect(frame, palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        // A two-pixel margin inside the frame; the fill is measured against this inner width.
        const QRect inner = frame.adjusted(2, 2, -2, -2);
        // Rounded to the nearest pixel. For example, an inner width of 100 and a share of 0.255
        // give 25.5 + 0.5, which truncates to 26.
        const int filled = static_cast<int>(inner.width() * bar_->Filled() + 0.5);
        const QColor colour = palette().color(QPalette::Highlight);
        if (bar_->Smooth()) {
            p.fillRect(QRect(inner.topLeft(), QSize(filled, inner.height())), colour);
            return;
        }
        // Segments about two thirds as wide as the bar is high, with a gap between them.
        const int segment = std::max(2, inner.height() * 2 / 3);
        // Steps of segment width plus a 2-pixel gap, with the last segment clipped to the filled
        // length. For example, an inner height of 12 gives 8-pixel segments every 10 pixels, so 26
        // filled pixels draw segments at 0, 10 and 20, the last one 6 pixels wide.
        for (int x = 0; x < filled; x += segment + 2)
            p.fillRect(QRect(inner.left() + x, inner.top(), std::min(segment, filled - x), inner.height()), colour);
    }

private:
    TProgressBar* bar_;
};

}  // namespace

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner)
{
    SetWidget(new BarWidget(this));
}

void TProgressBar::SetMin(int v) { min_ = v; Widget()->update(); }
void TProgressBar::SetMax(int v) { max_ = v; Widget()->update(); }
void TProgressBar::SetPosition(int v) { position_ = v; Widget()->update(); }
void TProgressBar::SetSmooth(bool v) { smooth_ = v; Widget()->update(); }

double TProgressBar::Filled() const
{
    if (max_ <= min_)
        return 0.0;
    // For example, Min 0 and Max 200 give 0.25 at Position 50 and are clamped to 1 at Position
    // 250. A range with Max at or below Min returns 0 before the division.
    return std::clamp(static_cast<double>(position_ - min_) / (max_ - min_), 0.0, 1.0);
}

}  // namespace ui
