#include "ClassRegistry.h"

#include "rtl/Exception.h"

#include <QHash>

namespace ui {

namespace {

QHash<QString, ComponentFactory>& Classes()
{
    static QHash<QString, ComponentFactory> classes;
    return classes;
}

}  // namespace

void RegisterClass(const QString& className, ComponentFactory factory)
{
    Classes().insert(className.toLower(), std::move(factory));
}

const ComponentFactory& FindClass(const QString& className)
{
    auto it = Classes().constFind(className.toLower());
    if (it == Classes().constEnd())
        throw rtl::EReadError(QStringLiteral("Class %1 not found").arg(className));
    return *it;
}

}  // namespace ui
