#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>

namespace ui {

// An event handler: a method of the window or data module that owns the component, bound by
// name when the description is read. Handlers are Q_INVOKABLE methods (or slots) whose first
// parameter is the sender.
class TMethod {
public:
    TMethod() = default;
    // Finds the handler by name, ignoring case; returns an unassigned method when there is none.
    static TMethod Find(QObject* target, const QByteArray& name);

    bool IsAssigned() const { return !target_.isNull() && index_ >= 0; }
    QByteArray Name() const { return name_; }
    QObject* Target() const { return target_.data(); }
    int ParameterCount() const;

    // Runs the handler directly; what it throws reaches the caller.
    template <typename... Args>
    void operator()(Args... args) const
    {
        if (!IsAssigned())
            return;
        void* argv[] = {nullptr, const_cast<void*>(static_cast<const void*>(&args))...};
        Invoke(argv);
    }

    bool operator==(const TMethod& other) const
    {
        return target_ == other.target_ && index_ == other.index_;
    }

private:
    void Invoke(void** argv) const;

    QPointer<QObject> target_;
    int index_ = -1;
    QByteArray name_;
};

}  // namespace ui

Q_DECLARE_METATYPE(ui::TMethod)
