#pragma once

#include "Controls.h"

namespace ui {

// A horizontal progress bar from Min to Max, drawn in segments unless Smooth; a position
// past the maximum shows as a full bar.
class TProgressBar : public TControl {
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(bool Smooth READ Smooth WRITE SetSmooth)

public:
    explicit TProgressBar(TComponent* owner = nullptr);

    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position() const { return position_; }
    void SetPosition(int v);
    bool Smooth() const { return smooth_; }
    void SetSmooth(bool v);

    // The share of the bar that shows as filled, from 0 to 1.
    double Filled() const;

private:
    int min_ = 0, max_ = 100, position_ = 0;
    bool smooth_ = false;
};

}  // namespace ui
