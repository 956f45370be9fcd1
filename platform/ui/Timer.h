#pragma once

#include "Component.h"
#include "Method.h"

class QTimer;

namespace ui {

// A timer whose ticks arrive through the message loop; a late tick is not made up. It runs
// while it is enabled and has a tick handler.
class TTimer : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(ui::TMethod OnTimer READ OnTimer WRITE SetOnTimer)

public:
    explicit TTimer(TComponent* owner = nullptr);

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    TMethod OnTimer() const { return onTimer_; }
    void SetOnTimer(const TMethod& m);

    bool Running() const;

private:
    void Update();

    QTimer* timer_;
    int interval_ = 1000;
    bool enabled_ = true;
    TMethod onTimer_;
};

}  // namespace ui
