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

    // True while the description of this component's root is being read: setters of
    // properties that act (opening a table, connecting) store the value then and act on it
    // in Loaded().
    bool IsLoading() const;
    // True while the component or its owner is being destroyed, so that notifications stop.
    bool IsDestroying() const;

    // The component this one is nested in within a description (a menu in its menu bar, a
    // control in its container); the root when it is nested directly in the root.
    virtual void SetParentComponent(TComponent* parent) { Q_UNUSED(parent); }

    // Called once after the root's description has been read and every reference it could
    // resolve is resolved, in creation order, the root last.
    virtual void Loaded() {}

protected:
    // Destroys the owned components in reverse order of creation. A root calls it from its
    // own destructor, so that its components can still reach it while they go.
    void DestroyComponents();

private:
    friend class Reader;
    TComponent* owner_ = nullptr;
    QList<TComponent*> components_;
    bool loading_ = false;
    bool destroying_ = false;
};

}  // namespace ui
