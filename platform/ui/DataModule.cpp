/*
 * Finds a root's description path in its class info and reads it through Reader. The destructor
 * tells Reader to forget the root before destroying its components, as TForm's does.
 */
#include "DataModule.h"

#include "Reader.h"
#include "rtl/Exception.h"

#include <QMetaClassInfo>

namespace ui {

QString DescriptionPathOf(const QObject* root)
{
    const QMetaObject* meta = root->metaObject();
    const int index = meta->indexOfClassInfo("Description");
    // A root class without Q_CLASSINFO("Description", ...) cannot be read; the message names its
    // full C++ class.
    if (index < 0)
        throw rtl::EReadError(QStringLiteral("%1 has no description").arg(meta->className()));
    return QString::fromUtf8(meta->classInfo(index).value());
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {}

TDataModule::~TDataModule()
{
    Reader::ForgetRoot(this);
    DestroyComponents();
}

void TDataModule::ReadDescription()
{
    Reader::ReadRoot(this, DescriptionPathOf(this));
}

}  // namespace ui
