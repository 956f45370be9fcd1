/*
 * A process-wide table maps lowercased class names to factories: RegisterClass fills it, replacing
 * any entry of the same name, and FindClass looks names up the same way.
 */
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

QString ClassNameOf(const QMetaObject& meta)
{
    // Descriptions name classes without our C++ namespaces.
    const QString full = QString::fromLatin1(meta.className());
    // For "ui::TEdit" the last colon is at index 3, so mid(4) gives "TEdit"; with no colon, -1 + 1
    // keeps the whole name.
    return full.mid(full.lastIndexOf(u':') + 1);
}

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
