#pragma once

#include <QString>
#include <functional>

namespace ui {

class TComponent;

// The component classes a window description may name, by class name (ignoring case).
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;

void RegisterClass(const QString& className, ComponentFactory factory);
// The factory for a class name; throws EClassNotFound when none is registered.
const ComponentFactory& FindClass(const QString& className);

template <typename T>
void RegisterClass()
{
    RegisterClass(QString::fromLatin1(T::staticMetaObject.className()),
                  [](TComponent* owner) -> TComponent* { return new T(owner); });
}

}  // namespace ui
