#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace ui {

// The base of every component a window description can create: windows, the data module,
// controls, timers, menus, database components. Published properties are Qt properties; the
// owner holds its components in creation order and finds them by name, ignoring case.
class TComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)

public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    TComponent* Owner() const { return owner_; }
    const QList<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const QString& name) const;

    // True while the description of this component's root is being read: property setters
    // store values then, and act on them in Loaded().
    bool IsLoading() const;
    // True while the component is being destroyed, so that notifications stop.
    bool IsDestroying() const { return destroying_; }

    // Called once after the root's description has been read and its references resolved,
    // in creation order.
    virtual void Loaded() {}

protected:
    // Destroys the owned components in reverse order of creation; called by the destructor
    // of the most derived root, so that components can still reach their owner meanwhile.
    void DestroyComponents();

private:
    friend class Reader;
    TComponent* owner_ = nullptr;
    QList<TComponent*> components_;
    bool loading_ = false;
    bool destroying_ = false;
};

}  // namespace ui
