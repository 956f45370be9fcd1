/*
 * Runs a QTimer owned by the component only while it is enabled, has a positive interval and has a
 * handler; every setter calls Update to apply that rule.
 */
#include "Timer.h"

#include "Application.h"
#include "rtl/Exception.h"

#include <QTimer>

namespace ui {

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer(this))
{
    // Each timeout goes through Application->Dispatch, whose job calls the handler with the timer
    // as sender.
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        Application->Dispatch([this] { onTimer_(static_cast<QObject*>(this)); });
    });
}

void TTimer::SetInterval(int ms)
{
    interval_ = ms;
    Update();
}

void TTimer::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    Update();
}

void TTimer::SetOnTimer(const TMethod& m)
{
    onTimer_ = m;
    Update();
}

bool TTimer::Running() const { return timer_->isActive(); }

// Stopped first, so a change restarts the count from zero, and a timer that no longer qualifies
// stays stopped.
void TTimer::Update()
{
    timer_->stop();
    if (!enabled_ || interval_ <= 0 || !onTimer_.IsAssigned())
        return;
    timer_->start(interval_);
    // A timer that fails to start is reported as a lack of timers.
    if (!timer_->isActive())
        throw rtl::EOutOfResources(QStringLiteral("Not enough timers available"));
}

}  // namespace ui
