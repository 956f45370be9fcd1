#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>

namespace ui {

class TComponent;

// The component classes a window description may name, by class name (ignoring case).
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;

void RegisterClass(const QString& className, ComponentFactory factory);
// A class's name as descriptions write it: without namespaces.
QString ClassNameOf(const QMetaObject& meta);
// The factory for a class name; throws EClassNotFound when none is registered.
const ComponentFactory& FindClass(const QString& className);

template <typename T>
void RegisterClass()
{
    RegisterClass(ClassNameOf(T::staticMetaObject),
                  [](TComponent* owner) -> TComponent* { return new T(owner); });
}

}  // namespace ui
