#include "Method.h"

#include <QMetaMethod>

namespace ui {

TMethod TMethod::Find(QObject* target, const QByteArray& name)
{
    TMethod m;
    if (!target)
        return m;
    const QMetaObject* meta = target->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot)
            continue;
        if (method.name().compare(name, Qt::CaseInsensitive) == 0) {
            m.target_ = target;
            m.index_ = i;
            m.name_ = method.name();
            return m;
        }
    }
    return m;
}

int TMethod::ParameterCount() const
{
    return IsAssigned() ? target_->metaObject()->method(index_).parameterCount() : 0;
}

void TMethod::Invoke(void** argv) const
{
    // Straight into the moc-generated dispatcher of the handler's own class, so that an error
    // the handler raises unwinds only through our code.
    target_->qt_metacall(QMetaObject::InvokeMetaMethod, index_, argv);
}

}  // namespace ui
