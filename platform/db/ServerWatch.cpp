#include "ServerWatch.h"

#include <QSocketNotifier>
#include <QTimer>

namespace db {

ServerWatch::ServerWatch(Engine& engine, Changed changed, std::function<void()> connected, QObject* parent)
    : QObject(parent),
      engine_(engine),
      changed_(std::move(changed)),
      connected_(std::move(connected)),
      reconnectTimer_(new QTimer(this))
{
    reconnectTimer_->setSingleShot(true);
    connect(reconnectTimer_, &QTimer::timeout, this, &ServerWatch::TryReconnect);
    engine_.socketChanged = [this] { Watch(); };
    Watch();
}

ServerWatch::~ServerWatch()
{
    engine_.socketChanged = nullptr;
}

void ServerWatch::Watch()
{
    // Called from inside an engine operation: the old notifier is only disabled here.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    const int socket = engine_.NotificationSocket();
    if (socket >= 0) {
        notifier_ = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ServerWatch::Read);
        reconnectTimer_->stop();
        if (std::exchange(lost_, false) && connected_)
            QTimer::singleShot(0, this, [this] { connected_(); });
    } else {
        // A program that only looks at the data would otherwise never see the others' changes
        // again.
        lost_ = true;
        if (!reconnectTimer_->isActive())
            reconnectTimer_->start(ReconnectIntervalMs);
    }
    // A reconnect reports the tables whose notifications were missed.
    LookSoon();
}

void ServerWatch::LookSoon()
{
    QTimer::singleShot(0, this, &ServerWatch::Read);
}

void ServerWatch::Read()
{
    const QList<ExternalChange> changes = engine_.TakeExternalChanges();
    if (!changes.isEmpty())
        changed_(changes);
}

void ServerWatch::TryReconnect()
{
    // Connected again, the engine tells Watch of its new socket, which stops the retries.
    if (engine_.Reconnect())
        return;
    // An attempt under way is looked at again shortly; a failed one is retried later.
    constexpr int ConnectingCheckMs = 50;
    reconnectTimer_->start(engine_.Reconnecting() ? ConnectingCheckMs : ReconnectIntervalMs);
}

}  // namespace db
