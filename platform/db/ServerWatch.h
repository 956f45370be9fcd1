#pragma once

#include "Engine.h"

#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace db {

// Follows a server engine for whoever shows its data: what other programs sharing the server
// change, read from the engine's notification socket, and the connection itself, which is
// made again in the background, silently, every ReconnectIntervalMs after it was lost (or
// before it was ever made) until the server answers. Every window reaches the server this
// one way: the data module's connection and the journal's windows alike.
class ServerWatch : public QObject {
public:
    static constexpr int ReconnectIntervalMs = 2000;
    using Changed = std::function<void(const QList<ExternalChange>& changes)>;

    // `changed` gets what arrived, from the event loop; `connected`, when given, is called
    // each time the connection is up again. Takes over the engine's socketChanged.
    ServerWatch(Engine& engine, Changed changed, std::function<void()> connected = {}, QObject* parent = nullptr);
    ~ServerWatch() override;

    // Looks at the changes that arrived with the answers of an operation just made, once that
    // operation is over: they wait in the engine, not on the socket.
    void LookSoon();

private:
    // Follows the engine's socket, which a lost connection takes away and a new one replaces.
    void Watch();
    void Read();
    // One step of connecting again; schedules the next one. Operations never run the event
    // loop, so this never meets one under way.
    void TryReconnect();

    Engine& engine_;
    Changed changed_;
    std::function<void()> connected_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* reconnectTimer_;
    bool lost_ = false;
};

}  // namespace db
